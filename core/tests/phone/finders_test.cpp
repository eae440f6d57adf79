// The pixel searches beside the message items on drawn shapes: the round picture along a row, the block of
// differing pixels, the square picture left of a bubble and the bubble's outline.
#include <gtest/gtest.h>

#include "paint.h"
#include "phone/finders.h"

namespace {

using phone::Rgb;
using phone_test::Paint;

constexpr Rgb kBack{240, 240, 240};
constexpr Rgb kBubble{200, 210, 230};
constexpr Rgb kInk{40, 90, 160};

void disk(Paint& p, double cx, double cy, double rx, double ry, Rgb c) {
  for (std::int64_t y = 0; y < p.h; ++y) {
    for (std::int64_t x = 0; x < p.w; ++x) {
      const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
      if (u * u + v * v <= 1.0) p.set(x, y, c);
    }
  }
}

std::optional<phone::Disk> disk_left(const Paint& p, std::int64_t x0, std::int64_t y0, std::int32_t c,
                                     std::int32_t limit = 200) {
  return phone::find_disk(p.px, p.w, p.h, x0, y0, phone::pack(kBubble), phone::pack(kBack), c, -1, limit);
}

TEST(FindDisk, StartAndLimit) {
  Paint p(300, 200, kBack);
  p.rect(0, 80, 40, 40, kInk);
  EXPECT_FALSE(disk_left(p, 1, 100, 30)) << "g0 = -1";
  p = Paint(300, 200, kBack);
  p.rect(85, 85, 30, 30, kInk);
  EXPECT_TRUE(disk_left(p, 140, 100, 30, 30));
  EXPECT_FALSE(disk_left(p, 140, 100, 30, -1));
}

TEST(FindDisk, CircleAndSquareOfThirty) {
  Paint circle(300, 200, kBack);
  disk(circle, 100, 100, 15, 15, kInk);
  Paint square(300, 200, kBack);
  square.rect(85, 85, 30, 30, kInk);
  for (const Paint* p : {&circle, &square}) {
    const auto d = disk_left(*p, 140, 100, 30);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->d, 30);
    EXPECT_NEAR(static_cast<double>(d->cx), 99.5, 0.5);
    EXPECT_NEAR(static_cast<double>(d->cy), 99.5, 0.5);
  }
  // Walking right finds the same square.
  const auto right = phone::find_disk(square.px, square.w, square.h, 50, 100, phone::pack(kBubble),
                                      phone::pack(kBack), 30, 1, 200);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->d, 30);
}

TEST(FindDisk, EllipseAndStripeRejected) {
  Paint ellipse(300, 200, kBack);
  disk(ellipse, 100, 100, 20, 15, kInk);  // 40 x 30: 5 * 30 / 4 = 37 < 40
  EXPECT_FALSE(disk_left(ellipse, 150, 100, 30));
  Paint stripe(300, 200, kBack);
  stripe.rect(100, 99, 8, 3, kInk);  // found by the scan (8 >= run 7 for c = 20) but only 3 high
  EXPECT_FALSE(disk_left(stripe, 130, 100, 20));
}

TEST(FindDisk, RunLengthDecides) {
  // A stripe one shorter than the run is passed over and the disk behind it is found; a stripe as long as the
  // run decides the search (and is rejected).
  struct Case {
    std::int32_t c;
    std::int64_t run;
  };
  for (const auto& k : {Case{20, 7}, Case{40, 13}, Case{60, 20}}) {
    for (const std::int64_t len : {k.run, k.run + 1}) {
      Paint p(600, 300, kBack);
      p.rect(100, 150 - k.c / 2, k.c, k.c, kInk);  // the picture
      p.rect(100 + k.c + 40, 150, len, 1, kInk);   // a stripe between it and the start
      const auto d = disk_left(p, 100 + k.c + 40 + len + 10, 150, k.c, 400);
      EXPECT_EQ(d.has_value(), len == k.run) << "c " << k.c << " stripe " << len;
    }
  }
}

TEST(FindDisk, GapInsideTheDisk) {
  // gap = max(c/12, 3): 3 for c = 30, 5 for c = 60. A hole one longer than the gap stops the upward walk.
  struct Case {
    std::int32_t c;
    std::int64_t gap;
  };
  for (const auto& k : {Case{30, 3}, Case{60, 5}}) {
    for (const std::int64_t hole : {k.gap, k.gap + 1}) {
      Paint p(400, 300, kBack);
      p.rect(100, 150 - k.c / 2, k.c, k.c, kInk);
      const std::int64_t t = (100 + 100 + k.c - 1) / 2;
      p.rect(t, 150 - k.c / 2 + 2, 1, hole, kBubble);  // near the top, so the shortened block stays round
      const auto d = disk_left(p, 100 + k.c + 30, 150, k.c);
      ASSERT_TRUE(d) << k.c << " " << hole;
      EXPECT_EQ(d->d, hole == k.gap ? k.c : k.c - 2 - hole) << k.c << " " << hole;
    }
  }
}

