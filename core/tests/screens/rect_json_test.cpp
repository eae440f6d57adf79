/*
 * Checks how a rectangle of four numbers is read from JSON and written back. Reading has two
 * paths: one walks an already parsed value, the other pulls tokens straight from text through a
 * reader. The tests pin where the two agree, and where they part: over repeated keys, surplus
 * array elements and positions in errors. Writing goes through a JSON value, whose text is
 * compared whole.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "screens/rect_json.h"

namespace {

using screens::Rect;

// A bad text is recorded as a failure without stopping the test, since gtest's fatal assertions
// can't be used in a function that returns a value. The caller then goes on with a default value.
json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

// Array elements fill x, y, w, h in that order, and whatever is left out stays 0: "[0.1, 0.2]"
// sets x and y only. Object keys may come in any order but must match in case.
TEST(RectJson, ReadsBothForms) {
  struct Case {
    const char* text;
    Rect expected;
  };
  const Case cases[] = {
      {"{}", {0, 0, 0, 0}},
      {"[]", {0, 0, 0, 0}},
      {R"({"x": 1})", {1, 0, 0, 0}},
      {"[0.1, 0.2]", {0.1, 0.2, 0, 0}},
      {"[0.5, 0.5, 0.2, 0.1]", {0.5, 0.5, 0.2, 0.1}},
      {R"({"h": 4, "w": 3, "y": 2, "x": 1})", {1, 2, 3, 4}},
      {R"({"X": 0.5})", {0, 0, 0, 0}},                           // names no field
      {R"({"x": 1, "xx": null, "note": {"a": [1, {}]}})", {1, 0, 0, 0}},  // other keys skipped with their values
      {R"({"x": -2, "y": 1e-3})", {-2, 0.001, 0, 0}},           // no range check
  };
  for (const auto& c : cases) {
    const auto r = screens::rect_from_value(parse(c.text));
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
    EXPECT_EQ(*r, c.expected) << c.text;
  }
}

// The expected type in the message tells which level refused: "f64" for a single field or element,
// "struct Rect" when the whole value is neither object nor array. Texts are compared whole, so an
// error from a parsed value must carry no position.
TEST(RectJson, RefusesWithTheReaderTexts) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"[0.5, 0.5, 0.2, 0.1, 0]", "invalid length 5, expected fewer elements in array"},
      {R"({"x": "0.5"})", "invalid type: string \"0.5\", expected f64"},
      {R"({"x": null})", "invalid type: null, expected f64"},
      {R"({"w": true})", "invalid type: boolean `true`, expected f64"},
      {"[null]", "invalid type: null, expected f64"},
      {R"("0,0,1,1")", "invalid type: string \"0,0,1,1\", expected struct Rect"},
      {"null", "invalid type: null, expected struct Rect"},
      {"5", "invalid type: integer `5`, expected struct Rect"},
  };
  for (const auto& c : cases) {
    const auto r = screens::rect_from_value(parse(c.text));
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.error) << c.text;
  }
}

// The reader meets both keys in turn and can refuse the second. Parsing to a value has already
// merged them, so the rectangle code only sees x = 2.
TEST(RectJson, TextReaderRefusesDuplicatesWhileParsedValueKeepsTheLast) {
  const std::string text = R"({"x": 1, "x": 2})";
  json::Reader reader(text);
  const auto from_text = screens::read_rect(reader);
  ASSERT_FALSE(from_text.ok());
  EXPECT_EQ(from_text.error().message, "duplicate field `x`");
  EXPECT_TRUE(from_text.error().has_position());

  const auto from_value = screens::rect_from_object(parse(text));
  ASSERT_TRUE(from_value.ok());
  EXPECT_EQ(from_value->x, 2.0);

  // A key that names no field is dropped either way, however often it is given.
  json::Reader again(R"({"q": 1, "q": 2, "y": 3})");
  const auto dropped = screens::read_rect(again);
  ASSERT_TRUE(dropped.ok()) << dropped.error().text();
  EXPECT_EQ(dropped->y, 3.0);
}

TEST(RectJson, TextReaderForms) {
  json::Reader arr("[0.1, 0.2, 0.3, 0.4]");
  const auto a = screens::read_rect(arr);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, (Rect{0.1, 0.2, 0.3, 0.4}));

  // Column 22 is the fifth element, counted from 1. The reader path stops there with its own
  // message, while the value path reports "invalid length 5" for the same array.
  json::Reader five("[0.5, 0.5, 0.2, 0.1, 0]");
  const auto f = screens::read_rect(five);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().text(), "trailing characters at line 1 column 22");

  json::Reader bad("\n{\"x\": null}");
  const auto b = screens::read_rect(bad);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().message, "invalid type: null, expected f64");
  EXPECT_EQ(b.error().line, 2u);
}

// Keys come out in sorted order and whole numbers keep a decimal part, so 1 is written as 1.0.
TEST(RectJson, WritesFourKeysAndNullForNonFiniteNumbers) {
  const json::Value v = screens::rect_to_value({0.1, 0.2, std::nan(""), 1});
  EXPECT_EQ(json::to_string(v), R"({"h":1.0,"w":null,"x":0.1,"y":0.2})");
  // The round trip is one-way for such numbers: w became null, and reading refuses null where it
  // expects a number.
  const auto back = screens::rect_from_value(v);
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error().text(), "invalid type: null, expected f64");

  EXPECT_EQ(json::to_string(screens::rect_to_value({})), R"({"h":0.0,"w":0.0,"x":0.0,"y":0.0})");
  EXPECT_TRUE(screens::rect_to_value({INFINITY, 0, 0, 0}).find("x")->is_null());
}

}  // namespace
