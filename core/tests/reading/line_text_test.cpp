// Line clean-up and contraction repair, and the synced word lists they read.
#include <gtest/gtest.h>

#include "helpers.h"
#include "json/reader.h"
#include "ocr/line_text.h"
#include "ocr/word_lists.h"

namespace {

using reading_test::texts_only;

class LineText : public ::testing::Test {
 protected:
  void SetUp() override { ocr::set_word_lists({}); }
  void TearDown() override { ocr::set_word_lists({}); }
};

TEST_F(LineText, WordsToText) {
  struct Case {
    std::vector<ocr::OcrWord> words;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {texts_only({"I", "am"}), ""},                      // 3 letters
      {texts_only({"Hello", "world"}), "Hello world"},
      {texts_only({"12:30", "PM"}), ""},
      {texts_only({"ab1234"}), ""},                       // 2 letters
      {texts_only({"you.are", "here"}), "you are here"},
      {texts_only({" a  b ", "cd\t\tef"}), "a b cd ef"},  // inner white space becomes single spaces
      {texts_only({"oo0", "Hello", "there"}), "Hello there"},
      {texts_only({"dont", "go"}), "don't go"},
      {texts_only({"ab", "1234"}), ""},                   // 2 letters in 7 characters
      {texts_only({"abcd", "1234"}), ""},                 // 4 letters in 9 characters: not more than half
      {texts_only({"abcde", "1234"}), ""},                // 5 of 10: exactly half is not enough
      {texts_only({"abcdef", "1234"}), "abcdef 1234"},    // 6 of 11
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ocr::words_to_text(c.words), c.expected) << reading_test::texts(c.words);
  }
}

TEST_F(LineText, CleanWords) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"oo0 Hello there", "Hello there"},
           {"noon is here", "noon is here"},     // the only leading icon-like token is an exception word
           {"ooo noon here", "here"},            // both go, the exception word too
           {"Oooo hello", "Oooo hello"},         // a capital O is not in the set
           {"coco", "coco"},                     // every token is icon-like
           {"oo0 pop", "pop"},                   // pop has one o
           {"  oo0   a   b ", "a b"},
           {"Hello  there", "Hello  there"},     // unchanged text keeps its spacing
           {"oooooo0 hi", "oooooo0 hi"},         // 7 characters is not icon-like
       }) {
    EXPECT_EQ(ocr::clean_words(c.in), c.out) << c.in;
  }
}

TEST_F(LineText, FixContractions) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"dont", "don't"},
           {"Dont", "Don't"},
           {"DONT", "Don't"},
           {"(im", "(I'm"},
           {"ive got it", "I've got it"},
           {"cant.", "can't."},
           {"\"yall!\"", "\"y'all!\""},
           {"were going", "we're going"},
           {"Yes, were going!", "Yes, we're going!"},
           {"They were going", "They were going"},   // no punctuation before "were"
           {"were", "were"},
           {"were in", "were in"},                   // "in" is too short to end with -ing
           {"Well. Were singing", "Well. We're singing"},
           {"c'mon", "c'mon"},                       // the key has an apostrophe
           {"a  dont", "a  don't"},                  // two spaces stay two spaces
           {" dont ", " don't "},
           {"", ""},
       }) {
    EXPECT_EQ(ocr::fix_contractions(c.in), c.out) << c.in;
  }
}

TEST_F(LineText, SyncedWordsComeAfterTheBuiltInTable) {
  auto doc = json::parse(R"({"words": {"dont": "do not", "gonna": "going to", "ima": "i'ma", "Nvm": "never mind"}})");
  ASSERT_TRUE(doc.ok());
  ocr::set_word_lists(ocr::read_word_lists(*doc));
  EXPECT_EQ(ocr::fix_contractions("dont gonna"), "don't going to");
  EXPECT_EQ(ocr::fix_contractions("Gonna ima nvm"), "Going to I'ma never mind");
  ocr::set_word_lists({});
  EXPECT_EQ(ocr::fix_contractions("gonna"), "gonna");
}

TEST_F(LineText, ReadWordLists) {
  struct Case {
    const char* json;
    ocr::WordLists expected;
  };
  const std::vector<Case> cases = {
      {R"({"words": {"Tha": "the", "x": 1}, "junk": ["ZZZ", 3, "qq"], "ok": ["Brr"]})",
       {{{"tha", "the"}}, {"zzz", "qq"}, {"brr"}}},
      {R"({"junk": "zzz", "ok": {"a": "b"}, "words": ["a"]})", {}},  // members of the wrong type
      {R"(["junk"])", {}},
      {R"("text")", {}},
      {R"({})", {}},
      // Of two names that lower-case alike, the one that sorts first (capitals before lower case) comes first.
      {R"({"words": {"gonna": "b", "Gonna": "a"}})", {{{"gonna", "a"}, {"gonna", "b"}}, {}, {}}},
      {R"({"words": {"ÉTÉ": "summer"}})", {{{"été", "summer"}}, {}, {}}},
  };
  for (const auto& c : cases) {
    auto doc = json::parse(c.json);
    ASSERT_TRUE(doc.ok()) << c.json;
    EXPECT_EQ(ocr::read_word_lists(*doc), c.expected) << c.json;
  }

  auto doc = json::parse(R"({"words": {"gonna": "b", "Gonna": "a"}})");
  ocr::set_word_lists(ocr::read_word_lists(*doc));
  EXPECT_EQ(ocr::synced_replacement("gonna"), "a");
  EXPECT_EQ(ocr::fix_contractions("gonna"), "a");
}

}  // namespace

namespace {

TEST(WordPairs, OnlyTextValuesGivePairs) {
  using Pair = std::optional<std::pair<std::string, std::string>>;
  EXPECT_EQ(ocr::word_pair_from_entry("Teh", json::Value("the")), (Pair{{"teh", "the"}}));
  EXPECT_EQ(ocr::word_pair_from_entry("\u00C9T\u00C9", json::Value("Summer")), (Pair{{"\u00E9t\u00E9", "Summer"}}));
  for (const json::Value& v : {json::Value(5), json::Value(), json::Value(false),
                               json::Value(json::Array{json::Value("the")}), json::Value(json::Object{})}) {
    EXPECT_EQ(ocr::word_pair_from_entry("x", v), std::nullopt);
  }
  // the reader keeps the pairs in key order
  auto doc = json::parse(R"({"words": {"x": 5, "Teh": "the", "b": ["the"]}})");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(ocr::read_word_lists(*doc).words, (std::vector<std::pair<std::string, std::string>>{{"teh", "the"}}));
}

}  // namespace
