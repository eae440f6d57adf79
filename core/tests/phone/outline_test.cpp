#include "phone/outline.h"

#include <gtest/gtest.h>

#include <cmath>

#include "paint.h"
#include "phone/detect.h"
#include "phone_scene/scene.h"

namespace {

using phone::PhoneRect;
using phone::QuadPoint;
using phone::Rgb;
using phone_test::Paint;

const Rgb kScreen{200, 200, 200};

TEST(ScreenCorners, UprightScreenGivesItsCornerCells) {
  Paint f(600, 600);
  f.rect(200, 100, 160, 320, kScreen);  // columns 200..359, rows 100..419
  const auto q = phone::find_screen_corners(f.px, f.w, f.h, {200, 100, 160, 320});
  ASSERT_TRUE(q);
  // The search area starts at (184, 80): grid points lie on even columns and rows.
  EXPECT_EQ(q->corners[0], (QuadPoint{200, 100}));
  EXPECT_EQ(q->corners[1], (QuadPoint{358, 100}));
  EXPECT_EQ(q->corners[2], (QuadPoint{358, 418}));
  EXPECT_EQ(q->corners[3], (QuadPoint{200, 418}));
  // A short buffer gives nothing.
  EXPECT_FALSE(phone::find_screen_corners(std::span(f.px).first(f.px.size() - 4), f.w, f.h, {200, 100, 160, 320}));
}

TEST(ScreenCorners, DarkNarrowAndLandscapeRectanglesHaveNoQuad) {
  Paint dim(600, 600);
  dim.rect(200, 100, 160, 320, {59, 59, 59});  // p75 below 60 whatever the factor
  EXPECT_FALSE(phone::find_screen_corners(dim.px, dim.w, dim.h, {200, 100, 160, 320}));
  dim.rect(200, 100, 160, 320, {60, 60, 60});
  EXPECT_TRUE(phone::find_screen_corners(dim.px, dim.w, dim.h, {200, 100, 160, 320}));

  Paint narrow(600, 600);
  narrow.rect(200, 100, 5, 320, kScreen);  // search area 5 wide: 3 grid columns
  EXPECT_FALSE(phone::find_screen_corners(narrow.px, narrow.w, narrow.h, {200, 100, 5, 320}));

  Paint wide(600, 600);
  wide.rect(100, 200, 320, 200, kScreen);
  EXPECT_FALSE(phone::find_screen_corners(wide.px, wide.w, wide.h, {100, 200, 320, 200}));
}

TEST(ScreenCorners, BrightSurroundOnTheBorderIsSeparatedAtAHigherFactor) {
  Paint f(600, 600);
  f.rect(150, 50, 260, 420, {120, 120, 120});  // runs off the search area on every side
  f.rect(200, 100, 160, 320, kScreen);
  // At 11/20 of 200 (110) the surround joins and fills the border; at 14/20 (140) the screen stands alone.
  const auto q = phone::find_screen_corners(f.px, f.w, f.h, {200, 100, 160, 320});
  ASSERT_TRUE(q);
  EXPECT_EQ(q->corners[0], (QuadPoint{200, 100}));
  EXPECT_EQ(q->corners[2], (QuadPoint{358, 418}));
  // Bright enough to pass every factor: nothing.
  f.rect(150, 50, 260, 420, {190, 190, 190});
  f.rect(200, 100, 160, 320, kScreen);
  EXPECT_FALSE(phone::find_screen_corners(f.px, f.w, f.h, {200, 100, 160, 320}));
}

TEST(ScreenCorners, DiagonalCornerTakesOneOfItsCells) {
  Paint f(600, 600);
  f.rect(200, 100, 160, 320, kScreen);
  for (int d = 0; d < 20; ++d) f.rect(200, 100 + d, 20 - d, 1, {20, 20, 20});  // cut the top-left corner diagonally
  const auto q = phone::find_screen_corners(f.px, f.w, f.h, {200, 100, 160, 320});
  ASSERT_TRUE(q);
  const QuadPoint tl = q->corners[0];
  EXPECT_EQ(tl.x + tl.y, 320);  // on the cut: every cell there has the smallest x + y
  EXPECT_EQ(phone::find_screen_corners(f.px, f.w, f.h, {200, 100, 160, 320}), q);
}

double corner_error(const phone::PhoneQuad& q, const phone_scene::Truth& t) {
  double worst = 0;
  for (int i = 0; i < 4; ++i) {
    worst = std::max(worst, std::hypot(q.corners[i].x - t.corners[i].x, q.corners[i].y - t.corners[i].y));
  }
  return worst;
}

TEST(ScreenCorners, RenderedScreensAtThreeTilts) {
  for (double tilt : {0.0, 3.0, -3.0, 10.0}) {
    phone_scene::Spec spec;
    spec.tilt_deg = tilt;
    const auto scene = phone_scene::render(spec);
    const auto& c = scene.canvas;
    const auto rect = phone::find_phone(c.rgba, c.width, c.height);
    ASSERT_TRUE(rect) << tilt;
    const auto q = phone::find_screen_corners(c.rgba, c.width, c.height, *rect);
    ASSERT_TRUE(q) << tilt;
    EXPECT_LE(corner_error(*q, scene.truth), 2.0) << tilt;
  }
}

TEST(ScreenEdges, WalksCrossFivePixelGapsNotSix) {
  for (int gap : {5, 6}) {
    Paint f(600, 600);
    f.rect(200, 100, 160, 320, kScreen);
    f.rect(210, 100, gap, 320, {20, 20, 20});  // a dark line near the left edge
    f.rect(200, 405 - gap, 160, gap, {20, 20, 20});  // and near the bottom
    const PhoneRect got = phone::find_screen_edges(f.px, f.w, f.h, {205, 110, 150, 300});
    const std::uint32_t left = gap == 5 ? 200 : 210 + gap, bottom = gap == 5 ? 419 : 404 - gap;
    EXPECT_EQ(got, (PhoneRect{left, 100, 360 - left, bottom - 100 + 1})) << gap;
  }
}

TEST(ScreenEdges, NarrowEdgesGiveTheInput) {
  Paint f(600, 600);
  f.rect(260, 100, 40, 320, kScreen);  // a bright strip far narrower than the rectangle
  const PhoneRect rect{200, 100, 160, 320};
  EXPECT_EQ(phone::find_screen_edges(f.px, f.w, f.h, rect), rect);
  Paint g(600, 600);
  g.rect(200, 240, 160, 40, kScreen);  // too low
  EXPECT_EQ(phone::find_screen_edges(g.px, g.w, g.h, rect), rect);
  EXPECT_EQ(phone::find_screen_edges(std::span(g.px).first(8), g.w, g.h, rect), rect);
}

TEST(ScreenEdges, RenderedScreen) {
  const auto scene = phone_scene::render({});
  const auto& c = scene.canvas;
  const auto rect = phone::find_phone(c.rgba, c.width, c.height);
  ASSERT_TRUE(rect);
  const PhoneRect e = phone::find_screen_edges(c.rgba, c.width, c.height, *rect);
  const auto& s = scene.truth.screen;
  EXPECT_LE(std::abs(int(e.x) - s.x), 1);
  EXPECT_LE(std::abs(int(e.y) - s.y), 1);
  EXPECT_LE(std::abs(int(e.x + e.w) - (s.x + s.w)), 1);
  EXPECT_LE(std::abs(int(e.y + e.h) - (s.y + s.h)), 1);
}

}  // namespace
