// The game-icon host functions: built-in icons by name, the icon at a rectangle of the frame and its scores, and an
// icon cut out of the frame, through page code on painted frames.
#include "pagescript/frame_icons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "game_icons/icons.h"
#include "game_icons/picture_codec.h"
#include "json/writer.h"
#include "ocr/icon_pictures.h"
#include "pagescript/calls.h"
#include "support.h"

namespace pagescript {
namespace {

using testing_support::frame;
using testing_support::load;

// The built-in icon's picture, decoded from its data URL.
game_icons::DecodedPicture builtin_picture(const std::string& name) {
  const std::string& url = game_icons::builtin_icons().at(name).url;
  auto png = base::base64_decode(std::string_view(url).substr(url.find(',') + 1));
  return *game_icons::decode_png(*png);
}

// The picture drawn over the frame at (x, y) by its alpha.
void paste(capture::CapturedFrame& f, const game_icons::DecodedPicture& p, std::uint32_t x, std::uint32_t y) {
  for (std::uint32_t j = 0; j < p.height; ++j)
    for (std::uint32_t i = 0; i < p.width; ++i) {
      const std::uint8_t* s = &p.rgba[(std::size_t{j} * p.width + i) * 4];
      std::uint8_t* d = &f.pixels[(std::size_t{y + j} * f.w + x + i) * 4];
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * s[3] + d[c] * (255 - s[3]) + 127) / 255);
    }
}

capture::CapturedFrame dark_frame(std::uint32_t w, std::uint32_t h) {
  auto f = frame(w, h);
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
    f.pixels[i] = 24;
    f.pixels[i + 1] = 28;
    f.pixels[i + 2] = 40;
    f.pixels[i + 3] = 255;
  }
  return f;
}

class FrameIcons : public ::testing::Test {
 protected:
  // The built-in icons are prepared on first use; `__game_icon` counts its time as script time, which the first
  // preparation under the sanitizers could use up.
  void SetUp() override { game_icons::builtin_icons(); }
  // The matching of a rectangle against every icon is native work that a loaded machine can stretch past a call's
  // script time (the page then gets null); these cases are about what it finds.
  testing_support::RoomyLimits roomy;  // before the runtime, which reads the limits
  PageScripts s = load(R"(
    pages.add({ id: 'probe', present(f, a) { return globalThis[a.fn](...a.args); } });
    pages.add({ id: 'frame', present(f, a) { return f[a.fn](...a.args); } });
    pages.add({ id: 'qv', present(f, a) { return qv[a.fn](...a.args); } });
  )");
  json::Value call(const capture::CapturedFrame& f, const char* page, const std::string& fn, json::Array args) {
    return call_page_function(s, page, "present", f, nullptr,
                              json::Object{{"fn", json::Value(fn)}, {"args", json::Value(std::move(args))}});
  }
};

TEST_F(FrameIcons, BuiltInIconsByName) {
  auto f = frame(8, 8);
  auto url = [&](const char* name) { return json::to_string(call(f, "qv", "gameIcon", {json::Value(name)})); };
  const std::string l2 = url("l2");
  EXPECT_EQ(l2.rfind("\"data:image/png;base64,", 0), 0u) << l2;
  EXPECT_EQ(url("L2"), l2);
  EXPECT_NE(url("DPAD-UP"), l2);
  EXPECT_EQ(url("DPAD-UP").rfind("\"data:image/png;base64,", 0), 0u);
  EXPECT_EQ(url("dpad up"), "\"\"");
  EXPECT_EQ(url("START"), "\"\"");
}

TEST_F(FrameIcons, TheIconAtARectangleAndItsScores) {
  auto f = dark_frame(640, 360);
  const auto pic = builtin_picture("L2");
  paste(f, pic, 300, 150);
  json::Object r{{"x", 300}, {"y", 150}, {"w", pic.width}, {"h", pic.height}};
  EXPECT_EQ(json::to_string(call(f, "frame", "gameIconAt", {json::Value(r)})), "\"L2\"");
  const json::Value scores = call(f, "frame", "gameIconScores", {json::Value(r)});
  ASSERT_TRUE(scores.is_array()) << json::to_string(scores);
  ASSERT_EQ(scores.arr().size(), 3u) << json::to_string(scores);
  EXPECT_EQ(*scores.arr()[0].arr()[0].as_string(), "L2");
  for (const json::Value& pair : scores.arr()) {
    const double v = *pair.arr()[1].as_f64();
    EXPECT_DOUBLE_EQ(v, std::round(v * 1000) / 1000) << json::to_string(scores);
    EXPECT_LE(json::to_string(pair.arr()[1]).size(), 5u) << json::to_string(scores);
  }
  // Too small, or reaching past the frame's right or bottom edge: the matcher scores nothing.
  for (const json::Object& bad : {json::Object{{"x", 300}, {"y", 150}, {"w", 5}, {"h", 30}},
                                  json::Object{{"x", 620}, {"y", 150}, {"w", 30}, {"h", 30}},
                                  json::Object{{"x", 300}, {"y", 340}, {"w", 30}, {"h", 30}},
                                  json::Object{{"x", 300}, {"y", 150}, {"w", 1e300}, {"h", 30}}}) {
    EXPECT_EQ(json::to_string(call(f, "frame", "gameIconAt", {json::Value(bad)})), "\"\"");
    EXPECT_EQ(json::to_string(call(f, "frame", "gameIconScores", {json::Value(bad)})), "[]");
  }
  EXPECT_EQ(json::to_string(call(f, "probe", "__game_icon_at", {json::Value("{\"x\":1}")})), "\"\"");
  EXPECT_EQ(json::to_string(call(f, "probe", "__game_icon_scores", {json::Value("nope")})), "\"[]\"");
}

