/*
 * Paints flat test frames and checks the colours that piece_colours reads around a text box: the
 * bubble behind it, the ink, a frame line around it, and whether the piece is the user's own
 * message or a centred note. Most cases sit on both sides of a limit, so a limit moved by one step
 * shows up. The last test runs the same function on a rendered phone scene and compares with the
 * colours the scene was drawn with.
 */
#include "phone/colours.h"

#include <gtest/gtest.h>

#include "paint.h"
#include "phone_scene/scene.h"

namespace {

using phone::PhoneRect;
using phone::Rgb;
using phone_test::Paint;

const Rgb kScreen{230, 230, 232};
// The phone spans x 100 to 500, so its middle is at x 300 and one percent of its width is 4
// pixels. The boxes below are placed by these numbers.
const PhoneRect kPhone{100, 20, 400, 560};

// The whole frame has the bubble's colour, so no pixel can serve as ink and a default is chosen by
// brightness. The limit is tight: 127, 127, 127 still gets the dark ink, and one step less in blue
// gets white.
TEST(PieceColours, InkWithoutFarPixels) {
  struct Case {
    Rgb bubble, ink;
  };
  for (const Case& c : {Case{{255, 255, 255}, {40, 42, 50}}, Case{{127, 127, 127}, {40, 42, 50}},
                        Case{{127, 127, 126}, {255, 255, 255}}, Case{{30, 30, 30}, {255, 255, 255}}}) {
    Paint f(600, 600, c.bubble);
    const auto pc = phone::piece_colours(f.px, f.w, f.h, {150, 100, 100, 30}, kPhone);
    EXPECT_EQ(pc.bubble, phone::bytes_of(c.bubble));
    EXPECT_EQ(pc.ink, phone::bytes_of(c.ink)) << c.bubble.r;
  }
}

// The box holds 200 dark pixels and 600 grey ones. The ink is still the dark colour, because
// distance from the bubble decides before number does.
TEST(PieceColours, InkIsTheFarthestThird) {
  Paint f(600, 600, kScreen);
  f.rect(160, 105, 10, 20, {20, 20, 20});   // far: distance 212
  f.rect(180, 105, 30, 20, {100, 100, 100});  // nearer: distance 132, more of it
  const auto pc = phone::piece_colours(f.px, f.w, f.h, {150, 100, 100, 30}, kPhone);
  EXPECT_EQ(pc.ink, (phone::bytes_of({20, 20, 20})));
}

TEST(PieceColours, FrameProbesReachTwentyTwoToFortySixSteps) {
  struct Case {
    std::uint32_t h;
    std::int64_t gap;  // steps from the probe's start to the frame line
    bool found;
  };
  for (const Case& k : {Case{9, 21, true}, Case{9, 22, false}, Case{33, 45, true}, Case{33, 46, false}}) {
    Paint f(600, 600, kScreen);
    const std::int64_t x = 250, y = 200, w = 100, h = k.h;
    // Puts a line at the same distance on all four sides. With height 9 and gap 21 the left line
    // is at x 228, 21 steps from 249, and the right one at x 371, 21 steps from 350.
    f.frame(x - 1 - k.gap, y - 1 - k.gap, w + 2 + 2 * k.gap, h + 2 + 2 * k.gap, {40, 110, 230});
    const auto pc = phone::piece_colours(f.px, f.w, f.h, {250, 200, 100, k.h}, kPhone);
    EXPECT_EQ(pc.frame_present, k.found ? 1 : 0) << k.h << " " << k.gap;
    EXPECT_EQ(pc.frame, phone::bytes_of(k.found ? Rgb{40, 110, 230} : Rgb{}));
  }
}

TEST(PieceColours, TwoOfFourFrameProbesAreNoFrame) {
  Paint f(600, 600, kScreen);
  f.rect(240, 150, 2, 100, {40, 110, 230});  // left and right sides only
  f.rect(360, 150, 2, 100, {40, 110, 230});
  EXPECT_EQ(phone::piece_colours(f.px, f.w, f.h, {250, 200, 100, 20}, kPhone).frame_present, 0);
  // The third side tips the answer: two matching sides could be chance lines beside the text,
  // three count as a frame.
  f.rect(240, 190, 122, 2, {40, 110, 230});  // and the top
  EXPECT_EQ(phone::piece_colours(f.px, f.w, f.h, {250, 200, 100, 20}, kPhone).frame_present, 1);
}

// The probes start on blue here, so blue alone cannot mean a frame. The two-pixel white ring
// separates the bubble's own blue from the outer ring, whose colour must be the one reported.
TEST(PieceColours, FrameAroundABlueBubbleIsTheBlueBeyondAWhiteLine) {
  Paint f(600, 600, kScreen);
  const Rgb blue{30, 110, 240}, outer{70, 40, 200};
  f.rect(230, 180, 140, 60, outer);
  f.rect(232, 182, 136, 56, {250, 250, 250});
  f.rect(234, 184, 132, 52, blue);
  const auto pc = phone::piece_colours(f.px, f.w, f.h, {250, 200, 100, 20}, kPhone);
  EXPECT_EQ(pc.bubble, phone::bytes_of(blue));
  EXPECT_EQ(pc.frame_present, 1);
  EXPECT_EQ(pc.frame, phone::bytes_of(outer));
  EXPECT_TRUE(pc.own);
}

TEST(PieceColours, CentredNotes) {
  // A narrow box in the middle of the phone on the bare screen.
  Paint f(600, 600, {10, 10, 10});
  f.rect(kPhone.x, kPhone.y, kPhone.w, kPhone.h, kScreen);
  // The note runs from x 240 to 360, so its middle is exactly the phone's, at 300.
  const PhoneRect note{240, 300, 120, 16};
  auto pc = phone::piece_colours(f.px, f.w, f.h, note, kPhone);
  EXPECT_TRUE(pc.centred);
  EXPECT_FALSE(pc.own);
  // A bubble 7 away from the light tone is still centred, 8 away is not.
  for (std::uint32_t d : {7u, 8u}) {
    // A copy for each tone, so the second starts from the bare screen and f stays unpainted for
    // the frame check after the loop.
    Paint g = f;
    g.rect(220, 280, 160, 56, {kScreen.r - d, kScreen.g - d, kScreen.b - d});
    EXPECT_EQ(phone::piece_colours(g.px, g.w, g.h, note, kPhone).centred, d == 7) << d;
  }
  // With a blue frame found it is not.
  f.frame(225, 285, 150, 46, {40, 110, 230});
  pc = phone::piece_colours(f.px, f.w, f.h, note, kPhone);
  EXPECT_EQ(pc.frame_present, 1);
  EXPECT_FALSE(pc.centred);
}

TEST(PieceColours, OwnMessagesByPlaceOrBlue) {
  struct Case {
    std::uint32_t centre_pct, left_pct;
    Rgb bubble;
    bool own;
  };
  const Case cases[] = {
      {60, 25, {200, 200, 205}, true},
      {55, 25, {200, 200, 205}, false},
      {60, 20, {200, 200, 205}, false},  // the left edge must lie past a fifth
      {20, 5, {20, 60, 200}, true},       // strongly blue: own wherever it lies
  };
  for (const Case& c : cases) {
    Paint f(600, 600, kScreen);
    // With 60 and 25 percent the left edge is at x 200 and the middle at 340, which makes the box
    // 280 wide and ends it at 480, inside the phone.
    const std::uint32_t x = kPhone.x + kPhone.w * c.left_pct / 100, cx = kPhone.x + kPhone.w * c.centre_pct / 100;
    const PhoneRect box{x, 200, 2 * (cx - x), 24};
    f.rect(box.x - 12, box.y - 12, box.w + 24, box.h + 24, c.bubble);
    EXPECT_EQ(phone::piece_colours(f.px, f.w, f.h, box, kPhone).own, c.own) << c.centre_pct << "/" << c.left_pct;
  }
}

TEST(PieceColours, RenderedBubbles) {
  const auto scene = phone_scene::render({});
  const auto& t = scene.truth;
  const PhoneRect phone_rect{std::uint32_t(t.screen.x), std::uint32_t(t.screen.y), std::uint32_t(t.screen.w),
                             std::uint32_t(t.screen.h)};
  int seen = 0;
  for (const auto& item : t.items) {
    const bool bubble = item.kind == phone_scene::ItemKind::GreyBubble ||
                        item.kind == phone_scene::ItemKind::WhiteBubble || item.kind == phone_scene::ItemKind::BlueBubble;
    if (!bubble || item.words.empty()) continue;
    ++seen;
    // The text's box on the frame (the phone is upright here).
    int x0 = 1 << 30, y0 = 1 << 30, x1 = 0, y1 = 0;
    // The words' places count from the screen's corner, so the joined box is moved by that corner
    // before it is used on the frame.
    for (const auto& w : item.words) {
      x0 = std::min(x0, w.x);
      y0 = std::min(y0, w.y);
      x1 = std::max(x1, w.x + w.w);
      y1 = std::max(y1, w.y + w.h);
    }
    const PhoneRect box{std::uint32_t(t.screen.x + x0), std::uint32_t(t.screen.y + y0), std::uint32_t(x1 - x0),
                        std::uint32_t(y1 - y0)};
    const auto pc = phone::piece_colours(scene.canvas.rgba, scene.canvas.width, scene.canvas.height, box, phone_rect);
    const Rgb want{item.fill.r, item.fill.g, item.fill.b};
    EXPECT_LE(phone::distance({pc.bubble[0], pc.bubble[1], pc.bubble[2]}, want), 3) << item.text;
    EXPECT_LE(phone::distance({pc.ink[0], pc.ink[1], pc.ink[2]}, {item.ink.r, item.ink.g, item.ink.b}), 40) << item.text;
    EXPECT_EQ(pc.own, item.kind == phone_scene::ItemKind::BlueBubble) << item.text;
    EXPECT_FALSE(pc.centred) << item.text;
  }
  // Guards against a pass without checks: if the scene held no bubbles with words, the loop would
  // skip everything.
  EXPECT_GE(seen, 4);
}

}  // namespace
