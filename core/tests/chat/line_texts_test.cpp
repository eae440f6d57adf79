// The texts of the chat panel's lines.
#include <gtest/gtest.h>

#include "chat/line_texts.h"

namespace {

std::vector<ocr::OcrWord> line(std::vector<std::string> texts) {
  std::vector<ocr::OcrWord> out;
  for (auto& t : texts) out.push_back(ocr::OcrWord{.text = std::move(t)});
  return out;
}

TEST(ChatLineTexts, TextsOfLinesInOrder) {
  const std::vector<std::vector<ocr::OcrWord>> lines = {
      line({"Hello", "there"}),
      line({"\u27E61\u27E7", "\u27E62\u27E7"}),  // icon marks only: joined as they are
      line({"12:30", "PM"}),                     // fails the letter test: passed over
      line({}),                                  // no words: passed over
      line({"\u27E61\u27E7", "Press", "now"}),   // icon mark among words: the words' text
      line({"dont", "go"}),                      // through ocr::words_to_text, contractions and all
  };
  EXPECT_EQ(chat::line_texts(lines), (std::vector<std::string>{"Hello there", "\u27E61\u27E7 \u27E62\u27E7",
                                                               "\u27E61\u27E7 Press now", "don't go"}));
  EXPECT_EQ(chat::line_texts({}), std::vector<std::string>{});
}

}  // namespace
