/*
 * Paints RGBA frames in memory and checks which rectangle, if any, the phone detector reports for
 * them. Most cases draw grey blocks on a grid of 6 x 6 pixel cells, so a limit can be met exactly
 * and then missed by one cell or one grey step. A slow reference written out below repeats single
 * scans in order and must agree with the detector on random frames. Rendered scenes come last,
 * where the result is compared with the known screen within a few pixels.
 */
#include "phone/detect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "phone_scene/scene.h"

namespace {

using phone::PhoneRect;

// A frame painted cell by cell (6 x 6 pixels).
struct Cells {
  std::uint32_t w, h;
  std::vector<std::uint8_t> px;
  // Filling with 255 sets the alpha bytes, which rect_px leaves alone. The size is computed in
  // std::size_t, and w and h are declared before px because px is sized from them.
  Cells(std::uint32_t width, std::uint32_t height, std::uint8_t grey = 20) : w(width), h(height), px(std::size_t(w) * h * 4, 255) {
    rect_px(0, 0, w, h, grey, grey, grey);
  }
  void rect_px(std::uint32_t x, std::uint32_t y, std::uint32_t rw, std::uint32_t rh, std::uint8_t r, std::uint8_t g,
               std::uint8_t b) {
    // Shapes running past the right or bottom edge are cut here; one starting beyond the edge
    // paints nothing.
    for (std::uint32_t yy = y; yy < std::min(y + rh, h); ++yy) {
      for (std::uint32_t xx = x; xx < std::min(x + rw, w); ++xx) {
        auto* p = &px[(std::size_t(yy) * w + xx) * 4];
        p[0] = r;
        p[1] = g;
        p[2] = b;
      }
    }
  }
  // Cells (c, r) .. (c + cw - 1, r + ch - 1) in one grey.
  void cells(std::uint32_t c, std::uint32_t r, std::uint32_t cw, std::uint32_t ch, std::uint8_t grey = 240) {
    rect_px(c * 6, r * 6, cw * 6, ch * 6, grey, grey, grey);
  }
  // Not clipped, unlike the painting, so an expected rectangle has to lie inside the frame.
  PhoneRect rect(std::uint32_t c, std::uint32_t r, std::uint32_t cw, std::uint32_t ch) const {
    return {c * 6, r * 6, cw * 6, ch * 6};
  }
  std::optional<PhoneRect> scan(std::uint32_t level, bool portrait = true, bool wide = false, std::uint32_t tol = 30) const {
    return phone::scan_phone(px, w, h, level, portrait, wide, tol);
  }
};

TEST(PhoneDetect, SmallFramesAndShortBuffersGiveNothing) {
  Cells tiny(95, 1000);
  tiny.cells(2, 2, 10, 100);
  EXPECT_FALSE(tiny.scan(175));
  EXPECT_FALSE(phone::find_phone(tiny.px, 95, 1000));
  EXPECT_FALSE(phone::find_phone_body(tiny.px, 95, 1000));
  EXPECT_FALSE(phone::find_phone_loose(tiny.px, 95, 1000));

  Cells f(1920, 1080);
  f.cells(100, 20, 30, 90);
  // Shows that this frame does hold a phone, so the empty results below come from the one missing
  // byte and not from the picture.
  ASSERT_EQ(phone::find_phone(f.px, f.w, f.h), f.rect(100, 20, 30, 90));
  const std::vector<std::uint8_t> shorter(f.px.begin(), f.px.end() - 1);
  EXPECT_FALSE(phone::find_phone(shorter, f.w, f.h));
  EXPECT_FALSE(phone::find_phone_body(shorter, f.w, f.h));
  EXPECT_FALSE(phone::find_phone_loose(shorter, f.w, f.h));
  EXPECT_FALSE(phone::scan_phone(shorter, f.w, f.h, 175, true, false, 30));
  // width x height x 4 past 32 bits is checked in 64 bits
  EXPECT_FALSE(phone::find_phone(f.px, 65536, 65536));
}

TEST(PhoneDetect, FrameBordersAndTheBottomRow) {
  struct Case {
    std::uint32_t c, r, ch;
    std::uint32_t level;
    bool found;
  };
  // The frame is 320 x 180 cells: 290 + 30 ends on the last column and 90 + 90 on the last row,
  // while 89 + 90 leaves one row free.
  const Case cases[] = {
      {100, 0, 90, 175, false},   // top cell row
      {0, 20, 90, 175, false},    // left cell column
      {290, 20, 30, 175, false},  // right cell column
      {100, 1, 90, 175, true},
      {100, 90, 90, 175, true},   // touches the bottom row: fine at 175
      {100, 90, 90, 150, false},  // ... rejected below 175
      {100, 89, 90, 150, true},
  };
  for (const Case& k : cases) {
    Cells f(1920, 1080);
    f.cells(k.c, k.r, 30, k.ch);
    const auto r = f.scan(k.level);
    EXPECT_EQ(r.has_value(), k.found) << k.c << "," << k.r << " at " << k.level;
    if (r && k.found) { EXPECT_EQ(*r, f.rect(k.c, k.r, 30, k.ch)); }
  }
}

TEST(PhoneDetect, EqualBlobsGiveTheLaterOne) {
  Cells f(1920, 1080);
  f.cells(20, 10, 30, 90);
  f.cells(200, 11, 30, 90);  // same count, first cell one row lower
  EXPECT_EQ(f.scan(175), f.rect(200, 11, 30, 90));
  // Left and right are swapped against the first frame, so the lower starting row decides and not
  // the column.
  Cells g(1920, 1080);
  g.cells(200, 10, 30, 90);
  g.cells(20, 11, 30, 90);
  EXPECT_EQ(g.scan(175), g.rect(20, 11, 30, 90));
}

TEST(PhoneDetect, StackedPiecesMergeWhenNarrowEnough) {
  Cells f(1920, 1080);
  f.cells(100, 10, 30, 90);
  f.cells(101, 130, 27, 10);  // 90 % as wide, one width below
  // The merged box spans rows 10 to 139, the 30 empty rows included. The lower piece covers
  // columns 101 to 127, inside 100 to 129, so x and width stay those of the upper one.
  EXPECT_EQ(f.scan(175), (PhoneRect{600, 60, 180, 130 * 6}));
  Cells g(1920, 1080);
  g.cells(100, 10, 30, 90);
  g.cells(85, 130, 60, 10);  // twice as wide
  EXPECT_EQ(g.scan(175), g.rect(100, 10, 30, 90));
  Cells far(1920, 1080);
  far.cells(100, 10, 30, 90);
  far.cells(101, 161, 27, 10);  // more than two widths below
  EXPECT_EQ(far.scan(175), far.rect(100, 10, 30, 90));
}

TEST(PhoneDetect, EnclosedHolesCountAsFilled) {
  Cells ring(1920, 1080);
  ring.cells(100, 10, 30, 90);
  ring.cells(103, 13, 24, 84, 20);  // a ring 3 cells thick: 684 of 2700 cells
  EXPECT_EQ(ring.scan(175), ring.rect(100, 10, 30, 90));
  Cells open = ring;
  open.cells(110, 97, 4, 3, 20);  // a gap through the bottom of the ring opens the hole
  // With the hole joined to the outside, 684 - 12 = 672 of the 2700 box cells count, about 25 %.
  EXPECT_FALSE(open.scan(175));
  // A one-cell stalk above the ring grows the box by k rows of outside cells: 30 x (90 + k) cells of which 29 k lie
  // outside, so the filled share is exactly 70 % and more up to k = 40, and below it from k = 41.
  for (std::uint32_t k : {40u, 41u}) {
    // For k = 40, 1160 of 3900 cells lie outside (29.7 %); for k = 41 it is 1189 of 3930 (30.3 %).
    Cells f(1920, 1080);
    f.cells(100, 45, 30, 90);
    f.cells(103, 48, 24, 84, 20);
    f.cells(115, 45 - k, 1, k);
    const auto r = f.scan(175);
    EXPECT_EQ(r.has_value(), k == 40) << k;
    if (r) { EXPECT_EQ(*r, f.rect(100, 45 - k, 30, 90 + k)); }
  }
}

TEST(PhoneDetect, PortraitRatioAndWide) {
  Cells f(400, 318);  // 53 cell rows
  f.cells(10, 10, 20, 24);
  // The blob is 1.2 times as tall as it is wide; the wide flag alone turns the same frame from a
  // miss into a hit.
  EXPECT_FALSE(f.scan(175, true, false));
  EXPECT_EQ(f.scan(175, true, true), f.rect(10, 10, 20, 24));
}

TEST(PhoneDetect, ContrastAtExactlyMeanPlus50Passes) {
  for (std::uint8_t outside : {110, 111}) {
    // The blob is 160, so 110 + 50 just reaches it and 111 + 50 misses by one. Level 150 lies
    // between blob and surround in both rounds.
    Cells f(1920, 1080, outside);
    f.cells(100, 20, 30, 90, 160);
    const auto r = f.scan(150);
    EXPECT_EQ(r.has_value(), outside == 110) << int(outside);
  }
}

TEST(PhoneDetect, LadderGrowsAtMostToOneAndAHalfTimes) {
  struct Case {
    std::uint32_t cw, ch;  // the dimmer surround
    bool grows;
  };
  for (const Case& k : {Case{36, 100, true}, Case{40, 110, false}}) {
    // The core has 2700 cells. A surround of 36 x 100 = 3600 is 1.33 times that and is taken; 40 x
    // 110 = 4400 is 1.63 times and leaves the core as the result. At 160 the surround is too dim
    // for level 175 and joins at 150.
    Cells f(1920, 1080);
    f.cells(100, 20, k.cw, k.ch, 160);
    f.cells(103, 25, 30, 90, 240);
    const auto r = phone::find_phone_body(f.px, f.w, f.h);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, k.grows ? f.rect(100, 20, k.cw, k.ch) : f.rect(103, 25, 30, 90)) << k.cw;
    EXPECT_EQ(phone::find_phone(f.px, f.w, f.h), r);
  }
}

