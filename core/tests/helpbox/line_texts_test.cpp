// The texts of the help box's lines.
#include <gtest/gtest.h>

#include "helpbox/line_texts.h"

namespace {

std::vector<ocr::OcrWord> line(std::vector<std::string> texts) {
  std::vector<ocr::OcrWord> out;
  for (auto& t : texts) out.push_back(ocr::OcrWord{.text = std::move(t)});
  return out;
}

TEST(HelpboxLineTexts, TextsOfLinesInOrder) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {{"Hold", "the", "line"}, {"Hold the line"}},
      {{"\u27E61\u27E7", "A"}, {}},                           // an icon mark and one letter: passed over
      {{"\u27E61\u27E7", "1234"}, {"\u27E61\u27E7 1234"}},     // 4 digits fail the letter test: joined as they are
      {{"\u27E61\u27E7", "ab", "c"}, {}},                     // 3 letters in all
      {{"\u27E61\u27E7", "ab", "cd"}, {"\u27E61\u27E7 ab cd"}},
      {{"\u27E61\u27E7"}, {"\u27E61\u27E7"}},                  // icon marks only
      {{"12", "34"}, {"12 34"}},                              // no icon mark, more than 3 digits
      {{"1", "2"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const auto& w : c.words) shown += "[" + w + "]";
    EXPECT_EQ(helpbox::line_texts({line(c.words)}), c.texts) << shown;
  }
  // several lines keep their order
  EXPECT_EQ(helpbox::line_texts({line({"Press", "start"}), line({"1"}), line({"Open", "the", "map"})}),
            (std::vector<std::string>{"Press start", "Open the map"}));
}

}  // namespace
