// Folded digits and number runs, and the space-free forms of texts.
#include <gtest/gtest.h>

#include "memory/fold.h"
#include "memory/keys.h"

namespace {

TEST(FoldDigits, ArabicIndicAndPersianDigitsBecomeAscii) {
  EXPECT_EQ(memory::fold_digits("\u0662\u0660\u0662\u0664"), "2024");  // Arabic-Indic
  EXPECT_EQ(memory::fold_digits("\u06F2\u06F0\u06F2\u06F4"), "2024");  // Extended Arabic-Indic (Persian)
  EXPECT_EQ(memory::fold_digits("عام \u0661\u0669\u0669\u0669م و 7"), "عام 1999م و 7");
  EXPECT_EQ(memory::fold_digits("\u0969 \uFF13"), "\u0969 \uFF13");  // other scripts' digits stay
  EXPECT_EQ(memory::fold_digits(""), "");
}

TEST(FoldNumberRuns, FoldsEachRunInOrder) {
  using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
  using Texts = std::vector<std::string>;
  const std::string line = "Pay \u0661\u0662,\u0665\u0660\u0660 by 10:30";
  EXPECT_EQ(memory::fold_number_runs(line, memory::number_spans(line)), (Texts{"12,500", "10:30"}));
  const std::string persian = "\u06F1\u06F0 and 7";
  EXPECT_EQ(memory::fold_number_runs(persian, memory::number_spans(persian)),
            memory::fold_number_runs("10 and 7", memory::number_spans("10 and 7")));

  // runs outside the text or off a character boundary are left out instead of being read
  const std::string ar = "\u0661\u0662 x";  // two 2-byte digits, a space, x
  EXPECT_EQ(memory::fold_number_runs(ar, Runs{{0, 4}}), (Texts{"12"}));
  EXPECT_EQ(memory::fold_number_runs(ar, Runs{{1, 4}, {0, 3}, {4, 99}, {5, 6}, {6, 7}, {3, 2}, {0, 4}}), (Texts{"x", "12"}));
  EXPECT_EQ(memory::fold_number_runs(ar, Runs{{6, 6}, {7, 7}}), (Texts{""}));
  EXPECT_EQ(memory::fold_number_runs("", Runs{}), Texts{});
}

TEST(SpacelessTexts, DropsSpacesAndKeepsTheLengthBefore) {
  const auto got = memory::spaceless_texts({"a b  c", "جا ي", "tab\there", ""});
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (std::pair<std::string, double>{"abc", 6.0}));
  EXPECT_EQ(got[1], (std::pair<std::string, double>{"جاي", 4.0}));  // characters, not bytes
  EXPECT_EQ(got[2], (std::pair<std::string, double>{"tab\there", 8.0}));
  EXPECT_EQ(got[3], (std::pair<std::string, double>{"", 0.0}));
}

}  // namespace