TEST(PhoneDetect, FullFrameBlobOn4KWalksWithoutRecursion) {
  // This makes 640 x 360 = 230400 connected cells, enough for one nested call per cell to threaten
  // the stack.
  Cells f(3840, 2160, 240);
  EXPECT_FALSE(phone::find_phone(f.px, f.w, f.h));
  EXPECT_FALSE(phone::scan_phone(f.px, f.w, f.h, 175, true, false, 30));
}

// The chain as the table gives it, scan by scan, each scan sampling the frame itself.
std::optional<PhoneRect> literal_chain(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t ladder[] = {175, 150, 130, 115, 100, 88, 75};
  std::optional<PhoneRect> cur;
  std::size_t i = 0;
  // The increment still runs after a hit, so the loop below resumes at the next lower level.
  for (; i < 7 && !cur; ++i) cur = phone::scan_phone(px, w, h, ladder[i], true, false, 30);
  if (cur) {
    // Area of the first hit, kept fixed so that growth over several levels cannot compound past
    // one and a half times.
    const std::uint64_t a0 = std::uint64_t(cur->w) * cur->h;
    for (; i < 7; ++i) {
      const auto r = phone::scan_phone(px, w, h, ladder[i], true, false, 30);
      if (!r) continue;
      // Signed, because rectangles that lie apart give a negative overlap, which would wrap to a
      // huge value in unsigned arithmetic.
      const std::int64_t ix = std::min<std::int64_t>(r->x + r->w, cur->x + cur->w) - std::max(r->x, cur->x);
      const std::int64_t iy = std::min<std::int64_t>(r->y + r->h, cur->y + cur->h) - std::max(r->y, cur->y);
      const std::uint64_t inter = ix > 0 && iy > 0 ? std::uint64_t(ix * iy) : 0;
      const std::uint64_t ca = std::uint64_t(cur->w) * cur->h, ra = std::uint64_t(r->w) * r->h;
      // A larger rectangle replaces the current one if it covers at least 90 % of it and stays
      // within the cap. From 2700 cells the cap is 4050: 3600 passes, 4400 does not.
      if (inter > 0 && inter * 10 >= ca * 9 && ra > ca && 2 * ra <= 3 * a0) cur = r;
    }
    return cur;
  }
  struct Step {
    std::uint32_t level;
    bool wide;
    std::uint32_t tol;
  };
  // Reached when the whole ladder found nothing. The first hit is returned without growing, so the
  // order matters: the level climbs back to 140 once the tolerance rises to 75.
  const Step steps[] = {{175, true, 30}, {150, true, 30}, {130, true, 30}, {140, true, 75}, {105, true, 75},
                        {80, true, 75},  {65, false, 75}, {52, false, 75}, {65, true, 75},  {52, true, 75}};
  for (const Step& s : steps) {
    if (auto r = phone::scan_phone(px, w, h, s.level, true, s.wide, s.tol)) return r;
  }
  return std::nullopt;
}