TEST(FindBlock, ColumnsAndCuts) {
  const std::uint32_t ref = phone::pack(kBack);
  Paint p(200, 100, kBack);
  EXPECT_FALSE(phone::find_block(p.px, p.w, p.h, {10, 10, 100, 60}, ref, 40)) << "all reference colour";
  for (const std::uint32_t cols : {4u, 5u}) {
    Paint q(200, 100, kBack);
    q.rect(30, 20, cols, 10, kInk);
    const auto b = phone::find_block(q.px, q.w, q.h, {10, 10, 100, 60}, ref, 40);
    EXPECT_EQ(b.has_value(), cols == 5) << cols;
    if (b) { EXPECT_EQ(*b, (phone::Rect{28, 18, 9, 14})); }
  }
  for (const std::uint32_t weak : {6u, 7u}) {
    Paint q(200, 100, kBack);
    q.rect(30, 20, 10, 10, kInk);
    q.rect(40 + weak, 20, 10, 10, kInk);
    const auto b = phone::find_block(q.px, q.w, q.h, {10, 10, 150, 60}, ref, 40);
    ASSERT_TRUE(b) << weak;
    EXPECT_EQ(b->w, weak == 6 ? 10 + weak + 10 + 4 : 14u) << weak;
  }
  // A region past the frame's right edge is cut there.
  Paint q(200, 100, kBack);
  q.rect(180, 20, 20, 10, kInk);
  const auto b = phone::find_block(q.px, q.w, q.h, {150, 10, 400, 60}, ref, 40);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, (phone::Rect{178, 18, 24, 14}));
}

// A bubble at (200, 300, 150, 40) on a phone (0, 0, 400, 400): the band left of it holds 31 x 29 = 899 samples
// (rows 289, 291 .. 349; columns 135, 137 .. 191). 18 % of them is 161.82.
struct SideScene {
  Paint p{400, 400, kBack};
  phone::Rect bubble{200, 300, 150, 40};
  phone::PhoneRect phone{0, 0, 400, 400};
  // `hits` sampled pixels of the square spanning rows 301..339 and columns 151..189; its corners first.
  explicit SideScene(int hits) {
    p.rect(200, 300, 150, 40, kBubble);
    std::vector<std::pair<int, int>> cells = {{151, 301}, {189, 339}};
    for (int y = 301; y <= 339; y += 2) {
      for (int x = 151; x <= 189; x += 2) {
        if ((x != 151 || y != 301) && (x != 189 || y != 339)) cells.emplace_back(x, y);
      }
    }
    for (int i = 0; i < hits; ++i) p.set(cells[static_cast<std::size_t>(i)].first, cells[static_cast<std::size_t>(i)].second, {200, 40, 40});
  }
  std::optional<phone::SidePicture> find() const {
    return phone::find_side_picture(p.px, p.w, p.h, bubble, phone::pack(kBubble), phone);
  }
};

TEST(FindSidePicture, ShareOfSamples) {
  EXPECT_FALSE(SideScene(161).find());
  const auto found = SideScene(162).find();
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (phone::SidePicture{189 - 200, 339 - 300, 38}));
}

TEST(FindSidePicture, NearTheEdgeAndDarkNeighbours) {
  SideScene scene(400);
  ASSERT_TRUE(scene.find());
  scene.p.set(147, 320, {30, 30, 30});  // dark 4 left of the picture, on its middle row (not a sample)
  EXPECT_FALSE(scene.find());
  SideScene edge(400);
  edge.bubble = {10, 300, 150, 20};  // f = 22, gap = 3, right = 7 < 29
  EXPECT_FALSE(edge.find());
}

TEST(BubbleOutline, ReachOnEachSide) {
  // A bubble 10 px around a box of 150 x h on the light screen.
  const phone::PhoneRect phone{0, 0, 400, 400};
  auto scene = [](std::uint32_t h, std::uint32_t margin) {
    Paint p(400, 400, kBack);
    p.rect(100 - margin, 100 - margin, 150 + 2 * margin, h + 2 * margin, kBubble);
    return p;
  };
  {
    const Paint p = scene(20, 10);
    const auto o = phone::find_bubble_outline(p.px, p.w, p.h, {100, 100, 150, 20}, phone::pack(kBubble),
                                              phone::pack(kBack), phone);
    ASSERT_TRUE(o);
    // The walks start at the box's edge pixels x + w and y + h, so the right and bottom reach one short.
    EXPECT_EQ(*o, (phone::Rect{90, 90, 169, 39}));
    EXPECT_FALSE(phone::find_bubble_outline(p.px, p.w, p.h, {100, 100, 150, 20}, phone::pack(kBubble),
                                            phone::pack({203, 213, 233}), phone))
        << "bubble and background 3 apart";
  }
  // The walk is 2 min(max(h, 10), 40) long: 24 steps for a 12 px line cannot reach a 30 px margin, 80 for 60 px can.
  for (const std::uint32_t h : {12u, 60u}) {
    const Paint p = scene(h, 30);
    const auto o = phone::find_bubble_outline(p.px, p.w, p.h, {100, 100, 150, h}, phone::pack(kBubble),
                                              phone::pack(kBack), phone);
    EXPECT_EQ(o.has_value(), h == 60) << h;
  }
  // Bubble colour on only one of the five left rows.
  Paint p(400, 400, kBack);
  p.rect(100, 90, 160, 40, kBubble);
  p.rect(90, 100 + 2 * 20 / 6, 10, 1, kBubble);
  EXPECT_FALSE(phone::find_bubble_outline(p.px, p.w, p.h, {100, 100, 150, 20}, phone::pack(kBubble),
                                          phone::pack(kBack), phone));
}

}  // namespace
