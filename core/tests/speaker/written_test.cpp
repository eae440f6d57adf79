// Speaker names written for the target language and the Arabic labels of spoken languages.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "speaker/names.h"
#include "speaker/written.h"

namespace {

// Checks how a speaker name or a spoken language is written for the target language. A name may
// come out as a role phrase, a listed or closely matching name, a given translation or a
// letter-by-letter spelling, and the tables pin which of these wins. Some expected values are
// built with transliterate_word, so those cases test the choice and joining of words and not the
// spelling itself.
TEST(SpeakerWritten, NameInLang) {
  const struct {
    const char* lang;
    const char* name;
    std::optional<std::string_view> known;
    const char* out;
  } cases[] = {
      {"ar", "JASON", {}, "\u062C\u064A\u0633\u0648\u0646"},
      {"fa", "Jason", {}, "\u062C\u06CC\u0633\u0648\u0646"},
      {"fa", " MANDY ", {}, "\u0645\u0646\u062F\u06CC"},
      {"fa", "Mike", {}, "\u0645\u0627\u06CC\u06A9"},  // the built-in form with the Persian letters
      {"ar", "\u0645\u062D\u0645\u062F", {}, "\u0645\u062D\u0645\u062F"},
      {"en", "O\u2019Neil", {}, "O'Neil"},
      {"en", "Phone Guy", "\u0639\u0627\u0645\u0644", "Phone Guy"},  // known is not used
      {"ur", "Bank Manager", {}, "\u0628\u0627\u0646\u0643 \u0645\u0627\u0646\u0627\u062C\u064A\u0631"},  // no list
      {"ar", "Bank Manager", {}, "\u0645\u062F\u064A\u0631 \u0627\u0644\u0628\u0646\u0643"},  // the list, for Arabic
      {"ar", "Lamarr", {}, "\u0644\u0627\u0645\u0627\u0631"},  // letter by letter: six letters are too few to match
      {"ar", "Franklyn", {}, "\u0641\u0631\u0627\u0646\u0643\u0644\u064A\u0646"},
      {"ar", "The Roxy", {}, "\u0631\u0648\u0643\u0633\u064A"},
  };
  // Persian takes the same built-in form with its own letters: for Jason the yeh U+064A becomes
  // U+06CC, and for Mike the kaf U+0643 also becomes U+06A9. English keeps the Latin name and only
  // has its marks normalised.
  for (const auto& c : cases) EXPECT_EQ(speaker::name_in_lang(c.lang, c.name, c.known), c.out) << c.lang << " " << c.name;
}

TEST(SpeakerWritten, KnownTranslation) {
  // The expected result whenever the known text is turned down, so those cases fail if any part of
  // that text leaks through.
  const std::string word_by_word = speaker::transliterate_word("phone") + " " + speaker::transliterate_word("guy");
  const struct {
    const char* known;
    std::string out;
  } cases[] = {
      {"\u0639\u0627\u0645\u0644 \u0627\u0644\u0647\u0627\u062A\u0641.", "\u0639\u0627\u0645\u0644 \u0627\u0644\u0647\u0627\u062A\u0641"},
      {" \u0639\u0627\u0645\u0644\u061F\u2026 ", "\u0639\u0627\u0645\u0644"},
      {"\u0646\u0639\u0645. \u062D\u0633\u0646\u0627", word_by_word},                            // a full stop inside
      {"\u0647\u0630\u0627 \u0627\u0633\u0645 \u0637\u0648\u064A\u0644 \u062C\u062F\u0627", word_by_word},  // four words
      {" .", word_by_word},
  };
  // Spaces and end marks are trimmed before the known text is judged. Two words are then accepted
  // as a name; four words, a full stop between words or nothing left at all lead to the
  // word-by-word spelling.
  for (const auto& c : cases) EXPECT_EQ(speaker::transliterate_name("ar", "Phone Guy", c.known), c.out) << c.known;
  // a role comes before the known text for Arabic, but not for Persian
  EXPECT_EQ(speaker::transliterate_name("ar", "Cops", "\u0639\u0627\u0645\u0644"), "\u0627\u0644\u0634\u0631\u0637\u0629");
  EXPECT_EQ(speaker::transliterate_name("fa", "Cops", "\u0639\u0627\u0645\u0644"), "\u0639\u0627\u0645\u0644");
}

TEST(SpeakerWritten, RolePhrases) {
  const struct {
    const char* text;
    std::optional<std::string> arabic;
  } cases[] = {
      {"The Cops", "\u0627\u0644\u0634\u0631\u0637\u0629"},
      {"officer 2", "\u0627\u0644\u0636\u0627\u0628\u0637 2"},
      {"the old man 12", "\u0627\u0644\u0639\u062C\u0648\u0632 12"},
      {"officer lamar", "\u0627\u0644\u0636\u0627\u0628\u0637 \u0644\u0627\u0645\u0627\u0631"},
      {"dj jazzy-k", "\u0645\u0646\u0633\u0651\u0642 \u0627\u0644\u0623\u063A\u0627\u0646\u064A \u062C\u0627\u0632\u064A-\u0643"},
      {"police officer", "\u0636\u0627\u0628\u0637 \u0627\u0644\u0634\u0631\u0637\u0629"},
      {"police jones", "\u0627\u0644\u0634\u0631\u0637\u0629 " + speaker::transliterate_word("jones")},  // the shortest role
      {"jones 2", std::nullopt},
      {"officer", "\u0627\u0644\u0636\u0627\u0628\u0637"},
      {"stranger danger", "\u0627\u0644\u063A\u0631\u064A\u0628 " + speaker::transliterate_word("danger")},
      {"", std::nullopt},
  };
  // The role has to open the text, after an optional "the"; "jones 2" has none and gives no value.
  // What follows is kept if it is a number and written as a name otherwise, so "officer 2" keeps
  // its 2. "police officer" is matched as one role, not as "police" plus a name.
  for (const auto& c : cases) EXPECT_EQ(speaker::role_phrase_ar(c.text), c.arabic) << c.text;
}

TEST(SpeakerWritten, LanguageLabels) {
  const struct {
    const char* lang;
    const char* spoken;
    std::optional<std::string> label;
  } cases[] = {
      {"ar", "Spanish", "\u0628\u0627\u0644\u0625\u0633\u0628\u0627\u0646\u064A\u0629:"},
      {"ar", "Unknown Language", ""},
      {"ar", "spanish", std::nullopt},
      {"fa", "Spanish", std::nullopt},
      {"ar", "Klingon", std::nullopt},
  };
  // There are three outcomes: a label ending in a colon, an empty label for "Unknown Language",
  // and no value when the language is not listed or the target is not Arabic. Callers must keep
  // the last two apart. The lookup is case-sensitive, so "spanish" finds nothing.
  for (const auto& c : cases) EXPECT_EQ(speaker::language_name_ar(c.lang, c.spoken), c.label) << c.lang << " " << c.spoken;
}

}  // namespace