TEST(PhoneDetect, SharedSamplesGiveTheLiteralScansResults) {
  // The fixed seed repeats the same frames with a given compiler and standard library; others may
  // draw different ones, which the comparison tolerates.
  std::mt19937 rng(52);
  std::uniform_int_distribution<int> byte(0, 255), small(-12, 12);
  int found = 0;
  for (int round = 0; round < 150; ++round) {
    // Widths are multiples of 6, but most heights are not, so partial cell rows at the bottom are
    // covered too.
    const std::uint32_t w = 240 + 6 * (round % 7), h = 200 + 5 * (round % 5);
    Cells f(w, h, static_cast<std::uint8_t>(byte(rng) / 4));
    const int n = 1 + round % 4;
    for (int k = 0; k < n; ++k) {
      const std::uint32_t rw = 18 + byte(rng) % 90, rh = 40 + byte(rng) % 150;
      const std::uint32_t x = byte(rng) % w, y = byte(rng) % h;
      const int g = 40 + byte(rng) % 216;
      auto ch = [&](int d) { return static_cast<std::uint8_t>(std::clamp(g + d, 0, 255)); };
      // Red strays from green by up to 24 and blue by up to 48; a multiplier of 0 leaves that
      // channel equal to green.
      f.rect_px(x, y, rw, rh, ch(small(rng) * (round % 3)), ch(0), ch(small(rng) * (round % 5)));
    }
    for (std::size_t i = 0; i < f.px.size(); i += 4) {  // speckle
      if (byte(rng) < 8) f.px[i + byte(rng) % 3] = static_cast<std::uint8_t>(byte(rng));
    }
    const auto expect = literal_chain(f.px, w, h);
    found += expect.has_value();
    ASSERT_EQ(phone::find_phone(f.px, w, h), expect) << "round " << round;
    // Sampled once and reused for five levels, so a scan that depended on fresh samples would show
    // up here.
    const auto cells30 = phone::detail::sample_cells(f.px, w, h, 30);
    for (std::uint32_t level : {0u, 52u, 130u, 175u, 255u}) {
      ASSERT_EQ(phone::detail::scan_cells(cells30, f.px, w, h, level, round % 2 == 0, round % 3 == 0),
                phone::scan_phone(f.px, w, h, level, round % 2 == 0, round % 3 == 0, 30))
          << "round " << round << " level " << level;
    }
  }
  // Two empty results also compare equal, so enough frames must hold a phone for the agreement to
  // mean something.
  EXPECT_GT(found, 15) << "too few frames with a phone to compare";
}

