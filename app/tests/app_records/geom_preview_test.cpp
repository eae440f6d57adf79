/*
 * Checks two small value types of the overlay and the preview. Overlay geometry is compared as
 * exact JSON text and by equality, which decides whether a change is sent. A preview area is read
 * from JSON with exact error texts, then scaled from page units into a pixel crop of a picture.
 * The crop is rounded, clamped to the picture and refused when too little of it is left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app_records/overlay_geom.h"
#include "app_records/preview_area.h"
#include "json/reader.h"

namespace {

TEST(OverlayGeom, TextAndChange) {
  EXPECT_EQ(overlay::geom_to_json({"above", 1080, 1920, -12, -40}),
            R"({"placement":"above","client_h":1080,"client_w":1920,"win_x":-12,"win_y":-40})");
  EXPECT_EQ(overlay::geom_to_json({"ph\"one", 0, 0, 0, 2147483647}),
            R"({"placement":"ph\"one","client_h":0,"client_w":0,"win_x":0,"win_y":2147483647})");

  // The sender's "only on change": any of the five fields, the placement byte for byte.
  const overlay::OverlayGeom base{"above", 1080, 1920, 10, 20};
  EXPECT_EQ(base, (overlay::OverlayGeom{"above", 1080, 1920, 10, 20}));
  // Each entry differs from the base in a single field, so a comparison that forgot one would fail
  // here. Case and a trailing space in the placement count as changes.
  const overlay::OverlayGeom changed[] = {
      {"Above", 1080, 1920, 10, 20}, {"above ", 1080, 1920, 10, 20}, {"below", 1080, 1920, 10, 20},
      {"above", 1081, 1920, 10, 20}, {"above", 1080, 1919, 10, 20},  {"above", 1080, 1920, -10, 20},
      {"above", 1080, 1920, 10, 21},
  };
  for (const auto& g : changed) EXPECT_NE(base, g) << overlay::geom_to_json(g);
}

// A value-returning function cannot use ASSERT, so bad text is reported as a failure and a null
// value is handed on.
json::Value parse(const char* text) {
  auto v = json::from_text<json::Value>(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

TEST(PreviewArea, Reader) {
  struct Case {
    const char* json;
    std::string error;  // "" when it reads
  };
  // Fields are reported missing in the order x, y, w, h, page_w, whatever order the object uses:
  // with only page_w and h given, the error names x. Integers are accepted as doubles, up to the
  // largest unsigned 64-bit value. Arrays must hold exactly five elements, and too short and too
  // long give different texts.
  const Case cases[] = {
      {R"({"x":1,"y":2.5,"w":3,"h":4,"page_w":0})", ""},
      {R"({"x":0,"y":0,"w":0,"h":0,"page_w":0,"extra":"x"})", ""},
      {R"({"x":-1,"y":1e300,"w":18446744073709551615,"h":4,"page_w":5})", ""},
      {"[1,2,3,4,5]", ""},
      {"{}", "missing field `x`"},
      {R"({"x":1})", "missing field `y`"},
      {R"({"x":1,"y":1})", "missing field `w`"},
      {R"({"x":1,"y":1,"w":1})", "missing field `h`"},
      {R"({"x":1,"y":1,"w":1,"h":1})", "missing field `page_w`"},
      {R"({"page_w":1,"h":1})", "missing field `x`"},
      {R"({"x":"1","y":1,"w":1,"h":1,"page_w":1})", R"(invalid type: string "1", expected f64)"},
      {R"({"x":1,"y":null,"w":1,"h":1,"page_w":1})", "invalid type: null, expected f64"},
      {"[1,2,3]", "invalid length 3, expected struct Area with 5 elements"},
      {"[]", "invalid length 0, expected struct Area with 5 elements"},
      {"[1,2,3,4,5,6]", "invalid length 6, expected fewer elements in array"},
      {"[1,true,3,4,5]", "invalid type: boolean `true`, expected f64"},
      {"null", "invalid type: null, expected struct Area"},
      {"7", "invalid type: integer `7`, expected struct Area"},
  };
  for (const Case& c : cases) {
    auto r = preview_shot::read_area(parse(c.json));
    EXPECT_EQ(r.ok(), c.error.empty()) << c.json;
    if (!r) {
      EXPECT_EQ(r.error().text(), c.error) << c.json;
    }
  }
  // Distinct numbers show that array positions map to the fields in order.
  EXPECT_EQ(*preview_shot::read_area(parse("[1,2,3,4,5]")), (preview_shot::Area{1, 2, 3, 4, 5}));
}

TEST(PreviewArea, Crop) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    preview_shot::Area area;
    std::uint32_t W, H;
    bool ok;
    preview_shot::Crop crop = {};
  };
  // The scale is picture width over page width, with the page width raised to at least 1, and it
  // serves both axes: 1600 / 800 = 2 turns {100, 50, 400, 225} into {200, 100, 800, 450}. In the
  // halves case 0.25 becomes 0.5 and then 1, and 4.25 becomes 8.5 and then 9; rounding to even
  // would give 0 and 8. The 8-pixel minimum applies after rounding and cutting: starting at 1592
  // of 1600 leaves 8 and passes, starting at 1593 leaves 7 and is refused.
  const Case cases[] = {
      {"page of 800 units in a picture of 1600 pixels", {100, 50, 400, 225, 800}, 1600, 900, true, {200, 100, 800, 450}},
      {"halves away from zero", {0.25, 0.75, 4.25, 4.25, 800}, 1600, 900, true, {1, 2, 9, 9}},
      {"page_w 0 counts as 1", {0.001, 0.002, 0.01, 0.01, 0}, 1000, 1000, true, {1, 2, 10, 10}},
      {"page_w below 1 counts as 1", {0, 0, 0.01, 0.01, 0.5}, 1000, 1000, true, {0, 0, 10, 10}},
      {"starts beyond the right edge", {1700, 0, 100, 100, 1600}, 1600, 900, false},
      {"starts on the right edge", {1600, 0, 100, 100, 1600}, 1600, 900, false},
      {"starts beyond the bottom", {0, 950, 100, 100, 1600}, 1600, 900, false},
      {"cut at the right edge", {1500, 0, 400, 100, 1600}, 1600, 900, true, {1500, 0, 100, 100}},
      {"cut at the bottom", {0, 800, 100, 400, 1600}, 1600, 900, true, {0, 800, 100, 100}},
      {"negative x and y clamp to 0, width not extended", {-50, -20, 100, 100, 1600}, 1600, 900, true,
       {0, 0, 100, 100}},
      {"negative width", {0, 0, -100, 100, 1600}, 1600, 900, false},
      {"8 x 8 pixels", {0, 0, 8, 8, 1600}, 1600, 900, true, {0, 0, 8, 8}},
      {"7 pixels wide", {0, 0, 7, 8, 1600}, 1600, 900, false},
      {"7 pixels high", {0, 0, 8, 7, 1600}, 1600, 900, false},
      {"7.5 rounds to 8", {0, 0, 7.5, 7.5, 1600}, 1600, 900, true, {0, 0, 8, 8}},
      {"8 pixels left at the edge", {1592, 0, 50, 50, 1600}, 1600, 900, true, {1592, 0, 8, 50}},
      {"7 pixels left at the edge", {1593, 0, 50, 50, 1600}, 1600, 900, false},
      {"huge width held to the picture", {0, 0, 1e30, 1e30, 1600}, 1600, 900, true, {0, 0, 1600, 900}},
      {"hidden preview", {0, 0, 0, 0, 1600}, 1600, 900, false},
      {"infinite width", {0, 0, inf, 10, 1600}, 1600, 900, false},
      {"not a number", {nan, 0, 10, 10, 1600}, 1600, 900, false},
      {"infinite page", {0, 0, 10, 10, inf}, 1600, 900, false},
  };
  for (const Case& c : cases) {
    auto r = preview_shot::crop_of(c.area, c.W, c.H);
    // Stops at the first mismatch, since the branches below compare against a crop that refused
    // cases leave at its default.
    ASSERT_EQ(r.ok(), c.ok) << c.what;
    if (r) {
      EXPECT_EQ(*r, c.crop) << c.what;
    } else {
      // Every refusal gives the same text, whether the area is hidden, outside the picture, too
      // small or not finite.
      EXPECT_EQ(r.error().text(), "the preview isn't showing") << c.what;
    }
  }
}

}  // namespace
