// Filling a screen layout's missing translations with a fake one-text translator.

#include "engine/layout_texts.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The fake translator notes each text it is asked for, then looks it up exactly as written. The
// tests compare the whole list, so they fix the order of the questions and which texts are never
// asked.
class LayoutTexts : public ::testing::Test {
 protected:
  std::map<std::string, std::string> dictionary{{"Map", "خريطة"}, {"HP", "صحة"}, {"Jason", "جيسون"},
                                                {"Brief", "موجز"},  {"Play", "العب"}};
  std::vector<std::string> asked;
  // Gives true when a text that was asked for stayed without a translation, and false when all
  // were found or nothing had to be asked.
  bool fill(screens::ScreenLayout& layout) {
    return engine::translate_layout_texts(layout, [this](const std::string& en) -> std::optional<std::string> {
      asked.push_back(en);
      auto it = dictionary.find(en);
      if (it == dictionary.end()) return std::nullopt;
      return it->second;
    });
  }
};

TEST_F(LayoutTexts, LabelsAndButtonsKeepTheirEnglishWhenNothingIsFound) {
  screens::ScreenLayout layout;
  // A translation equal to its English counts as missing. Brief keeps its own word and is not
  // asked, although the dictionary holds another one.
  layout.labels = {{.en = "Map", .ar = "Map"}, {.en = "Brief", .ar = "كتيب"}, {.en = "Stats", .ar = ""}};
  layout.buttons = {{.en = "Play", .ar = ""}, {.en = "", .ar = ""}};
  EXPECT_TRUE(fill(layout));
  EXPECT_EQ(layout.labels[0].ar, "خريطة");  // a placeholder copy is translated again
  EXPECT_EQ(layout.labels[1].ar, "كتيب");   // a translation is left alone
  EXPECT_EQ(layout.labels[2].ar, "Stats");
  EXPECT_EQ(layout.buttons[0].ar, "العب");
  EXPECT_EQ(layout.buttons[1].ar, "");  // asked even when empty
  EXPECT_EQ(asked, (std::vector<std::string>{"Map", "Stats", "Play", ""}));

  screens::ScreenLayout found;
  found.labels = {{.en = "Map"}};
  asked.clear();
  EXPECT_FALSE(fill(found));
}

TEST_F(LayoutTexts, TitleAndCards) {
  screens::ScreenLayout layout;
  layout.title_en = "";
  screens::Card card;
  card.title_en = "GTA";
  // A fixed title is copied to title_ar as it stands, without asking.
  card.title_fixed = true;
  card.text_en = "Unknown words";
  card.text_ar = "Unknown words";
  card.head_en = "Brief";
  card.sub = {{.en = "Map"}};
  // An empty value_ar and one that copies value_en are both filled. The two HP values are asked
  // separately, since answers are not kept between rows.
  card.rows = {{.en = "Jason", .value_en = "12", .value_ar = "x"},
               {.en = "Map", .ar = "m", .value_en = "A", .value_ar = ""},
               {.en = "Map", .ar = "m", .value_en = "HP", .value_ar = "HP"},
               {.en = "Map", .ar = "m", .value_en = "HP", .value_ar = ""}};
  layout.cards = {card};
  EXPECT_TRUE(fill(layout));
  const auto& c = layout.cards[0];
  EXPECT_EQ(c.title_ar, "GTA");
  EXPECT_EQ(c.text_ar, "");  // nothing found: empty
  EXPECT_EQ(c.head_ar, "موجز");
  EXPECT_EQ(c.sub[0].ar, "خريطة");
  EXPECT_EQ(c.rows[0].ar, "جيسون");
  EXPECT_EQ(c.rows[0].value_ar, "x");
  EXPECT_EQ(c.rows[1].value_ar, "");
  EXPECT_EQ(c.rows[2].value_ar, "صحة");
  EXPECT_EQ(c.rows[3].value_ar, "صحة");
  // No ask for the empty title or the fixed card title, nor for the one-letter and number values.
  EXPECT_EQ(asked, (std::vector<std::string>{"Unknown words", "Brief", "Map", "Jason", "HP", "HP"}));
}

TEST_F(LayoutTexts, PlayerLines) {
  screens::ScreenLayout layout;
  layout.player = screens::PlayerInfo{};
  // The Arabic list grows to the length of the English one. The first line keeps its translation,
  // 12:30 is copied without a question, and Nowhere falls back to its English.
  layout.player->en = {"Jason", "12:30", "Nowhere", "", "Map"};
  layout.player->ar = {"جاي"};
  EXPECT_TRUE(fill(layout));
  EXPECT_EQ(layout.player->ar, (std::vector<std::string>{"جاي", "12:30", "Nowhere", "", "خريطة"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"Nowhere", "Map"}));

  layout.player->en = {"A", "B", "C"};
  // A longer Arabic list is cut to the English length, so "extra" goes; with nothing left to ask,
  // the result is false.
  layout.player->ar = {"x", "y", "z", "extra"};
  asked.clear();
  EXPECT_FALSE(fill(layout));
  EXPECT_EQ(layout.player->ar, (std::vector<std::string>{"x", "y", "z"}));
}

}  // namespace