// The matcher is given the rectangle with a margin of the frame instead of the whole frame: its scores are those of
// the whole frame, in the middle and at every edge.
TEST_F(FrameIcons, ScoresOverTheCutAreThoseOfTheWholeFrame) {
  auto f = dark_frame(320, 200);
  paste(f, builtin_picture("X"), 0, 0);
  paste(f, builtin_picture("DPAD-UP"), 320 - 36, 200 - 34);
  paste(f, builtin_picture("R1"), 140, 80);
  ocr::RgbaPicture whole{f.pixels, f.w, f.h};
  struct Case {
    std::uint32_t x, y, w, h;
  };
  for (const Case& c : {Case{0, 0, 36, 34}, Case{1, 2, 30, 30}, Case{284, 166, 36, 34}, Case{290, 170, 30, 30},
                        Case{140, 80, 36, 24}, Case{138, 78, 40, 28}, Case{100, 40, 120, 120}, Case{0, 0, 320, 200},
                        Case{314, 194, 6, 6}}) {
    auto cut = icon_scores(f, PxRect{double(c.x), double(c.y), double(c.w), double(c.h)});
    auto want = game_icons::score_icon(whole, c.x, c.y, c.w, c.h);
    ASSERT_EQ(cut.has_value(), want.has_value()) << c.x << "," << c.y;
    if (want) {
      EXPECT_EQ(*cut, *want) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
  }
}

TEST(IconChoice, TheBestMustReachSeventyAndStandOut) {
  using game_icons::IconScore;
  struct Case {
    std::vector<IconScore> scores;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {{{"X", 0.80f}, {"CIRCLE", 0.78f}}, std::nullopt},
      {{{"X", 0.80f}, {"CIRCLE", 0.70f}}, "X"},
      {{{"X", 0.69f}}, std::nullopt},
      {{{"X", 0.70f}}, "X"},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(game_icons::accepted_match(c.scores), c.name);
}

TEST_F(FrameIcons, IconCutOutOfTheFrame) {
  auto f = dark_frame(200, 100);
  // A bright ring near the left edge.
  for (std::uint32_t y = 10; y < 30; ++y)
    for (std::uint32_t x = 2; x < 22; ++x) {
      const int dx = static_cast<int>(x) - 12, dy = static_cast<int>(y) - 20;
      if (dx * dx + dy * dy <= 81 && dx * dx + dy * dy >= 36) {
        std::uint8_t* p = &f.pixels[(std::size_t{y} * f.w + x) * 4];
        p[0] = p[1] = p[2] = 230;
      }
    }
  const json::Object r{{"x", 2}, {"y", 10}, {"w", 20}, {"h", 20}};
  // The region starts at column 0 (the margin is cut at the edge), the rectangle 2 pixels into it.
  ocr::RgbaPicture region;
  region.width = 26;
  region.height = 28;
  for (std::uint32_t y = 6; y < 34; ++y)
    region.rgba.insert(region.rgba.end(), f.pixels.begin() + (std::size_t{y} * 200) * 4,
                       f.pixels.begin() + (std::size_t{y} * 200 + 26) * 4);
  auto want = [&](std::uint8_t t) { return json::Value(*ocr::icon_data_url(region, 2, 4, 20, 20, t)); };
  EXPECT_EQ(call(f, "frame", "icon", {json::Value(r)}), want(140));
  EXPECT_EQ(call(f, "frame", "icon", {json::Value(r), json::Value(300)}), want(255));
  EXPECT_EQ(call(f, "frame", "icon", {json::Value(r), json::Value(100)}), want(100));
  // Nothing distinct, nothing inside the frame, or no rectangle: null.
  EXPECT_TRUE(call(f, "frame", "icon", {json::Value(json::Object{{"x", 100}, {"y", 50}, {"w", 20}, {"h", 20}})}).is_null());
  EXPECT_TRUE(call(f, "frame", "icon", {json::Value(json::Object{{"x", 300}, {"y", 10}, {"w", 20}, {"h", 20}})}).is_null());
  EXPECT_TRUE(call(f, "frame", "icon", {json::Value(json::Object{{"x", 3}})}).is_null());
}

}  // namespace
}  // namespace pagescript
