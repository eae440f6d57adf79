/*
 * Checks the pure calculations behind the overlay windows: the rectangle for an area on a picture,
 * the smallest picture that fits, the window labels and the options a window is created with. No
 * window is opened; inputs go straight into the overlay functions and the results are compared
 * with fixed values. Rectangles are tested twice, against a table written here and against a JSON
 * table that the page library's tests share, so a change to the placement rules has to agree with
 * both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <limits>

#include "json/reader.h"
#include "overlay/manager.h"
#include "overlay/rect.h"

namespace {

using overlay::WinRect;

config::Area area(std::string placement, double x, double y, double w, double h) {
  config::Area a;
  a.placement = std::move(placement);
  a.x = x, a.y = y, a.w = w, a.h = h;
  return a;
}

// The source rectangle stays zero, so the expected result rests on the out_ fields alone.
config::Area custom(double ox, double oy, double ow, double oh, std::string valign) {
  config::Area a = area("custom", 0, 0, 0, 0);
  a.out_x = ox, a.out_y = oy, a.out_w = ow, a.out_h = oh, a.out_valign = std::move(valign);
  return a;
}

// Filled by position in the table below, so the order of the fields matters. `want` is relative to
// the picture's top left corner.
struct RectCase {
  const char* name;
  config::Area area;
  std::int32_t W, H;
  WinRect want;
};

// Side windows are 0.35 of the picture wide and bands 0.4 of it tall, each at least 50 px: on 1920
// x 1080 that is 672 and 432, while 0.35 of a 100 px picture is 35 and becomes 50. "right" starts
// at the area's right edge, 700, and is pulled back to 1000 - 350 = 650 to stay inside. "above"
// ends where the area starts (500 - 400 = 100), "over" ends at the area's bottom (600 - 400 =
// 200), and the two _text placements add the area's own height to the band (100 + 400 = 500).
TEST(OverlayRect, PlacementsOnAPicture) {
  const double nan = std::nan("");
  // Far outside the int32 range once multiplied by the picture size, so the conversion has to
  // saturate before any cast.
  const double huge = 1e300;
  const RectCase cases[] = {
      // A 100 px box (out_h 100/1080) centred in a window 0.4 of the picture tall: 432 px.
      {"custom middle", custom(0.1, 0.5, 0.8, 100.0 / 1080.0, "middle"), 1920, 1080, {192, 540 + 50 - 216, 1536, 432}},
      {"custom top", custom(0.1, 0.5, 0.8, 100.0 / 1080.0, "top"), 1920, 1080, {192, 540, 1536, 432}},
      {"custom bottom", custom(0.1, 0.5, 0.8, 100.0 / 1080.0, "bottom"), 1920, 1080, {192, 640 - 432, 1536, 432}},
      // The box low on the picture: the window is clamped to the picture's bottom.
      {"custom clamped", custom(0.0, 0.95, 0.5, 0.05, "top"), 1000, 1000, {0, 600, 500, 400}},
      // A box taller than the band keeps its own height.
      {"custom tall box", custom(0.0, 0.0, 1.0, 0.6, "bottom"), 1000, 1000, {0, 0, 1000, 600}},
      {"left at x 0", area("left", 0, 0.5, 0.2, 0.1), 1920, 1080, {0, 540, 672, 432}},
      {"left, side under 50", area("left", 0, 0.5, 0.2, 0.1), 100, 1080, {0, 540, 50, 432}},
      {"right", area("right", 0.5, 0.5, 0.2, 0.1), 1000, 1000, {650, 500, 350, 400}},
      {"above at the top", area("above", 0.1, 0.0, 0.3, 0.1), 1920, 1080, {192, 0, 576, 432}},
      {"unknown reads above", area("sideways", 0.1, 0.5, 0.3, 0.1), 1000, 1000, {100, 100, 300, 400}},
      {"below", area("below", 0.1, 0.5, 0.3, 0.1), 1000, 1000, {100, 600, 300, 400}},
      {"below at the bottom", area("below", 0.1, 0.9, 0.3, 0.1), 1000, 1000, {100, 600, 300, 400}},
      {"over", area("over", 0.1, 0.5, 0.3, 0.1), 1000, 1000, {100, 200, 300, 400}},
      {"narrow area is 50 wide", area("above", 0.5, 0.5, 0.01, 0.1), 1000, 1000, {500, 100, 50, 400}},
      {"under_text", area("under_text", 0.1, 0.5, 0.3, 0.1), 1000, 1000, {100, 500, 300, 500}},
      {"under_text at the bottom", area("under_text", 0.1, 0.8, 0.3, 0.1), 1000, 1000, {100, 500, 300, 500}},
      {"under_text taller than H", area("under_text", 0.1, 0.1, 0.3, 0.7), 1000, 1000, {100, 0, 300, 1000}},
      {"above_text", area("above_text", 0.1, 0.5, 0.3, 0.1), 1000, 1000, {100, 100, 300, 500}},
      {"above_text at the top", area("above_text", 0.1, 0.0, 0.3, 0.1), 1000, 1000, {100, 0, 300, 500}},
      {"band at least 50", area("above", 0, 0.5, 0.5, 0.1), 100, 100, {0, 10, 50, 50}},
      {"NaN fractions read 0", area("below", nan, nan, nan, nan), 1000, 1000, {0, 0, 50, 400}},
      {"NaN custom reads 0", custom(nan, nan, nan, nan, "top"), 1000, 1000, {0, 0, 20, 400}},
      {"huge fractions saturate", area("right", huge, huge, huge, huge), 1000, 1000, {650, 600, 350, 400}},
      {"huge custom saturates", custom(huge, huge, huge, huge, "middle"), 1000, 1000, {0, 0, 1000, 1000}},
      {"huge under_text saturates", area("under_text", huge, huge, huge, huge), 1000, 1000, {0, 0, 1000, 1000}},
      {"minus huge saturates", area("left", -huge, -huge, -huge, -huge), 1000, 1000, {0, 0, 350, 400}},
  };
  for (const RectCase& c : cases) {
    // EXPECT, not ASSERT, so one wrong row does not hide the rest; the name tells which row
    // failed.
    EXPECT_EQ(overlay::overlay_rect(c.area, c.W, c.H), c.want) << c.name;
  }
}

// The table of areas, placements and picture sizes that the drawing library's rectFor is checked against too
// (ui/tests): both draw the same windows.
TEST(OverlayRect, TheTableSharedWithThePageLibrary) {
  std::ifstream in(std::string(QV_SOURCE_ROOT) + "/ui/tests/overlay_rects.json");
  std::ostringstream text;
  text << in.rdbuf();
  auto doc = json::parse(text.str());
  ASSERT_TRUE(doc);
  const json::Value& cases = (*doc)["cases"];
  ASSERT_TRUE(cases.is_array());
  // A floor on the row count, since a table cut short or emptied would let the loop below pass
  // without checking much.
  ASSERT_GE(cases.arr().size(), 100u);
  for (const json::Value& c : cases.arr()) {
    const json::Value& a = c["area"];
    // The numbers are dereferenced unchecked, so every row of the JSON file must carry all of
    // them.
    const config::Area ar =
        area(a["placement"].str(), *a["x"].as_f64(), *a["y"].as_f64(), *a["w"].as_f64(), *a["h"].as_f64());
    const auto W = static_cast<std::int32_t>(*c["W"].as_i64());
    const auto H = static_cast<std::int32_t>(*c["H"].as_i64());
    const json::Value& r = c["rect"];
    // The file stores a rectangle as an array in the order x, y, width, height.
    const WinRect want{static_cast<std::int32_t>(*r[0].as_i64()), static_cast<std::int32_t>(*r[1].as_i64()),
                       static_cast<std::int32_t>(*r[2].as_i64()), static_cast<std::int32_t>(*r[3].as_i64())};
    const WinRect got = overlay::overlay_rect(ar, W, H);
    EXPECT_EQ(got, want) << ar.placement << " " << a["x"].get_f64() << "," << a["y"].get_f64() << " in " << W << "x"
                         << H << ": " << got.x << "," << got.y << "," << got.w << "," << got.h;
  }
}

// Each limit is tried at its exact value and one pixel below, in width and in height: 50 for the
// ordinary placements, 20 for "custom".
TEST(OverlayRect, SmallestPictures) {
  EXPECT_TRUE(overlay::picture_fits("above", 50, 50));
  EXPECT_FALSE(overlay::picture_fits("above", 49, 500));
  EXPECT_FALSE(overlay::picture_fits("under_text", 500, 49));
  EXPECT_TRUE(overlay::picture_fits("custom", 20, 20));
  EXPECT_FALSE(overlay::picture_fits("custom", 19, 20));
}

// ASCII letters, digits and underscores stay; anything else becomes one underscore per character,
// not per byte, so the eight bytes of the Arabic word give four.
TEST(OverlayLabels, SafeCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"sub-titles 2", "sub_titles_2"},
      {"a_b", "a_b"},
      {"Help9", "Help9"},
      {"\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a", "____"},  // four Arabic letters, two bytes each
      {"x\xf0\x9f\x8e\xae!", "x__"},                  // an emoji (four bytes) and "!"
      {"\xff\x80z", "__z"},                            // stray bytes count one each
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(overlay::label_safe_chars(in), want) << in;
}

// Ids that become equal once made safe are numbered in list order. Disabled areas get no label but
// still use up their number: with "a-b" off, "a_b" keeps -2 and "a b" gets -3. Without that,
// toggling one area would rename another's window, and the manager would have to make it again.
TEST(OverlayLabels, IdsThatMeetGetDistinctStableLabels) {
  auto a = [](std::string id, bool enabled = true) {
    config::Area x;
    x.id = std::move(id);
    x.enabled = enabled;
    return x;
  };
  EXPECT_EQ(overlay::area_labels({a("a-b"), a("a_b"), a("c")}),
            (std::vector<std::string>{"ov-a_b", "ov-a_b-2", "ov-c"}));
  // Switching the first one off does not rename the second.
  EXPECT_EQ(overlay::area_labels({a("a-b", false), a("a_b"), a("a b")}),
            (std::vector<std::string>{"ov-a_b-2", "ov-a_b-3"}));
  // An area named like a whole-picture window does not take that window over.
  EXPECT_EQ(overlay::area_labels({a("screen"), a("phone"), a("buttons")}),
            (std::vector<std::string>{"ov-screen-2", "ov-phone-2", "ov-buttons-2"}));
}

// The label holds the safe form, while the page gets the real id through the init script. The id
// here contains a quote because it is written into a JavaScript string literal, which an unescaped
// quote would end early.
TEST(OverlayWindowOptions, HiddenClickThroughWithTheRealId) {
  const shell::WindowOptions o = overlay::window_options("ov-a_b-2", "a\"b");
  EXPECT_EQ(o.label, "ov-a_b-2");
  EXPECT_EQ(o.page, "overlay.html");
  EXPECT_EQ(o.title, "Tesmir overlay");
  EXPECT_EQ(o.init_script, "window.__AREA__ = \"a\\\"b\";");
  EXPECT_EQ(o.width, 400);
  EXPECT_EQ(o.height, 200);
  // The window starts hidden so that it can be placed before its first show, and click_through
  // with no_focus leaves the mouse and keyboard to the game.
  EXPECT_TRUE(o.hidden && o.undecorated && o.transparent && o.keep_above && o.no_focus && o.click_through);
  EXPECT_EQ(o.shared_process, "overlay");
}

}  // namespace
