// The argument rules of the developer tools.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/args.h"
#include "tools/dispatch.h"

namespace {

using app::Args;

TEST(ToolArgs, OptionNumberTakesTheFirstOccurrenceAndFallsBack) {
  struct Case {
    Args args;
    double want;
  };
  // Each row is read with the fallback 2.0, so a row that wants 2.0 is one whose value is absent
  // or refused. The whole argument must be a number: "5 " and "1,5" are refused, not cut down to 5
  // and 1.
  const Case cases[] = {
      {{"quorvel", "--read-video", "v.mp4"}, 2.0},                                // absent
      {{"quorvel", "--read-video", "v.mp4", "--fps"}, 2.0},                       // last argument
      {{"quorvel", "--fps", "many", "--read-video", "v.mp4"}, 2.0},               // not a number
      {{"quorvel", "--fps", "5", "--fps", "7"}, 5.0},                             // first occurrence counts
      {{"quorvel", "--fps", "x", "--fps", "7"}, 2.0},                             // later ones are never looked at
      {{"quorvel", "--fps", "--fps", "7"}, 2.0},                                  // the value is the next argument
      {{"quorvel", "--fps", "0.5"}, 0.5},
      {{"quorvel", "--fps", "+3"}, 3.0},
      {{"quorvel", "--fps", "-1.5e1"}, -15.0},
      {{"quorvel", "--fps", ".25"}, 0.25},
      {{"quorvel", "--fps", "4."}, 4.0},
      {{"quorvel", "--fps", " 5"}, 2.0},                                          // white space is no number
      {{"quorvel", "--fps", "5 "}, 2.0},
      {{"quorvel", "--fps", "0x10"}, 2.0},                                        // no hexadecimal form
      {{"quorvel", "--fps", "1,5"}, 2.0},
      {{"quorvel", "--fps", "+-1"}, 2.0},
      {{"quorvel", "--fps", ""}, 2.0},
      {{"quorvel", "--FPS", "9"}, 2.0},                                           // names match exactly
      {{"quorvel", "--fps=9"}, 2.0},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(app::option_number(c.args, "--fps", 2.0), c.want) << line;
  }
  // A number too large for a double becomes infinity and one too small becomes 0; neither counts
  // as unreadable. The fallback 7.0 in the second call tells a real 0 from a fallback.
  EXPECT_EQ(app::option_number({"quorvel", "--to", "1e400"}, "--to", 0.0), HUGE_VAL);
  EXPECT_EQ(app::option_number({"quorvel", "--to", "1e-400"}, "--to", 7.0), 0.0);
  // Infinity and NaN pass as numbers, so a caller that needs a finite or positive value has to
  // check the range itself.
  EXPECT_EQ(app::option_number({"quorvel", "--to", "inf"}, "--to", 0.0), HUGE_VAL);
  EXPECT_TRUE(std::isnan(app::option_number({"quorvel", "--to", "NaN"}, "--to", 0.0)));
}

TEST(ToolArgs, AreaOption) {
  // Without the option, or when it stands last with no value after it, the area is "subtitles"; of
  // two occurrences the first counts.
  EXPECT_EQ(app::area_option({"quorvel", "--test-image", "a.png"}), "subtitles");
  EXPECT_EQ(app::area_option({"quorvel", "--test-image", "a.png", "--area", "help"}), "help");
  EXPECT_EQ(app::area_option({"quorvel", "--area", "help", "--test-image", "a.png", "--area", "phone"}), "help");
  EXPECT_EQ(app::area_option({"quorvel", "--test-image", "a.png", "--area"}), "subtitles");
  EXPECT_EQ(app::area_option({"--area", "x"}), "x");  // the program's own position counts too
}

TEST(ToolArgs, Region) {
  struct Case {
    const char* value;
    bool applies;
    std::array<double, 4> want;
  };
  // The rule is exactly four numbers before reading stops. In "0.1,x,0.3,0.4" it stops after one,
  // so nothing is returned. An empty part is not skipped either: "0.1,0.2,,0.3,0.4" would
  // otherwise leave four and apply.
  const Case cases[] = {
      {"0.1,0.2,0.3,0.4", true, {0.1, 0.2, 0.3, 0.4}},
      {" 0.1 , 0.2,\t0.3 ,0.4 ", true, {0.1, 0.2, 0.3, 0.4}},  // parts are trimmed
      {"0,0,1,1,x", true, {0, 0, 1, 1}},                        // reading stops at the first non-number: four remain
      {"0.1,0.2,0.3", false, {}},                                // three numbers
      {"0.1,x,0.3,0.4", false, {}},                              // one of four is no number
      {"0.1,0.2,0.3,0.4,0.5", false, {}},                        // five numbers
      {"0.1,0.2,,0.3,0.4", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    const auto r = app::parse_region(c.value);
    EXPECT_EQ(r.has_value(), c.applies) << c.value;
    // EXPECT_EQ above does not end the test, so the result is checked again before it is
    // dereferenced; rows that do not apply have no meaningful want.
    if (r && c.applies) {
      EXPECT_EQ(*r, c.want) << c.value;
    }
  }
}

TEST(ToolArgs, NoToolFlagLeavesTheStartToTheApplication) {
  // Answers null to whatever name it is asked for.
  const auto none = [](const char*) -> const char* { return nullptr; };
  EXPECT_FALSE(app::run_developer_tool({"quorvel"}, {}, none));
  // Flags match by exact case and as whole arguments, so neither "--TEST-IMAGE" nor
  // "--test-image=a.png" starts a tool, and "--area" alone does not either. False tells the caller
  // that no tool took the command line.
  EXPECT_FALSE(app::run_developer_tool({"quorvel", "--area", "x", "--TEST-IMAGE", "a.png"}, {}, none));
  EXPECT_FALSE(app::run_developer_tool({"quorvel", "--test-image=a.png"}, {}, none));
}

}  // namespace
