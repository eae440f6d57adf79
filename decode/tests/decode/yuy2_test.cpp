#include "decode/yuy2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace decode {
namespace {

TEST(Yuy2, StretchTables) {
  const auto& t = yuy2_tables(true);
  // Luma: 16 -> 0, 235 -> 255 over 219 steps. Chroma: 16..240 around 128 over 224 steps.
  const struct {
    int x, luma, chroma;
  } rows[] = {{0, 0, 0},       {16, 0, 1},       {17, 1, 2},       {64, 56, 56},  {127, 129, 127},
              {128, 130, 128}, {200, 214, 209}, {235, 255, 249}, {240, 255, 255}, {255, 255, 255}};
  for (const auto& r : rows) {
    EXPECT_EQ(t.luma[r.x], r.luma) << r.x;
    EXPECT_EQ(t.chroma[r.x], r.chroma) << r.x;
  }
  for (int x = 0; x < 256; ++x) {
    EXPECT_EQ(yuy2_tables(false).luma[x], x);
    EXPECT_EQ(yuy2_tables(false).chroma[x], x);
  }
}

TEST(Yuy2, RowsPairsAndStrides) {
  // 5 x 3 with padded strides: the odd last column is dropped; chroma row r / 2.
  decode::DecodedPicture p;
  p.width = 5;
  p.height = 3;
  p.luma_stride = 8;
  p.chroma_stride = 4;
  p.y = {1, 2, 3, 4, 5, 0, 0, 0, 11, 12, 13, 14, 15, 0, 0, 0, 21, 22, 23, 24, 25};
  p.u = {50, 51, 52, 0, 60, 61, 62};
  p.v = {70, 71, 72, 0, 80, 81, 82};
  const std::vector<std::uint8_t> want = {1,  50, 2,  70, 3,  51, 4,  71,   // row 0, chroma row 0
                                          11, 50, 12, 70, 13, 51, 14, 71,   // row 1, chroma row 0
                                          21, 60, 22, 80, 23, 61, 24, 81};  // row 2, chroma row 1
  EXPECT_EQ(i420_to_yuy2(p, false), want);

  auto short_v = p;
  short_v.v.resize(5);
  EXPECT_TRUE(i420_to_yuy2(short_v, false).empty());
  auto narrow = p;
  narrow.luma_stride = 3;
  EXPECT_TRUE(i420_to_yuy2(narrow, false).empty());
}

// The eight-pair path against the table loop: every byte value through both stretches, and pair counts around the
// eight-pair blocks so that the tail after the last block is covered too.
TEST(Yuy2, RowMatchesThePlainLoop) {
  std::vector<std::uint8_t> y(512), u(256), v(256);
  for (std::size_t i = 0; i < 256; ++i) {
    y[2 * i] = static_cast<std::uint8_t>(i);
    y[2 * i + 1] = static_cast<std::uint8_t>(255 - i);
    u[i] = static_cast<std::uint8_t>(i);
    v[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  for (const bool expand : {false, true}) {
    for (const std::size_t pairs : {0, 1, 7, 8, 9, 15, 16, 17, 31, 255, 256}) {
      std::vector<std::uint8_t> fast(4 * pairs + 8, 0xEE), plain(4 * pairs + 8, 0xEE);
      yuy2_row(y.data(), u.data(), v.data(), pairs, expand, fast.data());
      yuy2_row_plain(y.data(), u.data(), v.data(), pairs, expand, plain.data());
      EXPECT_EQ(fast, plain) << "pairs " << pairs << " expand " << expand;  // the bytes past the row untouched too
    }
  }
}

// Whole pictures of odd sides and padded strides, random planes: the conversion equals the plain loop row by row.
TEST(Yuy2, PicturesMatchThePlainLoop) {
  std::mt19937 rng(7);
  const struct {
    std::uint32_t w, h, luma_stride, chroma_stride;
  } cases[] = {{1, 1, 1, 1},      {2, 1, 2, 1},     {17, 3, 17, 9},     {17, 5, 32, 16},
               {33, 4, 40, 17},   {64, 2, 64, 32},  {101, 7, 128, 64},  {1920, 3, 1984, 992}};
  for (const auto& c : cases) {
    decode::DecodedPicture p;
    p.width = c.w;
    p.height = c.h;
    p.luma_stride = c.luma_stride;
    p.chroma_stride = c.chroma_stride;
    const std::size_t crows = (c.h + 1) / 2;
    p.y.resize(std::size_t(c.luma_stride) * c.h);
    p.u.resize(std::size_t(c.chroma_stride) * crows);
    p.v.resize(p.u.size());
    for (auto* plane : {&p.y, &p.u, &p.v}) {
      for (auto& b : *plane) b = static_cast<std::uint8_t>(rng());
    }
    const std::size_t w = c.w & ~1u, pairs = w / 2;
    for (const bool expand : {false, true}) {
      std::vector<std::uint8_t> want(w * c.h * 2);
      for (std::size_t r = 0; r < c.h; ++r) {
        yuy2_row_plain(p.y.data() + r * c.luma_stride, p.u.data() + r / 2 * c.chroma_stride,
                       p.v.data() + r / 2 * c.chroma_stride, pairs, expand, want.data() + r * w * 2);
      }
      EXPECT_EQ(i420_to_yuy2(p, expand), want) << c.w << "x" << c.h << " expand " << expand;
      EXPECT_EQ(yuy2_bytes(p), want.size());
      // Into a longer buffer: the picture's bytes written, the rest left alone; a shorter one is refused untouched.
      std::vector<std::uint8_t> into(want.size() + 4, 0xEE);
      if (!want.empty()) {
        ASSERT_TRUE(i420_to_yuy2_into(p, expand, into));
        EXPECT_TRUE(std::equal(want.begin(), want.end(), into.begin()));
        EXPECT_EQ(std::vector<std::uint8_t>(into.end() - 4, into.end()), std::vector<std::uint8_t>(4, 0xEE));
        std::vector<std::uint8_t> shorter(want.size() - 1, 0xEE);
        EXPECT_FALSE(i420_to_yuy2_into(p, expand, shorter));
        EXPECT_EQ(shorter, std::vector<std::uint8_t>(want.size() - 1, 0xEE));
      } else {
        EXPECT_FALSE(i420_to_yuy2_into(p, expand, into));
      }
    }
  }
}

}  // namespace
}  // namespace decode
