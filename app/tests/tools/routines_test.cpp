// The small routines of the developer tools: flag positions, result rows and input names.
#include <gtest/gtest.h>

#include "tools/args.h"
#include "tools/print.h"
#include "json/writer.h"

namespace {

TEST(ToolRoutines, FlagPositionsAreTheFirstExactArgument) {
  // The first exact "--area" is at 2: "--area=x" at 1 is a different string, and the repeat at 5
  // comes too late.
  const app::Args args = {"quorvel", "--area=x", "--area", "a", "--read-lines", "--area", "--test-image"};
  EXPECT_EQ(app::find_arg_area(args), 2u);
  EXPECT_EQ(app::find_arg_read_lines(args), 4u);
  EXPECT_EQ(app::find_arg_test_image(args), 6u);
  EXPECT_FALSE(app::find_arg_read_chat(args));
  // Capitals or a trailing space make it another argument.
  EXPECT_FALSE(app::find_arg_read_phone({"quorvel", "--READ-PHONE", "--read-phone "}));
}

TEST(ToolRoutines, RowsAndNames) {
  // Seconds are rounded to two decimals, so 12.3456 gives 12.35 and 0.005 gives 0.01; a whole
  // number keeps one decimal.
  EXPECT_EQ(json::to_string(app::collect_video_rows({{"Hello", 12.3456}, {"Bye", 0.005}, {"x", 3.0}})),
            R"([["Hello",12.35],["Bye",0.01],["x",3.0]])");
  EXPECT_EQ(json::to_string(app::collect_video_rows({})), "[]");
  EXPECT_EQ(app::obs_input_names({{"Mic", "wasapi_input_capture"}, {"", ""}}),
            (std::vector<std::string>{"Mic (wasapi_input_capture)", " ()"}));
  // The four numbers after the text become the box in the same order; the last two are dropped.
  const auto boxes = app::collect_word_boxes({ocr::OcrWord{"Go", 1, 2, 3, 4, 0, 0}});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, "Go");
  EXPECT_EQ(boxes[0].second, (std::array<std::uint32_t, 4>{1, 2, 3, 4}));
}

}  // namespace