// Largest distance between matching edges. Right and bottom are compared as positions, so errors
// in origin and size add up; the casts keep the differences signed.
int dist(const PhoneRect& r, const phone_scene::Box& b) {
  return std::max({std::abs(int(r.x) - b.x), std::abs(int(r.y) - b.y), std::abs(int(r.x + r.w) - (b.x + b.w)),
                   std::abs(int(r.y + r.h) - (b.y + b.h))});
}

TEST(PhoneDetect, RenderedPhonesAtScreenLevelsAcrossTheLadder) {
  // From 200 down, these greys fall one by one just into the ladder's seven levels: 160 misses 175
  // but passes 150, and 82 passes at 75 alone.
  for (std::uint8_t v : {240, 200, 160, 140, 122, 106, 94, 82}) {
    phone_scene::Spec spec;
    spec.seed = v;
    spec.screen_colour = {v, v, static_cast<std::uint8_t>(v + 2)};
    const auto scene = phone_scene::render(spec);
    const auto r = phone::find_phone(scene.canvas.rgba, scene.canvas.width, scene.canvas.height);
    ASSERT_TRUE(r) << int(v);
    EXPECT_LE(dist(*r, scene.truth.screen), 6) << int(v) << ": " << r->x << "," << r->y << " " << r->w << "x" << r->h;
  }
  const auto big = phone_scene::render(phone_scene::scaled({}, 2.0));
  const auto r = phone::find_phone(big.canvas.rgba, big.canvas.width, big.canvas.height);
  ASSERT_TRUE(r);
  // The allowance stays at 6 pixels although the scene is scaled by 2.
  EXPECT_LE(dist(*r, big.truth.screen), 6);
}

TEST(PhoneDetect, ScenesWithoutAPhoneGiveNone) {
  for (int bg : {3, 0, 1, 2}) {
    phone_scene::Spec spec;
    spec.phone = false;
    spec.background = bg;
    const auto scene = phone_scene::render(spec);
    EXPECT_FALSE(phone::find_phone(scene.canvas.rgba, scene.canvas.width, scene.canvas.height)) << bg;
    EXPECT_FALSE(phone::find_phone_loose(scene.canvas.rgba, scene.canvas.width, scene.canvas.height)) << bg;
  }
}

}  // namespace
