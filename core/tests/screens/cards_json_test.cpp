/*
 * Checks how cards, their lines and rows, and menu texts are read from JSON values and written
 * back. Text goes through the parse helper into a json::Value, which a reader for the object form,
 * the array form or either one turns into a record or an error whose exact wording is compared.
 * The writers are checked by key count, by printed text and by feeding their output back to the
 * object readers. Field order matters throughout, because a field's place in the array form and
 * the index its key matcher returns are the same number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "screens/cards_json.h"

namespace {

using screens::Card;
using screens::CardLine;
using screens::CardRow;
using screens::MenuText;

// Malformed text marks the test as failed but does not stop it: the caller receives a default
// json::Value, so the checks that follow run against that instead of dereferencing a failed
// result.
json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

// Both empty forms are legal for the four records, so no field is mandatory. The from_value
// readers choose the form by the kind of value they are given.
TEST(CardsJson, EmptyObjectAndEmptyArrayGiveTheDefaults) {
  for (const char* text : {"{}", "[]"}) {
    const json::Value v = parse(text);
    auto card = screens::card_from_value(v);
    auto line = screens::card_line_from_value(v);
    auto row = screens::card_row_from_value(v);
    auto menu = screens::menu_text_from_value(v);
    ASSERT_TRUE(card.ok() && line.ok() && row.ok() && menu.ok()) << text;
    EXPECT_EQ(*card, Card{});
    EXPECT_EQ(*line, CardLine{});
    EXPECT_EQ(*row, CardRow{});
    EXPECT_EQ(*menu, MenuText{});
  }
}

// In the array form the position alone decides the field, and this text fills all 21 places.
// Counting from 0, place 7 is title_fixed, 12 is twin, 13 is twin_right and 20 is rows_h, so
// inserting or reordering a field shifts the ones behind it and breaks arrays already written.
TEST(CardsJson, CardArrayForm) {
  const char* full = R"([[0.1, 0.2, 0.3, 0.4], "#000000", "#ff0000", 0.004, "data:image/png;base64,AA==",
      "Vice Beach", "Vice Beach", true, 0.03, "Sunny.", "X", 0.02, true, 0.58, "transparent", "Mission", "M",
      0.02, [{"en": "a"}], [["REWARD", "", "$5"]], 0.018])";
  const auto card = screens::card_from_array(parse(full));
  ASSERT_TRUE(card.ok()) << card.error().text();
  EXPECT_EQ(card->rect, (screens::Rect{0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(card->pic, "data:image/png;base64,AA==");
  EXPECT_TRUE(card->title_fixed);
  EXPECT_TRUE(card->twin);
  EXPECT_EQ(card->twin_right, 0.58);
  EXPECT_EQ(card->head_ar, "M");
  // The size is asserted, not just expected, because the next line indexes the vector and must not
  // run when it is empty.
  ASSERT_EQ(card->sub.size(), 1u);
  EXPECT_EQ(card->sub[0].en, "a");
  ASSERT_EQ(card->rows.size(), 1u);
  EXPECT_EQ(card->rows[0].value_en, "$5");
  EXPECT_EQ(card->rows_h, 0.018);

  // One element more than there are fields is refused, not ignored. The message reports the real
  // length: 21 fields plus the pushed 0.5 gives 22.
  json::Value longer = parse(full);
  longer.push_back(0.5);
  const auto too_long = screens::card_from_array(longer);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().text(), "invalid length 22, expected fewer elements in array");

  // A short array is accepted and the fields it does not reach keep their defaults. The same holds
  // one level down, where [0.1] sets x of the rectangle and leaves y, w and h alone.
  const auto short_one = screens::card_from_array(parse(R"([[0.1], "#111111", "#222222"])"));
  ASSERT_TRUE(short_one.ok());
  Card expected;
  expected.rect.x = 0.1;
  expected.bg = "#111111";
  expected.border = "#222222";
  EXPECT_EQ(*short_one, expected);
}

// Each text holds one element more than its record has fields: 5 + 1 for a line, 6 + 1 for a row
// and 23 + 1 for a menu text. A new field in a record needs another element here and a higher
// length in the message.
TEST(CardsJson, TooLongArraysOfEveryRecord) {
  struct Case {
    const char* text;
    // The readers return different result types, so each is wrapped in a lambda that keeps the
    // error and reduces success to true. The lambdas capture nothing, which is what lets them
    // convert to this plain function pointer.
    json::Result<bool> (*read)(const json::Value&);
    const char* error;
  };
  const Case cases[] = {
      {R"(["", "", "", 0, false, 1])",
       [](const json::Value& v) -> json::Result<bool> {
         auto r = screens::card_line_from_array(v);
         if (!r) return r.error();
         return true;
       },
       "invalid length 6, expected fewer elements in array"},
      {R"(["", "", "", "", "", [], 1])",
       [](const json::Value& v) -> json::Result<bool> {
         auto r = screens::card_row_from_array(v);
         if (!r) return r.error();
         return true;
       },
       "invalid length 7, expected fewer elements in array"},
      {R"(["", "", [], "", "", 0, false, false, 0, false, 0, "", "", 0, 0, false, "", "", false, false, [], "", "",
          null])",
       [](const json::Value& v) -> json::Result<bool> {
         auto r = screens::menu_text_from_array(v);
         if (!r) return r.error();
         return true;
       },
       "invalid length 24, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    const auto r = c.read(parse(c.text));
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(CardsJson, FieldKinds) {
  struct Case {
    const char* record;  // "card" or "menu"
    const char* text;
    const char* error;   // nullptr: reads
  };
  // Two wordings are kept apart. "invalid type" means the wrong kind of JSON value, while "invalid
  // value" means an integer outside the range of u32, such as -1 or 4294967296, which is one above
  // the largest u32. A number written with a fraction or an exponent counts as floating point even
  // when it is whole, so 7e2 is reported as `700.0` and refused for weight.
  const Case cases[] = {
      {"card", R"({"title_fixed": 1})", "invalid type: integer `1`, expected a boolean"},
      {"card", R"({"border_h": 2})", nullptr},
      {"card", R"({"title_en": null})", "invalid type: null, expected a string"},
      {"card", R"({"rect": "0,0,1,1"})", "invalid type: string \"0,0,1,1\", expected struct Rect"},
      {"card", R"({"rect": null})", "invalid type: null, expected struct Rect"},
      {"card", R"({"sub": null})", "invalid type: null, expected a sequence"},
      {"card", R"({"sub": {}})", "invalid type: map, expected a sequence"},
      {"card", R"({"sub": [null]})", "invalid type: null, expected struct CardLine"},
      {"card", R"({"sub": [{}, {"caps": "yes"}]})", "invalid type: string \"yes\", expected a boolean"},
      {"card", R"({"rows": [1]})", "invalid type: integer `1`, expected struct CardRow"},
      {"card", R"({"rows": [{"value_icons": ["x", 1]}]})", "invalid type: integer `1`, expected a string"},
      {"card", R"({"rows": [{"value_icons": "x"}]})", "invalid type: string \"x\", expected a sequence"},
      {"menu", R"({"weight": 700})", nullptr},
      {"menu", R"({"weight": 700.0})", "invalid type: floating point `700.0`, expected u32"},
      {"menu", R"({"weight": 7e2})", "invalid type: floating point `700.0`, expected u32"},
      {"menu", R"({"weight": -1})", "invalid value: integer `-1`, expected u32"},
      {"menu", R"({"weight": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {"menu", R"({"lines": null})", "invalid type: null, expected u32"},
      {"menu", R"({"lines": 4294967295})", nullptr},
      {"menu", R"({"missed": "1"})", "invalid type: string \"1\", expected u32"},
      {"menu", R"({"line_h": null})", "invalid type: null, expected f64"},
      {"menu", R"({"private": null})", "invalid type: null, expected a boolean"},
      {"menu", R"({"icons": []})", nullptr},
      {"menu", R"({"icons": [null]})", "invalid type: null, expected a string"},
      {"menu", R"({"name": ["a"]})", "invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    const json::Value v = parse(c.text);
    // This points into card or menu below, so both results are declared outside the branches and
    // live until the checks at the end of the iteration.
    const json::Error* error = nullptr;
    json::Result<Card> card = Card{};
    json::Result<MenuText> menu = MenuText{};
    if (std::string(c.record) == "card") {
      card = screens::card_from_object(v);
      if (!card) error = &card.error();
    } else {
      menu = screens::menu_text_from_object(v);
      if (!menu) error = &menu.error();
    }
    if (c.error) {
      ASSERT_NE(error, nullptr) << c.text;
      EXPECT_EQ(error->text(), c.error) << c.text;
    } else {
      // The streamed part is evaluated only when the expectation fails, and then error is not
      // null, so error->text() is not reached for a case that reads as it should.
      EXPECT_EQ(error, nullptr) << c.text << ": " << error->text();
    }
  }

  // The table shows only that these texts read; here the stored values are compared. An integer is
  // accepted for a floating-point field, so 2 becomes 2.0, and the largest u32 arrives without
  // wrapping.
  EXPECT_EQ(screens::card_from_object(parse(R"({"border_h": 2})"))->border_h, 2.0);
  EXPECT_EQ(screens::menu_text_from_object(parse(R"({"weight": 700})"))->weight, 700u);
  EXPECT_EQ(screens::menu_text_from_object(parse(R"({"lines": 4294967295})"))->lines, 4294967295u);
}

TEST(CardsJson, SubListsAndNestedForms) {
  // Elements of one list may mix both forms. ["Solo", "S"] fills en and ar by position, while []
  // and {} each add a default line, so the list has four entries and empty ones are not dropped.
  const auto card = screens::card_from_object(parse(R"({
      "sub": [{"en": "2 players"}, ["Solo", "S"], [], {}],
      "rows": [],
      "rect": [0.1, 0.2, 0.3, 0.4]})"));
  ASSERT_TRUE(card.ok()) << card.error().text();
  ASSERT_EQ(card->sub.size(), 4u);
  EXPECT_EQ(card->sub[0].en, "2 players");
  EXPECT_EQ(card->sub[1], (CardLine{"Solo", "S", "", 0.0, false}));
  EXPECT_EQ(card->sub[2], CardLine{});
  EXPECT_EQ(card->sub[3], CardLine{});
  EXPECT_TRUE(card->rows.empty());
  EXPECT_EQ(card->rect, (screens::Rect{0.1, 0.2, 0.3, 0.4}));

  const auto lines = screens::card_lines_from_array(parse(R"([{"h": 1}, ["a", "b", "c", 0.5, true]])"));
  ASSERT_TRUE(lines.ok());
  EXPECT_EQ(lines->at(1), (CardLine{"a", "b", "c", 0.5, true}));
  EXPECT_TRUE(screens::cards_from_array(parse("[]"))->empty());
  // An empty object stands for a default record, but not for an empty list: the list readers
  // insist on a sequence.
  EXPECT_EQ(screens::menu_texts_from_array(parse("{}")).error().text(), "invalid type: map, expected a sequence");
  // The error of a bad element is handed up unchanged, without the index at which it occurred.
  EXPECT_EQ(screens::card_rows_from_array(parse(R"([{}, "x"])")).error().text(),
            "invalid type: string \"x\", expected struct CardRow");
}

// Unknown keys are passed over whatever their value, nested arrays and objects included. Keys are
// case-sensitive: "EN": 5 would be a type error if it were taken for en. "sample" is a member of
// the record but not a key of its JSON form, so the numbers given for it are skipped too.
TEST(CardsJson, WorkingKeysOfPageScriptsAreSkipped) {
  const auto plain = screens::menu_text_from_object(parse(R"({"en": "Play", "item": true})"));
  const auto extra = screens::menu_text_from_object(parse(R"({"en": "Play", "item": true, "mid": 0.31,
      "chapter": {"n": [1, [2, [3, null]]]}, "EN": 5, "sample": [1, 2], "signature": "x"})"));
  ASSERT_TRUE(plain.ok() && extra.ok());
  EXPECT_EQ(*plain, *extra);
  EXPECT_TRUE(extra->sample.empty());
}

TEST(CardsJson, WrittenKeyCountsAndForms) {
  MenuText m;
  // A filled sample makes the next checks meaningful: it must leave no trace among the 23 written
  // keys.
  m.sample.assign(144, 7);
  const json::Value mv = screens::menu_text_to_value(m);
  EXPECT_EQ(mv.size(), 23u);
  EXPECT_EQ(mv.find("sample"), nullptr);
  // The C++ member is private_, since private is a reserved word, while the JSON key has no
  // underscore.
  EXPECT_EQ(mv["private"], json::Value(false));
  EXPECT_EQ(mv["icons"], json::Value::array());
  EXPECT_EQ(mv["name"], json::Value(""));
  // The number kind is part of the format: the u32 reader refuses floating-point numbers, so
  // weight has to be written as an integer to be readable again.
  EXPECT_TRUE(mv["line_h"].is_f64());
  EXPECT_TRUE(mv["weight"].is_u64());

  // A default card still writes all its keys, 21 of them, the same number as places in its array
  // form. Nothing is left out for being empty.
  const json::Value cv = screens::card_to_value(Card{});
  EXPECT_EQ(cv.size(), 21u);
  EXPECT_EQ(cv["sub"], json::Value::array());
  EXPECT_EQ(cv["rect"].size(), 4u);
  EXPECT_EQ(screens::card_line_to_value(CardLine{}).size(), 5u);
  EXPECT_EQ(screens::card_row_to_value(CardRow{}).size(), 6u);

  // A written float stays a floating-point number, and keys print sorted.
  EXPECT_EQ(json::to_string(screens::card_line_to_value(CardLine{"a", "b", "", 0.0, true})),
            R"({"ar":"b","caps":true,"en":"a","h":0.0,"icon":""})");
  EXPECT_EQ(json::to_string(screens::card_row_to_value(CardRow{"L", "", "1", "", "#00ff00", {"p"}})),
            R"({"ar":"","en":"L","value_ar":"","value_en":"1","value_fg":"#00ff00","value_icons":["p"]})");
}

// Reading back what was written must give an equal record, apart from the sample of a menu text
// and from numbers that JSON cannot express.
TEST(CardsJson, RoundTripThroughTheObjectForm) {
  Card card;
  card.rect = {0.6, 0.3, 0.3, 0.2};
  card.bg = "linear-gradient(#000, #222)";
  card.title_en = "Vice \"Beach\"\n";
  card.title_fixed = true;
  card.twin_right = 0.58;
  card.sub = {{"a", "b", "c", 0.5, true}, {}};
  card.rows = {{"R", "r", "$1", "$1", "#00ff00", {"p1", "p2"}}};
  card.rows_h = 30;
  const auto card_back = screens::card_from_object(screens::card_to_value(card));
  ASSERT_TRUE(card_back.ok()) << card_back.error().text();
  EXPECT_EQ(*card_back, card);

  MenuText m;
  m.en = "Why?";
  // The literal is split before the 1 because a hex escape takes in every hex digit that follows;
  // joined, \xA6 and 1 would be read as one oversized escape.
  m.ar = "\xD9\x84\xD9\x85\xD8\xA7\xD8\xB0\xD8\xA7 \xE2\x9F\xA6" "1\xE2\x9F\xA7";
  m.rect = {0.1, 0.4, 0.3, 0.05};
  m.lines = 4294967295u;
  m.weight = 800;
  m.private_ = true;
  m.icons = {"data:image/png;base64,AA=="};
  m.name_fg = "#ffcc00";
  m.sample.assign(144, 9);
  const auto menu_back = screens::menu_text_from_object(screens::menu_text_to_value(m));
  ASSERT_TRUE(menu_back.ok()) << menu_back.error().text();
  EXPECT_TRUE(menu_back->sample.empty());
  // The expected value is the original with its sample cleared, since that is the one member the
  // written form loses.
  MenuText without_sample = m;
  without_sample.sample.clear();
  EXPECT_EQ(*menu_back, without_sample);
  EXPECT_NE(*menu_back, m);  // the sample takes part in equality

  // NaN has no JSON notation, so it is written as null, and the reader refuses null for a number.
  // Such a record can therefore be written but not read back, and the failure appears at reading
  // time.
  m.size = std::nan("");
  const auto nan_back = screens::menu_text_from_object(screens::menu_text_to_value(m));
  ASSERT_FALSE(nan_back.ok());
  EXPECT_EQ(nan_back.error().text(), "invalid type: null, expected f64");
}

// The returned index is the field's place in the array form, counted from 0: rows_h is 20, the
// last of 21, and name_fg is 22, the last of 23. A key matches in full or not at all, so a capital
// letter, a trailing space or an empty key gives nullopt.
TEST(CardsJson, KeyMatchers) {
  EXPECT_EQ(screens::match_card_field("rect"), 0u);
  EXPECT_EQ(screens::match_card_field("title_fixed"), 7u);
  EXPECT_EQ(screens::match_card_field("rows_h"), 20u);
  EXPECT_EQ(screens::match_card_field("Rect"), std::nullopt);
  EXPECT_EQ(screens::match_card_field("rows_h "), std::nullopt);
  EXPECT_EQ(screens::match_card_field(""), std::nullopt);
  EXPECT_EQ(screens::match_menu_text_field("en"), 0u);
  EXPECT_EQ(screens::match_menu_text_field("private"), 19u);
  EXPECT_EQ(screens::match_menu_text_field("name_fg"), 22u);
  EXPECT_EQ(screens::match_menu_text_field("sample"), std::nullopt);
  EXPECT_EQ(screens::match_menu_text_field("private_"), std::nullopt);
}

}  // namespace
