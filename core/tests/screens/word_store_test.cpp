#include <gtest/gtest.h>

#include <string>

#include "screens/word_keys.h"
#include "screens/word_store.h"

namespace {

using screens::ScreenWords;
using screens::WordList;
using screens::WordPair;

WordList menu_words() {
  return {{"Back", "رجوع"},       {"Level", "المستوى"}, {"resume", "استئناف"}, {"ok", "حسنا"},
          {"Settings", "إعدادات"}, {"Set", "مجموعة"},   {"Ñame", "اسم"},        {"Load Game", "تحميل اللعبة"}};
}

TEST(ScreenWords, NothingIsFoundBeforeTheFirstInstallOrForAnotherKey) {
  ScreenWords store;
  for (std::uint32_t list : {0u, 1u, 2u, 3u}) EXPECT_TRUE(store.word_list(list)->empty());
  EXPECT_EQ(store.selected_language(), "");
  store.select_words_key("gta6", "ar");
  EXPECT_FALSE(store.menu_word("Back"));
  EXPECT_FALSE(store.button_word("Back"));
  EXPECT_EQ(store.closest_known_word("Back"), nullptr);

  store.install_words("gta6", "ar", menu_words(), {{"back", "رجوع"}}, {{"Map", "الخريطة"}});
  store.select_words_key("gta6", "fa");
  EXPECT_EQ(store.selected_language(), "fa");
  EXPECT_TRUE(store.word_list(screens::kMenuWords)->empty());
  EXPECT_FALSE(store.button_word("back"));
  EXPECT_FALSE(store.menu_word("Back"));
  EXPECT_EQ(store.closest_known_word("Back"), nullptr);

  // selecting the installed key makes the words visible without a new install
  store.select_words_key("gta6", "ar");
  EXPECT_EQ(store.selected_language(), "ar");
  EXPECT_EQ(*store.word_list(screens::kTabWords), (WordList{{"Map", "الخريطة"}}));
  EXPECT_EQ(store.word_list(screens::kMenuWords)->size(), menu_words().size());
  EXPECT_TRUE(store.word_list(3)->empty());
  EXPECT_EQ(store.button_word("Back!"), "رجوع");

  // a new install replaces all three lists whole
  store.install_words("gta6", "ar", {}, {{"Select", "اختيار"}}, {});
  EXPECT_TRUE(store.word_list(screens::kTabWords)->empty());
  EXPECT_FALSE(store.button_word("Back"));
  EXPECT_EQ(store.button_word("SELECT"), "اختيار");

  // the language is what follows the last "/"
  store.select_words_key("a/b", "fa");
  EXPECT_EQ(store.selected_language(), "fa");
  store.select_words_key("", "");
  EXPECT_EQ(store.selected_language(), "");
}

TEST(ScreenWords, KeysOfWords) {
  struct Case {
    const char* text;
    const char* letters;  // lower-cased letters (button and menu key)
    const char* word;     // and accents folded
  };
  const Case cases[] = {
      {"Back!", "back", "back"},        {"Level 2", "level", "level"},   {"Résumé", "résumé", "resume"},
      {"Ñame", "ñame", "ñame"},         {"ÀÁÂÄÅ ãç", "àáâäåãç", "aaaaaãç"}, {"ÈÉÊË ÌÍÏ ÎÒÓÔÖ ÕÙÚÜ Û", "èéêëìíïîòóôöõùúüû", "eeeeiiiîooooõuuuû"},
      {"حفظ اللعبة", "حفظاللعبة", "حفظاللعبة"}, {"123 ...", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(screens::letters_key(c.text), c.letters) << c.text;
    EXPECT_EQ(screens::word_key(c.text), c.word) << c.text;
  }
}

TEST(ScreenWords, Lookups) {
  ScreenWords store;
  store.install_words("gta6", "ar", menu_words(), {{"Back", "رجوع"}, {"back", "later"}}, {});
  store.select_words_key("gta6", "ar");
  struct Menu {
    const char* text;
    std::optional<std::string> tr;
  };
  const Menu menu[] = {
      {"Level 2", "المستوى"},              // same letters
      {"BACK", "رجوع"},
      {"Load Gane", "تحميل اللعبة"},       // 8 letters: similar
      {"Settngs", std::nullopt},           // a 7-byte key not found exactly
      {"Resume", "استئناف"},
      {"Résumé", std::nullopt},            // the menu key keeps accents
      {"", std::nullopt},
  };
  for (const auto& c : menu) EXPECT_EQ(store.menu_word(c.text), c.tr) << c.text;
  EXPECT_EQ(store.button_word("back..."), "رجوع");  // the first of equal keys
  EXPECT_EQ(store.button_word("Bak"), std::nullopt);

  struct Closest {
    const char* word;
    const char* en;  // nullptr: none
  };
  const Closest closest[] = {
      {"Résumé", "resume"},  // exact pass through the accent fold
      {"ñame", "Ñame"},
      {"name", nullptr},     // ñ is not folded
      {"ok", nullptr},       // a key of 2 bytes asks nothing
      {"Setings", "Settings"},
      {"Set", "Set"},        // exact
      {"Sex", nullptr},      // "Set" has 3 bytes: never a close candidate
      {"Levels", "Level"},
      {"Lev", "Level"},      // 1 - 2 / 5 = 0.6 reaches the threshold of 0.6
  };
  for (const auto& c : closest) {
    const auto got = store.closest_known_word(c.word);
    if (!c.en) {
      EXPECT_EQ(got, nullptr) << c.word << " found " << (got ? got->en : "");
    } else {
      ASSERT_NE(got, nullptr) << c.word;
      EXPECT_EQ(got->en, c.en) << c.word;
    }
  }
}

TEST(ScreenWords, ClosePassScoresAndTies) {
  EXPECT_DOUBLE_EQ(screens::word_similarity("setings", "settings"), 0.875);
  EXPECT_DOUBLE_EQ(screens::word_similarity("", "a"), 0.0);
  EXPECT_DOUBLE_EQ(screens::word_similarity("ñame", "name"), 0.75);  // characters, not bytes
  EXPECT_DOUBLE_EQ(screens::word_similarity("abc", "abc"), 1.0);

  ScreenWords store;
  store.select_words_key("g", "ar");
  // "optiona" and "optionb" both score 6/7 against "optionx": the later one wins; "optio" scores lower
  store.install_words("g", "ar", {{"Optio", "1"}, {"Optiona", "2"}, {"Optionb", "3"}, {"Other", "4"}}, {}, {});
  auto got = store.closest_known_word("optionx");
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->tr, "3");
  struct Case {
    const char* menu;
    const char* word;
    bool found;
  };
  const Case cases[] = {
      {"abcxyz", "abcdef", false},     // fourth byte differs: 0.5 is below the threshold of 0.6
      {"abcdxyz", "abcdef", true},     // first four agree: 1 - 3 / 7 reaches 0.5
      {"abcdxyzw", "abcd", true},      // lengths differ by 4: 0.5
      {"abcdxyzwv", "abcd", false},    // lengths differ by 5
      {"abõde", "abñde", true},        // neither can be cut after byte 3 (inside õ and ñ): they agree; 0.8
      {"abñde", "abcde", false},       // one can be cut after byte 3, the other not
      {"xbcdefgh", "abcdefgh", false}, // the first three bytes differ
  };
  for (const auto& c : cases) {
    store.install_words("g", "ar", {{c.menu, "t"}}, {}, {});
    EXPECT_EQ(store.closest_known_word(c.word) != nullptr, c.found) << c.menu << " / " << c.word;
  }
}

TEST(ScreenWords, APairHeldAcrossANewInstallStaysReadable) {
  ScreenWords store;
  store.select_words_key("gta6", "ar");
  store.install_words("gta6", "ar", menu_words(), {}, {});
  const auto pair = store.closest_known_word("Setings");
  const auto list = store.word_list(screens::kMenuWords);
  ASSERT_NE(pair, nullptr);
  store.install_words("gta6", "ar", {{"Other", "آخر"}}, {}, {});
  store.install_words("gta6", "fa", {}, {}, {});
  EXPECT_EQ(pair->en, "Settings");
  EXPECT_EQ(pair->tr, "إعدادات");
  EXPECT_EQ(list->front().en, "Back");
}

}  // namespace
