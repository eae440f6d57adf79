// The built-in character names, their lookups, the letters-only key and the Arabic writing of names.
#include <gtest/gtest.h>

#include "speaker/names.h"

namespace {

// A list of the built-in list's form with the cases that matter (CR LF lines, one line without an end).
constexpr std::string_view kFixture =
    "Actor\t\u0627\u0644\u0645\u0645\u062B\u0644\r\n"
    "Bae-Luxe\t\u0628\u064A-\u0644\u0648\u0643\u0633\r\n"
    "Bank Manager\t \u0645\u062F\u064A\u0631 \u0627\u0644\u0628\u0646\u0643 \r\n"
    "Dre'Quan\t\u062F\u0631\u064A\u0643\u0648\u0627\u0646\r\n"
    "Hostage-taker\t\u0631\u0647\u064A\u0646\u0629\r\n"
    "J-Wang\t\u062C\u064A-\u0648\u0627\u0646\u063A\r\n"
    "Jaso'n\t\u062C\u064A\u0633\u0648\u0646\r\n"
    "  Jason \t\u062C\u064A\u0633\u0648\u0646\r\n"
    "no tab on this line\r\n"
    "Nobody\t  \r\n"
    "\t\u0644\u0627 \u0623\u062D\u062F\r\n"
    "Mary-Jane Watson\t\u0645\u0627\u0631\u064A\r\n"
    "SAL\t\u0633\u0627\u0644\r\n"
    "Sal\t\u0633\u0627\u0644\r\n"
    "SWAT\t\u0627\u0644\u0642\u0648\u0627\u062A \u0627\u0644\u062E\u0627\u0635\u0629";

TEST(BuiltinNames, ArabicNamesByLowerCaseKey) {
  const speaker::NameMap names = speaker::arabic_names_from(kFixture);
  EXPECT_EQ(names.size(), 11u);  // no TAB, a blank Arabic name, an empty English name: skipped; SAL and Sal are one key
  EXPECT_EQ(names.at("jason"), "\u062C\u064A\u0633\u0648\u0646");
  EXPECT_EQ(names.count("Jason"), 0u);
  EXPECT_EQ(names.at("sal"), "\u0633\u0627\u0644");
  EXPECT_EQ(names.at("bank manager"), "\u0645\u062F\u064A\u0631 \u0627\u0644\u0628\u0646\u0643");
  EXPECT_EQ(names.at("swat"), "\u0627\u0644\u0642\u0648\u0627\u062A \u0627\u0644\u062E\u0627\u0635\u0629");
  EXPECT_EQ(names.count("nobody"), 0u);
}

TEST(BuiltinNames, CompoundNames) {
  const std::vector<speaker::CompoundName> want = {{"Bae-Luxe", "Bae", "Luxe"}, {"Dre'Quan", "Dre", "Quan"}};
  EXPECT_EQ(speaker::compound_names_from(kFixture), want);  // Hostage-taker, J-Wang and Jaso'n are refused
}

TEST(BuiltinNames, TheEmbeddedList) {
  const std::string_view list = speaker::builtin_names();
  ASSERT_FALSE(list.empty());
  EXPECT_TRUE(list.ends_with("\r\n"));
  EXPECT_EQ(speaker::arabic_names().at("jason"), "\u062C\u064A\u0633\u0648\u0646");
  EXPECT_EQ(speaker::arabic_names().at("sal"), "\u0633\u0627\u0644");
  EXPECT_EQ(speaker::arabic_names().count("Jason"), 0u);
  const std::vector<speaker::CompoundName> want = {{"Bae-Luxe", "Bae", "Luxe"}, {"Dre'Quan", "Dre", "Quan"}};
  EXPECT_EQ(speaker::compound_names(), want);
  // every name with a fixed spelling that the list holds has that spelling there
  for (const auto& [key, ar] : speaker::kFixedNameSpellings) {
    const auto it = speaker::arabic_names().find(std::string(key));
    if (it != speaker::arabic_names().end()) EXPECT_EQ(it->second, ar) << key;
  }
}

TEST(BuiltinNames, AsciiLettersKey) {
  EXPECT_EQ(speaker::ascii_letters_key("J4s0n!"), "jsn");
  EXPECT_EQ(speaker::ascii_letters_key("\u062C\u064A\u0633\u0648\u0646"), "");
  EXPECT_EQ(speaker::ascii_letters_key("Dre'Quan \u00C9mile"), "drequanmile");
}

TEST(BuiltinNames, TransliteratedWords) {
  const struct {
    const char* word;
    const char* arabic;
  } cases[] = {
      {"mike", "\u0645\u0627\u064A\u0643"},
      {"shane", "\u0634\u0627\u064A\u0646"},
      {"grace", "\u063A\u0631\u0627\u064A\u0633"},
      {"george", "\u062C\u064A\u0648\u0631\u062C"},
      {"jenna", "\u062C\u064A\u0646\u0627"},
      {"emma", "\u0625\u0645\u0627"},
      {"isaac", "\u0625\u064A\u0633\u0627\u0627\u0643"},
      {"chris", "\u062A\u0634\u0631\u064A\u0633"},
      {"steve", "\u0633\u062A\u0648\u0641"},
      {"leeann", "\u0644\u064A\u0627\u0646"},
      {"lamarr", "\u0644\u0627\u0645\u0627\u0631"},
      {"", ""},
      {"r2d2", "\u0631\u062F"},  // digits give nothing
      {"Xo", "\u0648"},          // nor do capitals
  };
  for (const auto& c : cases) EXPECT_EQ(speaker::transliterate_word(c.word), c.arabic) << c.word;
}

TEST(BuiltinNames, ArabicNameWords) {
  using W = std::vector<std::string>;
  const struct {
    const char* name;
    W words;
  } cases[] = {
      {"the roxy  boobie", W{"\u0631\u0648\u0643\u0633\u064A", "\u0628\u0648\u0628\u064A"}},
      {"jean-lucia", W{speaker::transliterate_word("jean") + "-" + speaker::transliterate_word("lucia")}},
      {"bae-luxe", W{"\u0628\u064A-\u0644\u0648\u0643\u0633"}},
      {"real dimez", W{speaker::transliterate_word("real"), speaker::transliterate_word("dimez")}},
      {"mike-", W{"\u0645\u0627\u064A\u0643-"}},
      {" the ", W{}},
  };
  for (const auto& c : cases) EXPECT_EQ(speaker::arabic_name_words(c.name), c.words) << c.name;
  // the parts of a hyphenated word are not looked up: «jason» written letter by letter differs from its fixed form
  ASSERT_NE(speaker::transliterate_word("jason"), speaker::fixed_name_spelling("jason"));
  EXPECT_EQ(speaker::arabic_name_words("jason-jason"),
            W{speaker::transliterate_word("jason") + "-" + speaker::transliterate_word("jason")});
  EXPECT_EQ(speaker::arabic_name_words("jason"), W{std::string(speaker::fixed_name_spelling("jason"))});
}

}  // namespace
