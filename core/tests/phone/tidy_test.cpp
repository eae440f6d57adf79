#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phone/tidy.h"

namespace {

TEST(TidyRtlLine, Table) {
  struct Case {
    const char* line;
    std::size_t index, count, item_bytes;
    const char* want;
  };
  const std::string ar = "\u0645\u0631\u062D\u0628\u0627";  // مرحبا
  const std::vector<Case> cases = {
      // Without Arabic letters only the ©, ® and @ tokens go.
      {"hello \u00A9 (\u00AE) @, ab", 0, 1, 99, "hello ab"},
      {"@@ a@ \"@\"", 0, 1, 99, "@@ a@"},
      {"two  spaces", 0, 1, 99, "two  spaces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(phone::tidy_rtl_line(c.line, c.index, c.count, c.item_bytes), c.want);
  }
  const std::string line = "ab " + ar + " xy";
  struct ArCase {
    std::size_t index, count, item_bytes;
    std::string want;
  };
  const std::vector<ArCase> ar_cases = {
      {1, 3, line.size(), line},              // middle item, whole text: nothing stripped
      {2, 3, line.size(), "ab " + ar},        // last item: from the end
      {0, 3, line.size(), ar + " xy"},        // first item: from the start
      {1, 3, line.size() + 1, ar},            // a line shorter than the item: both ends
      {0, 1, line.size(), ar},                // the only item: both ends
  };
  for (const ArCase& c : ar_cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(phone::tidy_rtl_line(line, c.index, c.count, c.item_bytes), c.want);
  }
  // "©" tokens go even beside Arabic; a line made of one symbol token keeps it.
  EXPECT_EQ(phone::tidy_rtl_line("\u00A9 " + ar + " @", 1, 3, 100), ar);
  EXPECT_EQ(phone::tidy_rtl_line("xyz", 0, 1, 3), "xyz");
}

}  // namespace

namespace {

TEST(FixOkWord, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"0K", "OK"},     {"0k", "Ok"},       {"0k!", "Ok!"},   {"0kay?!", "Okay?!"}, {"0kay,", "Okay,"},
      {"0KAY", "0KAY"}, {"0ky", "0ky"},     {"...", "..."},   {"", ""},             {"0kay.x", "0kay.x"},
      {"0", "0"},       {"x0k", "x0k"},     {"0k?,.!", "Ok?,.!"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(phone::fix_ok_word(in), out) << in;
}

}  // namespace
