// Speaker name matching: folding, similarity, label cleaning, canonical two-part names, the fuzzy lookup and the
// known-name and role tests.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "speaker/marks.h"
#include "speaker/match.h"

namespace {

TEST(SpeakerMatch, FoldName) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"JASON!", "jasonl"},
      {"Dre\u2019Quan", "dre'quan"},
      {"BAE  LUXE.", "bae luxe"},
      {"Ma rn!e", "ma mle"},
      {"L0V3 4 5|", "lov a sl"},           // look-alike digits mapped, other digits dropped
      {"\u00C9MILE\t\u062C\u064A", "\u00E9mile\u062C\u064A"},  // letters beyond ASCII stay; a tab is dropped
      {"  ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(speaker::fold_name(c.in), c.out) << c.in;
}

TEST(SpeakerMatch, TextSimilarity) {
  const struct {
    const char* a;
    const char* b;
    double score;
  } cases[] = {
      {"in spanish", "in spanlsh", 0.9}, {"", "", 1.0},       {"abc", "", 0.0},
      {"ABC", "abc", 1.0},               {"\u00C9t\u00E9", "\u00E9te", 2.0 / 3.0},  // characters, not bytes
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(speaker::text_similarity(c.a, c.b), c.score) << c.a << " / " << c.b;
}

TEST(SpeakerMatch, LookupName) {
  const struct {
    const char* text;
    std::optional<std::string> name;
  } cases[] = {
      {"JA", std::nullopt},           // two letters
      {"JASQN", "Jason"},             // 0.8
      {"Lamarr", "Lamar"},            // about 0.83
      {"Luc", std::nullopt},          // best 0.6
      {"REAL D1MEZ", "Real Dimez"},   // every word capitalised
      {"DREQUAN", "Drequan"},         // the built-in key without the apostrophe scores 1.0
      {"Dre\u2019Quan", "Dre'quan"},  // the rest of a word keeps its case
      {"Ba rnk Manager", "Bank Manager"},  // a key of the name list, compared with "rn" read as "m"
      {"12!", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(speaker::lookup_name(c.text), c.name) << c.text;
  // The same answer on every call: ties among the list's keys go to the first in the list ("SAL" before "Sal").
  EXPECT_EQ(speaker::lookup_name("SAL"), "Sal");
}

TEST(SpeakerMatch, MarksAndLabels) {
  EXPECT_EQ(speaker::dash_marks("Bae - Luxe"), "Bae-Luxe");
  EXPECT_EQ(speaker::dash_marks("O \u2019Neil"), "O'Neil");
  EXPECT_EQ(speaker::dash_marks("Night \u2014 Owl"), "Night-Owl");
  const struct {
    const char* in;
    const char* clean;
    const char* canonical;
  } cases[] = {
      {"JASON::", "JASON", "JASON"},
      {"Lucia\u2026", "Lucia", "Lucia"},
      {" Cal,", "Cal", "Cal"},
      {"BAE LUXE:", "BAE LUXE", "Bae-Luxe"},
      {"DRE \u2018QUAN.", "DRE'QUAN", "Dre'Quan"},
      {"drequan", "drequan", "Dre'Quan"},
      {"Jason", "Jason", "Jason"},
      {"Cal, :", "Cal,", "Cal,"},  // the end marks only come off after the colons
  };
  for (const auto& c : cases) {
    EXPECT_EQ(speaker::clean_label(c.in), c.clean) << c.in;
    EXPECT_EQ(speaker::canonical_name(c.clean), c.canonical) << c.in;
  }
}

TEST(SpeakerMatch, KnownNamesAndRoles) {
  const struct {
    const char* word;
    bool known;
  } names[] = {
      {"JASON", true},      {"Dre\u2019Quan", true},  {"bank manager", true},  // a key of the name list
      {"Franklyn", true},   // close enough to a built-in name
      {" Jason", false},    // not trimmed
      {"Michel", false},    {"Stranger", false},
  };
  for (const auto& c : names) EXPECT_EQ(speaker::is_known_name(c.word), c.known) << c.word;

  const struct {
    const char* label;
    bool role;
  } roles[] = {{"Old Man", true}, {"Oldman", false}, {"Officer Jones", true}, {"police officer", true},
               {"Cop:", false},   {"", false},       {"SECURITY GUARD", true}};
  for (const auto& c : roles) EXPECT_EQ(speaker::is_role_word(c.label), c.role) << c.label;
}

TEST(SpeakerMatch, BuiltinName) {
  const struct {
    const char* key;
    std::optional<std::string> arabic;
  } cases[] = {
      {"jason", "\u062C\u064A\u0633\u0648\u0646"},
      {"franklyn", "\u0641\u0631\u0627\u0646\u0643\u0644\u064A\u0646"},  // 0.875
      {"michel", std::nullopt},                                          // six letters
      {"Jason", std::nullopt},                                           // keys are exact
      {"dre-quan", "\u062F\u0631\u064A\u0643\u0648\u0627\u0646"},        // letters: drequan, whose entry comes later
      {"michaelx", "\u0645\u0627\u064A\u0643\u0644"},
      {"zzzzzzzz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(speaker::builtin_name(c.key), c.arabic) << c.key;
  EXPECT_EQ(speaker::phrasebook_name("sal"), "\u0633\u0627\u0644");
  EXPECT_EQ(speaker::phrasebook_name("Sal"), std::nullopt);
}

}  // namespace
