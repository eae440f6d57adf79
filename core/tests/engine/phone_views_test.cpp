// The phone views' small tests (failed items, equal items) and the chat view's stickers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/phone_views.h"
#include "json/reader.h"
#include "support/data_uri.h"

namespace {

// Takes the value without checking for a parse error, so the literals given here must be valid
// JSON.
json::Value parse(std::string_view text) { return json::parse(text).value(); }

TEST(PhoneViews, ItemsOk) {
  EXPECT_TRUE(engine::phone_items_ok(parse(R"({"title":"x"})")));
  // An "items" that is not an array has no failed item, just like a missing one.
  EXPECT_TRUE(engine::phone_items_ok(parse(R"({"items":7})")));
  EXPECT_TRUE(engine::phone_items_ok(parse(R"({"items":[{"failed":false},{}]})")));
  // One failed item is enough to reject the whole value, whatever its neighbours say.
  EXPECT_FALSE(engine::phone_items_ok(parse(R"({"items":[{"failed":false},{"failed":true}]})")));
}

TEST(PhoneViews, ItemsSame) {
  // Builds {"items":[{"en":...},...]} with the texts in the order given.
  const auto v = [](std::vector<std::string> ens) {
    json::Array items;
    for (auto& e : ens) {
      json::Object o;
      o.emplace("en", json::Value(e));
      items.emplace_back(std::move(o));
    }
    json::Object out;
    out.emplace("items", json::Value(std::move(items)));
    return json::Value(std::move(out));
  };
  // two items: both compared (case aside)
  EXPECT_TRUE(engine::phone_items_same(v({"Where are you", "Hurry"}), v({"where are you", "HURRY"})));
  EXPECT_FALSE(engine::phone_items_same(v({"Where are you", "Hurry"}), v({"Where are you", "Bring the car"})));
  // five: only the middle three count
  EXPECT_TRUE(engine::phone_items_same(v({"a", "Bring the car", "Now", "Go", "b"}),
                                       v({"z", "Bring the car", "Now", "Go", "y"})));
  // The difference is at index 2, inside the middle three; the pair above differs only at indexes
  // 0 and 4.
  EXPECT_FALSE(engine::phone_items_same(v({"a", "Bring the car", "Now", "Go", "b"}),
                                        v({"a", "Bring the car", "Later", "Go", "b"})));
  // Lists of different lengths are never the same, even when the shorter one is the start of the
  // longer.
  EXPECT_FALSE(engine::phone_items_same(v({"a", "b"}), v({"a", "b", "c"})));
  // A missing list equals an empty one.
  EXPECT_TRUE(engine::phone_items_same(parse("{}"), parse(R"({"items":[]})")));
}

// An even grey picture, 4 bytes a pixel. The buffer's size is written out apart from w and h, so a
// change to either must be made there too.
struct Picture {
  std::uint32_t w = 200, h = 100;
  std::vector<std::uint8_t> rgba = std::vector<std::uint8_t>(std::size_t{200} * 100 * 4, 128);
};

// Corners run from the top left through top right and bottom right to bottom left.
std::array<engine::PhonePoint, 4> quad(double x, double y, double w, double h) {
  return {engine::PhonePoint{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

TEST(Stickers, PlacedOnTheQuadAsPngDataUrls) {
  Picture p;
  auto item = engine::sticker_item(quad(20, 10, 100, 50), p.rgba, p.w, p.h, {20, 10, 100, 50});
  ASSERT_TRUE(item);
  const json::Array& uv = *item->find("uv")->as_array();
  ASSERT_EQ(uv.size(), 4u);
  // The rectangle equals the quad, so its offsets are 0 and its width and height are 1.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(*uv[i].as_f64(), i < 2 ? 0.0 : 1.0) << i;
  // the sticker's 100 x 50 pixels of grey 128 at 48 pixels high
  const auto png = engine_test::decoded_uri(*item->find("png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->height, 48u);
  EXPECT_EQ(png->width, 96u);
  EXPECT_TRUE(engine_test::all_of_colour(*png, {128, 128, 128}));

  // "uv" holds left, top, width and height as fractions of the quad: (70 - 20) / 100, (35 - 10) /
  // 50, 25 / 100 and 10 / 50.
  auto half = engine::sticker_item(quad(20, 10, 100, 50), p.rgba, p.w, p.h, {70, 35, 25, 10});
  ASSERT_TRUE(half);
  const json::Array& uv2 = *half->find("uv")->as_array();
  EXPECT_DOUBLE_EQ(*uv2[0].as_f64(), 0.5);
  EXPECT_DOUBLE_EQ(*uv2[1].as_f64(), 0.5);
  EXPECT_DOUBLE_EQ(*uv2[2].as_f64(), 0.25);
  EXPECT_DOUBLE_EQ(*uv2[3].as_f64(), 0.2);
}

TEST(Stickers, NoQuadOrANarrowQuadGivesNothing) {
  Picture p;
  EXPECT_FALSE(engine::sticker_item(std::nullopt, p.rgba, p.w, p.h, {0, 0, 20, 20}));
  EXPECT_TRUE(engine::sticker_items(quad(0, 0, 7.9, 50), p.rgba, p.w, p.h, {{0, 0, 20, 20}, {5, 5, 10, 10}}).empty());
  EXPECT_TRUE(engine::sticker_items(quad(0, 0, 50, 7.9), p.rgba, p.w, p.h, {{0, 0, 20, 20}}).empty());
  // A side of 8 is just enough where 7.9 is not, and a rectangle reaching past the quad still
  // gives its sticker.
  EXPECT_EQ(engine::sticker_items(quad(0, 0, 8, 8), p.rgba, p.w, p.h, {{0, 0, 20, 20}}).size(), 1u);
}

TEST(Stickers, ARectangleTheCutRejectsIsSkipped) {
  Picture p;
  const auto items = engine::sticker_items(quad(0, 0, 200, 100), p.rgba, p.w, p.h,
                                           {{10, 10, 20, 20}, {198, 50, 20, 20}, {50, 50, 3, 30}, {60, 20, 30, 30}});
  ASSERT_EQ(items.size(), 2u);  // 2 px left at the right edge, and 3 px wide, give nothing
  // The second result comes from the fourth rectangle, 60 / 200 = 0.3, so the order holds across
  // the skipped ones.
  EXPECT_DOUBLE_EQ(*(*items[1].find("uv")->as_array())[0].as_f64(), 0.3);
}

}  // namespace
