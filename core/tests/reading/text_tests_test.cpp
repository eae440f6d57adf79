// The text tests: one table per test from its examples, the boundaries that decide them, and the fuzzy comparison
// with its length gate and the page-script entry's limits.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_set>

#include "ocr/text_tests.h"
#include "ocr/word_lists.h"

namespace {

// Runs each text test over literal examples and compares its verdict with the expected one, naming
// the text on a mismatch. Single-argument tests go as tables through one helper that takes a
// function pointer, while those that need a second text, an output set or a budget are called
// directly. The word lists are shared by the whole program, so the fixture empties them around
// each test; otherwise lists installed by one test would change the verdicts of the next.
struct Case {
  const char* text;
  bool expected;
};

// Only functions of exactly this signature fit the pointer. EXPECT instead of ASSERT lets the
// remaining rows run after a failed one.
void check(bool (*test)(std::string_view), std::initializer_list<Case> cases) {
  for (const auto& c : cases) EXPECT_EQ(test(c.text), c.expected) << "text: \"" << c.text << '"';
}

class TextTests : public ::testing::Test {
 protected:
  void SetUp() override { ocr::set_word_lists({}); }
  // Clearing again here matters for tests outside this fixture that run in the same program: they
  // start with empty lists as well.
  void TearDown() override { ocr::set_word_lists({}); }
};

TEST_F(TextTests, LooksLikeText) {
  // With the lists empty, only the built-in rules decide. The limit on non-vowels in a row lies
  // between two rows: "strengths" passes with ngths, 5 long, and "catchphrase" fails with 6.
  check(ocr::looks_like_text, {
                                  {"", false},
                                  {"123 456", false},        // pieces with digits are dropped
                                  {"hmm", true},             // built-in vowel-less word
                                  {"HMPH", true},
                                  {"HUD", true},             // short capitals
                                  {"I", true},
                                  {"ABCDEF", true},          // six capitals go on to the vowel test
                                  {"BCDFGH", false},         // six capitals without vowels
                                  {"xkcdqz", false},         // no vowel
                                  {"strengths", true},       // longest non-vowel run is 5
                                  {"catchphrase", false},    // tchphr: 6 non-vowels
                                  {"McDonald", false},       // lower-case c then capital D
                                  {"iPhone", true},          // the first character is not looked at
                                  {"don't", true},
                                  {"'''", false},            // nothing left after the apostrophes
                                  {"é", true},               // non-ASCII counts as a vowel
                                  {"xkcd... hello", true},   // the second word passes
                                  {"b4 [zz]", false},
                                  {"well—maybe", true},      // em dash separates
                              });
}

TEST_F(TextTests, LooksLikeTextUsesJunkAndOkLists) {
  ocr::WordLists lists;
  // "bcdfgh" has no vowel and fails without lists, so its passing below can only come from the ok
  // list.
  lists.junk = {"hello", "zzkt"};
  lists.ok = {"zzkt", "bcdfgh"};
  ocr::set_word_lists(lists);
  // "hello" passes the built-in rules on its own, so this refusal comes from the junk list alone,
  // and the capital H shows that junk is matched without regard to case.
  EXPECT_FALSE(ocr::looks_like_text("Hello hello"));  // only junk words
  EXPECT_TRUE(ocr::looks_like_text("BCDFGH"));        // ok without a vowel, compared lower-cased
  EXPECT_FALSE(ocr::looks_like_text("zzkt"));         // listed in both: junk wins, then nothing else passes
  // Junk removes a word, not the whole text: "hello" is dropped and "there" still passes.
  EXPECT_TRUE(ocr::looks_like_text("hello there"));
}

TEST_F(TextTests, LooksLikeCapsWord) {
  // The rows for 9 and 10 characters differ by one letter and fix the length limit. Capitals alone
  // don't suffice: "OK" and "GO", which hold a vowel, are refused where "LB" passes. Blanks around
  // the text don't matter.
  check(ocr::looks_like_caps_word, {
                                       {"R2", true},
                                       {"LB RB", true},
                                       {" LB ", true},
                                       {"OK", false},
                                       {"X", false},
                                       {"GO", false},
                                       {"ABC DEF GHI", false},  // three words
                                       {"LBRBLTRTXY", false},   // 10 characters
                                       {"LBRBLTRTX", true},     // 9
                                       {"Lb", false},
                                       {"R-2", false},
                                       {"", false},
                                   });
}

TEST_F(TextTests, IsMostlyCaps) {
  // At least 4 letters are needed, and the share of capitals must be above 8 in 10. Only letters
  // count: "ÉCOLE 123!" has 5 capitals among 10 characters, which would be just half if digits,
  // blank and mark counted too.
  check(ocr::is_mostly_caps, {
                                 {"ABC", false},          // 3 letters
                                 {"ABCD", true},
                                 {"ABCDEFGHIj", true},    // 9 of 10
                                 {"ABCDEFGHij", false},   // 8 of 10
                                 {"ÉCOLE 123!", true},
                             });
}

TEST_F(TextTests, HasAccentedOrDottedWords) {
  // Two qualifying words are needed, so one accented word or one file name is refused. In "a. b.c"
  // only "b.c" qualifies, which leaves one.
  check(ocr::has_accented_or_dotted_words, {
                                               {"café", false},
                                               {"café olé", true},
                                               {"see file.txt and menu.exe", true},
                                               {"see file.txt only", false},
                                               {"U.S. Army", false},
                                               {"a.b c.d", true},   // three characters are enough
                                               {"a. b.c", false},  // "a." is too short
                                           });
}

TEST_F(TextTests, IsButtonHintLine) {
  // One unknown word spoils the line, as in "SELECT HELLO". Single letters can't carry a line by
  // themselves, so "A B" and "{X} [Y]" fail, while "[A] SELECT" passes with the help of its word.
  // Case matters: "Select" is refused.
  check(ocr::is_button_hint_line, {
                                      {"SELECT BACK", true},
                                      {"[A] SELECT", true},
                                      {"Select", false},
                                      {"SELECT HELLO", false},
                                      {"A B", false},
                                      {"\u27E6RB\u27E7 ZOOM", true},
                                      {"R2 TOUCHPAD", true},
                                      {"{X} [Y]", false},
                                      {"ZOOM:", true},  // the core is the letters and digits
                                      {"", false},
                                  });
}

TEST_F(TextTests, EndsSentence) {
  // Closing quotes, brackets and blanks after the mark are stepped over. Without a mark, five
  // words are enough, but numbers aren't words: "one two 3 4 5" counts as two.
  check(ocr::ends_sentence, {
                                {"He left.\")", true},
                                {"Really?' ", true},
                                {"Wait\u2026", true},
                                {"what", false},
                                {"one two three four five", true},
                                {"one two 3 4 5", false},
                                {"", false},
                            });
}

TEST_F(TextTests, EndsWithEllipsis) {
  // Trailing blanks are ignored, and the single ellipsis character counts as much as three dots,
  // even with no word before it.
  check(ocr::ends_with_ellipsis, {
                                     {"wait... ", true},
                                     {"\u2026", true},
                                     {"..", false},
                                     {"wait", false},
                                 });
}

TEST_F(TextTests, IsSymbolToken) {
  // Being short isn't enough: "abcd" is within the limit of 4 but holds just letters, and "..." is
  // plain punctuation. "@ab" passes because of its sign.
  check(ocr::is_symbol_token, {
                                  {"\u00A9", true},
                                  {"(\u00AE)", true},
                                  {"(x)", true},
                                  {"abcd", false},
                                  {"Ab", false},
                                  {"@", true},
                                  {"(@)", true},
                                  {"@ab", true},
                                  {"...", false},
                                  {"(abc))", false},  // token longer than 4
                              });
}

TEST_F(TextTests, SmallUtilities) {
  EXPECT_EQ(ocr::trim_start_non_alnum("...\"Hello"), "Hello");
  EXPECT_EQ(ocr::trim_start_non_alnum("--"), "");
  // The first character kept is an Arabic-Indic digit of two bytes, so trimming has to recognise
  // whole non-ASCII characters; a bytewise ASCII check would cut it away.
  EXPECT_EQ(ocr::trim_start_non_alnum("(٣ items"), "٣ items");

  std::unordered_set<std::string> set;
  // Characters that aren't letters are removed from inside a word, so "W0RLD" becomes "wrld". "42"
  // has nothing left and the single letter "a" is left out, hence three entries from five words.
  ocr::lowercase_words("Hello, W0RLD a 42 Straße", set);
  EXPECT_EQ(set, (std::unordered_set<std::string>{"hello", "wrld", "straße"}));
}

TEST_F(TextTests, SimilarText) {
  struct Pair {
    std::string a, b;
    bool expected;
  };
  // Similarity is one minus the edits divided by the longer length, and it must exceed 0.85. For
  // lengths 20 and 18 the gate gives 2 x 20 = 40, below 20 x 3 = 60, and the likeness of 0.9 then
  // passes. Two empty texts are equal, yet count as not similar.
  const std::vector<Pair> cases = {
      {"Hello", "hello", true},
      {"hello", "", false},
      {"", "", false},
      {"abcdefghij", "abcdefghix", true},  // 0.9
      {"abcdefgh", "abcdefxy", false},     // 0.75
      {std::string(20, 'a'), std::string(17, 'a'), false},  // length gate: 3 x 20 is not below 20 x 3
      {std::string(20, 'a'), std::string(18, 'a'), true},
      // exactly 85 % alike is not similar: 20 characters, 3 edits
      {"abcdefghijklmnopqrst", "abcdefghijklmnopqxyz", false},
      {"Ça va très bien", "ça va très bien", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ocr::similar_text(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST_F(TextTests, ScriptSimilarRefusesPastDeadlineAndLongTexts) {
  using clock = std::chrono::steady_clock;
  ocr::HostCallBudget budget;
  // The deadline is a point in time on the steady clock, not a duration. Five seconds leave room
  // for the long comparison below, even in a slow build.
  budget.deadline = clock::now() + std::chrono::seconds(5);
  EXPECT_TRUE(ocr::script_similar("Hello there", "hello there", budget));

  const std::string at_limit = std::string(4095, 'a') + "b";
  const std::string over = std::string(4097, 'a');
  // Both texts have 4096 characters and differ in the last one only, so the limit itself is still
  // allowed.
  EXPECT_TRUE(ocr::script_similar(at_limit, std::string(4096, 'a'), budget));
  EXPECT_GT(budget.host_us, 0u);  // a 4096 x 4096 comparison takes well over a microsecond
  // The text is compared with itself, so only its length can cause the refusal. The next line
  // shows that one overlong side is enough.
  EXPECT_FALSE(ocr::script_similar(over, over, budget));
  EXPECT_FALSE(ocr::script_similar(at_limit, over, budget));

  ocr::HostCallBudget late;
  late.deadline = clock::now() - std::chrono::milliseconds(1);
  // Equal texts would be similar, so the false comes from the deadline. The zero below shows that
  // no time is charged for a call refused this way.
  EXPECT_FALSE(ocr::script_similar("same", "same", late));
  EXPECT_EQ(late.host_us, 0u);
}

}  // namespace
