/*
 * Checks how a whole screen layout is read from JSON and written back, including its buttons,
 * labels, player block, menu texts and cards. Fixture files or inline texts are parsed into a
 * value, a reader builds the layout, and the tests compare its fields or the exact error text. Two
 * routes are told apart: reading from a parsed value, and reading straight from text, which is
 * stricter about repeated keys. The last tests drive the element readers, which take one array
 * element per call through a shared cursor.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "json/codec.h"
#include "json/reader.h"
#include "json/writer.h"
#include "screens/elements.h"
#include "screens/layout_json.h"

namespace {

using screens::Rect;
using screens::ScreenLayout;

json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text << ": " << (v.ok() ? "" : v.error().text());
  return v.ok() ? *v : json::Value();
}

// The file is opened in binary mode so that its bytes, UTF-8 text included, arrive unchanged. A
// file that cannot be opened fails the test here and returns an empty string, which the parse
// helper then reports as well.
std::string fixture(const char* name) {
  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The layouts in these fixtures were written by JSON.stringify (make_fixtures.mjs).
TEST(LayoutJson, ReadsALayoutWrittenByJavaScript) {
  const auto layout = screens::layout_from_object(parse(fixture("layout_full.json")));
  ASSERT_TRUE(layout.ok()) << layout.error().text();
  const ScreenLayout& l = *layout;
  EXPECT_EQ(l.id, "pause");
  EXPECT_EQ(l.title, (Rect{0.1, 0.05, 0.3, 0.08}));
  EXPECT_EQ(l.title_ar, "\xD9\x85\xD8\xAA\xD9\x88\xD9\x82\xD9\x81");
  EXPECT_EQ(l.reason, (Rect{0.1, 0.14, 0, 0}));
  EXPECT_EQ(l.reason_line_h, 3.0);
  EXPECT_EQ(l.reason_en, "Press \"Start\"\tto go on");

  // Sizes are asserted before any element is used, so a wrong count ends the test instead of
  // indexing past the end.
  ASSERT_EQ(l.buttons.size(), 3u);
  EXPECT_EQ(l.buttons[0].icon, "data:image/png;base64,iVBORw0KGgo=");
  EXPECT_EQ(l.buttons[0].icon_rect, (Rect{0.8, 0.9, 0.02, 0.03}));
  EXPECT_TRUE(l.buttons[0].beside);
  // A missing icon and an empty one are different states: this button has none, while the next one
  // holds an empty string.
  EXPECT_EQ(l.buttons[1].icon, std::nullopt);
  EXPECT_EQ(l.buttons[1].text_rect, (Rect{0.9, 0.9, 0.05, 0.03}));
  EXPECT_EQ(l.buttons[2].en, "Map");  // array form
  EXPECT_EQ(l.buttons[2].icon, "");
  EXPECT_EQ(l.buttons[2].icon_rect, std::nullopt);
  EXPECT_TRUE(l.buttons[2].outline);

  ASSERT_EQ(l.labels.size(), 2u);
  EXPECT_TRUE(l.labels[0].selected);
  EXPECT_EQ(l.labels[1].rect, (Rect{0.16, 0.2, 0.05, 0.02}));
  ASSERT_TRUE(l.player.has_value());
  EXPECT_EQ(l.player->en, (std::vector<std::string>{"Lucia", "Monday 10:00"}));
  EXPECT_EQ(l.player->pitch, 0.025);

  ASSERT_EQ(l.menu.size(), 3u);
  EXPECT_EQ(l.menu[0].weight, 700u);
  EXPECT_TRUE(l.menu[0].item);
  EXPECT_TRUE(l.menu[1].private_);
  EXPECT_EQ(l.menu[2].size, 1.3);
  EXPECT_EQ(l.menu[2].icons.size(), 1u);
  EXPECT_EQ(l.menu[2].name, "Jason");

  ASSERT_EQ(l.cards.size(), 2u);
  EXPECT_TRUE(l.cards[0].twin);
  ASSERT_EQ(l.cards[0].sub.size(), 2u);
  EXPECT_EQ(l.cards[0].sub[1].ar, "\xD9\x81\xD8\xB1\xD8\xAF\xD9\x8A");
  ASSERT_EQ(l.cards[0].rows.size(), 2u);
  EXPECT_EQ(l.cards[0].rows[1].value_icons.size(), 2u);
  EXPECT_EQ(l.cards[1].border, "#ffffff");

  EXPECT_EQ(l.follow, "menu");
  EXPECT_EQ(l.content_rect, std::nullopt);
  EXPECT_EQ(l.buttons_rect, (Rect{0.7, 0.88, 0.28, 0.06}));
  EXPECT_EQ(l.keep_areas, (std::vector<std::string>{"subtitles", "help"}));
  EXPECT_FALSE(screens::layout_is_blank(l));

  // Written and read back, it is the same layout.
  const auto again = screens::layout_from_object(screens::layout_to_value(l));
  ASSERT_TRUE(again.ok()) << again.error().text();
  // Full equality can hold here because the layout came from JSON and so carries no samples; a
  // layout with samples would differ after the trip.
  EXPECT_EQ(*again, l);
}

// JSON.stringify writes NaN and infinities as null. The reader does not turn that into 0 but
// refuses the whole layout, so one bad number in any required place costs the complete screen.
TEST(LayoutJson, NumbersThatJavaScriptTurnedIntoNullFail) {
  const auto nan = screens::layout_from_object(parse(fixture("layout_nan.json")));
  ASSERT_FALSE(nan.ok());
  EXPECT_EQ(nan.error().text(), "invalid type: null, expected f64");
  // The error arises while walking an already parsed value, where places in the text are no longer
  // known.
  EXPECT_FALSE(nan.error().has_position());

  const auto inf = screens::layout_from_object(parse(fixture("layout_infinite.json")));
  ASSERT_FALSE(inf.ok());
  EXPECT_EQ(inf.error().text(), "invalid type: null, expected f64");
}

TEST(LayoutJson, DefaultsAndArrayForm) {
  const auto empty = screens::layout_from_object(parse("{}"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, ScreenLayout{});
  EXPECT_TRUE(screens::layout_is_blank(*empty));
  EXPECT_EQ(*screens::layout_from_array(parse("[]")), ScreenLayout{});

  // A single element sets the id and leaves the other 17 fields at their defaults.
  const auto one = screens::layout_from_array(parse(R"(["pause"])"));
  ASSERT_TRUE(one.ok());
  ScreenLayout expected;
  expected.id = "pause";
  EXPECT_EQ(*one, expected);

  // One element for each of the 18 fields, with nested records in either form. Place 5, counted
  // from 0, is the reason and may be null; place 11 is the player, whose own array fills en and
  // ar; place 15 is content_rect, given as an object with just its width, so its other numbers
  // stay 0.
  const char* full18 = R"(["p", [0.1, 0.1, 0.2, 0.1], "#fff", "T", "t", null, 0.02, "R", [{}], [0, 0, 1, 0.1],
      [["L"]], [["a"], ["b"]], [{"en": "m"}], [[]], "menu", {"w": 1}, null, ["subtitles"]])";
  const auto full = screens::layout_from_array(parse(full18));
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(full->title_color, "#fff");
  EXPECT_EQ(full->reason, std::nullopt);
  EXPECT_EQ(full->buttons.size(), 1u);
  EXPECT_EQ(full->labels.at(0).en, "L");
  EXPECT_EQ(full->player->ar, std::vector<std::string>{"b"});
  EXPECT_EQ(full->menu.at(0).en, "m");
  EXPECT_EQ(full->cards.size(), 1u);
  EXPECT_EQ(full->content_rect, (Rect{0, 0, 1, 0}));
  EXPECT_EQ(full->keep_areas, std::vector<std::string>{"subtitles"});

  json::Value v19 = parse(full18);
  // The surplus element is a null, which shows that length is what counts and that an empty value
  // at the end is not forgiven.
  v19.push_back(json::Value());
  const auto too_long = screens::layout_from_array(v19);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().text(), "invalid length 19, expected fewer elements in array");

  // One element too many for each nested record: a button has 9 fields, a label 6 and a player
  // block 5.
  EXPECT_EQ(screens::button_from_array(parse("[\"\",\"\",null,null,[],[],\"\",false,false,0]")).error().text(),
            "invalid length 10, expected fewer elements in array");
  EXPECT_EQ(screens::label_from_array(parse("[\"\",\"\",[],\"\",\"\",false,0]")).error().text(),
            "invalid length 7, expected fewer elements in array");
  EXPECT_EQ(screens::player_from_array(parse("[[],[],[],0,0,0]")).error().text(),
            "invalid length 6, expected fewer elements in array");
}

TEST(LayoutJson, FieldKinds) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: reads
  };
  // Null is accepted only where a field is optional. The reason, the player and a button's icon
  // may be null, but title, a button's text_rect, strings, numbers and lists may not. Keys are
  // compared exactly, so "Title_en", "titl" and "title_en " with a trailing space are unknown and
  // their values are skipped, even ones that would be the wrong type for the real field.
  const Case cases[] = {
      {R"({"title": null})", "invalid type: null, expected struct Rect"},
      {R"({"reason": null})", nullptr},
      {R"({"reason": [0.1, 0.2]})", nullptr},
      {R"({"reason": "top"})", "invalid type: string \"top\", expected struct Rect"},
      {R"({"reason_line_h": 3})", nullptr},
      {R"({"reason_line_h": "3"})", "invalid type: string \"3\", expected f64"},
      {R"({"reason_line_h": null})", "invalid type: null, expected f64"},
      {R"({"title_en": null})", "invalid type: null, expected a string"},
      {R"({"Title_en": null, "TITLE": 1, "x": [1], "titl": {}, "title_en ": 0})", nullptr},
      {R"({"buttons": null})", "invalid type: null, expected a sequence"},
      {R"({"buttons": [null]})", "invalid type: null, expected struct Button"},
      {R"({"buttons": [{}]})", nullptr},
      {R"({"buttons": [{"icon": null}, {"icon": ""}]})", nullptr},
      {R"({"buttons": [{"icon": 1}]})", "invalid type: integer `1`, expected a string"},
      {R"({"buttons": [{"text_rect": null}]})", "invalid type: null, expected struct Rect"},
      {R"({"labels": [true]})", "invalid type: boolean `true`, expected struct Label"},
      {R"({"labels": [{"selected": 0}]})", "invalid type: integer `0`, expected a boolean"},
      {R"({"player": null})", nullptr},
      {R"({"player": "Lucia"})", "invalid type: string \"Lucia\", expected struct PlayerInfo"},
      {R"({"player": {"en": "Lucia"}})", "invalid type: string \"Lucia\", expected a sequence"},
      {R"({"player": {"en": ["a", 1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"player": {"rect": null}})", "invalid type: null, expected struct Rect"},
      {R"({"menu": [{"lines": 3.0}]})", "invalid type: floating point `3.0`, expected u32"},
      {R"({"cards": ["x"]})", "invalid type: string \"x\", expected struct Card"},
      {R"({"keep_areas": [null]})", "invalid type: null, expected a string"},
      {R"({"follow": false})", "invalid type: boolean `false`, expected a string"},
      {R"({"content_rect": 0})", "invalid type: integer `0`, expected struct Rect"},
  };
  for (const auto& c : cases) {
    const auto r = screens::layout_from_object(parse(c.text));
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().text(), c.error) << c.text;
    } else {
      EXPECT_TRUE(r.ok()) << c.text << ": " << r.error().text();
    }
  }

  // Beyond reading without an error, the values must be right: an array of two numbers leaves
  // width and height at 0, and the integer 3 is stored as 3.0.
  const auto reason = screens::layout_from_object(parse(R"({"reason": [0.1, 0.2], "reason_line_h": 3})"));
  EXPECT_EQ(reason->reason, (Rect{0.1, 0.2, 0, 0}));
  EXPECT_EQ(reason->reason_line_h, 3.0);
  const auto icons = screens::layout_from_object(parse(R"({"buttons": [{"icon": null}, {"icon": ""}]})"));
  // Null gives no icon at all, while an empty string is kept as an icon that is present but empty.
  // Merging the two would change what is written back.
  EXPECT_EQ(icons->buttons.at(0).icon, std::nullopt);
  EXPECT_EQ(icons->buttons.at(1).icon, std::string());
  const auto skipped = screens::layout_from_object(parse(R"({"Title_en": "x", "x": [1]})"));
  // Skipped keys leave no trace: the layout equals a default one.
  EXPECT_EQ(*skipped, ScreenLayout{});

  const auto two = screens::player_info_from_value(parse(R"({"en": ["a", "b"]})"));
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->en.size(), 2u);
}

TEST(LayoutJson, WrittenKeysAndForms) {
  // One default button and one label are enough to count the keys of nested records, and the two
  // samples are filled so that their absence from the output proves something.
  ScreenLayout l;
  l.buttons.emplace_back();
  l.labels.emplace_back().sample.assign(144, 1);
  l.content_sample.assign(2048, 3);
  const json::Value v = screens::layout_to_value(l);
  EXPECT_EQ(v.size(), 18u);
  // An optional field without a value is written as null and not left out, so the key count stays
  // at 18 whatever the layout holds. find must return an entry first, since a missing key would
  // give a null pointer.
  for (const char* key : {"reason", "buttons_row", "player", "content_rect", "buttons_rect"}) {
    ASSERT_NE(v.find(key), nullptr) << key;
    EXPECT_TRUE(v.find(key)->is_null()) << key;
  }
  EXPECT_EQ(v["menu"], json::Value::array());
  EXPECT_EQ(v["keep_areas"], json::Value::array());
  EXPECT_EQ(v["buttons"][0].size(), 9u);
  EXPECT_TRUE(v["buttons"][0]["icon"].is_null());
  EXPECT_TRUE(v["buttons"][0]["icon_rect"].is_null());
  EXPECT_EQ(v["labels"][0].size(), 6u);
  EXPECT_EQ(v["labels"][0].find("sample"), nullptr);
  EXPECT_EQ(v.find("content_sample"), nullptr);

  // Once present, even a player block with nothing filled in is written as an object with its 5
  // keys instead of null.
  l.player.emplace();
  EXPECT_EQ(screens::layout_to_value(l)["player"].size(), 5u);

  // Printed, a written layout lists its keys alphabetically.
  const std::string text = json::to_string(screens::layout_to_value(ScreenLayout{}));
  // The default layout shows the difference between the two kinds of rectangle: title is required
  // and appears as four zeros, while the optional ones appear as null. Floating-point zeros keep
  // their decimal point.
  EXPECT_EQ(text,
            R"({"buttons":[],"buttons_rect":null,"buttons_row":null,"cards":[],"content_rect":null,"follow":"",)"
            R"("id":"","keep_areas":[],"labels":[],"menu":[],"player":null,"reason":null,"reason_en":"",)"
            R"("reason_line_h":0.0,"title":{"h":0.0,"w":0.0,"x":0.0,"y":0.0},"title_ar":"","title_color":"",)"
            R"("title_en":""})");

  // Samples do not survive the JSON form.
  const auto back = screens::layout_from_object(screens::layout_to_value(l));
  // The written nulls are accepted on the way back, so a layout with unset optional fields stays
  // readable even though its samples are gone.
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(back->content_sample.empty());
  EXPECT_TRUE(back->labels.at(0).sample.empty());
}

// A parsed value holds one entry per key, so by the time the layout reader sees it the first "id"
// has been replaced by "b". Reading directly from text meets both keys and can refuse the second.
// Moving a caller from one route to the other therefore changes which inputs are accepted.
TEST(LayoutJson, DuplicatesFailInTextButTheLastWinsInAValue) {
  const std::string text = R"({"id": "a", "menu": [], "id": "b"})";
  const auto from_value = screens::layout_from_object(parse(text));
  ASSERT_TRUE(from_value.ok());
  EXPECT_EQ(from_value->id, "b");

  const auto from_text = json::from_text<ScreenLayout>(text);
  ASSERT_FALSE(from_text.ok());
  EXPECT_EQ(from_text.error().message, "duplicate field `id`");

  // The check reaches into nested records as well: the repeated x sits in a rectangle inside a
  // menu text. Through a parsed value the same repetition is accepted and gives the later number,
  // 2.
  const auto nested = json::from_text<ScreenLayout>(R"({"menu": [{"en": "a", "rect": {"x": 1, "x": 2}}]})");
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error().message, "duplicate field `x`");
  EXPECT_EQ(screens::layout_from_object(parse(R"({"menu": [{"rect": {"x": 1, "x": 2}}]})"))->menu.at(0).rect.x, 2.0);
}

// Each reader takes the element at the cursor and moves on, so the calls must follow the order of
// the array. The result has two layers: the outer one carries an error, the inner optional tells
// whether there was an element at all.
TEST(ElementReaders, TakeOneElementAtATime) {
  const json::Value v = parse(R"(["t", ["a", "b"], null, [0.5], [{}], [[]], true, 7, 4294967295, 1.5])");
  screens::ElementCursor c(v.arr());
  EXPECT_EQ(*screens::next_text(c), std::optional<std::string>("t"));
  EXPECT_EQ(screens::next_text_list(c)->value(), (std::vector<std::string>{"a", "b"}));
  // An optional rectangle adds a third layer. A null element is present but holds no rectangle,
  // which must stay distinct from the end of the array, where the outer optional itself is empty.
  EXPECT_EQ(*screens::next_optional_rect(c), std::optional<std::optional<Rect>>(std::optional<Rect>()));
  EXPECT_EQ(screens::next_optional_rect(c)->value(), (Rect{0.5, 0, 0, 0}));
  EXPECT_EQ(screens::next_card_lines(c)->value().size(), 1u);
  EXPECT_EQ(screens::next_card_rows(c)->value().size(), 1u);
  EXPECT_EQ(screens::next_bool(c)->value(), true);
  // The integer 7 is accepted as a floating-point number. The opposite direction, a floating-point
  // number for a u32, is refused.
  EXPECT_EQ(screens::next_number(c)->value(), 7.0);
  EXPECT_EQ(screens::next_u32(c)->value(), 4294967295u);
  EXPECT_EQ(screens::next_number(c)->value(), 1.5);
  // The end of the array: nothing, and no error.
  const auto end = screens::next_text(c);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
  // Ten elements were taken. The call at the end of the array found nothing and did not raise the
  // count.
  EXPECT_EQ(c.taken(), 10u);
}

// A refused element is used up like an accepted one: each call below reports on the next element,
// with no step in between to skip the bad one.
TEST(ElementReaders, Refusals) {
  const json::Value v = parse(R"([null, 1, "x", {}, null, 1.0, -1, 4294967296, "1", [1]])");
  screens::ElementCursor c(v.arr());
  EXPECT_EQ(screens::next_text(c).error().text(), "invalid type: null, expected a string");
  EXPECT_EQ(screens::next_bool(c).error().text(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(screens::next_optional_rect(c).error().text(), "invalid type: string \"x\", expected struct Rect");
  EXPECT_EQ(screens::next_card_lines(c).error().text(), "invalid type: map, expected a sequence");
  EXPECT_EQ(screens::next_number(c).error().text(), "invalid type: null, expected f64");
  EXPECT_EQ(screens::next_u32(c).error().text(), "invalid type: floating point `1.0`, expected u32");
  EXPECT_EQ(screens::next_u32(c).error().text(), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(screens::next_u32(c).error().text(), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(screens::next_text_list(c).error().text(), "invalid type: string \"1\", expected a sequence");
  // The outer array is fine here, so the error comes from its element 1, which is not a row.
  EXPECT_EQ(screens::next_card_rows(c).error().text(), "invalid type: integer `1`, expected struct CardRow");
}

}  // namespace
