#include "play/yuy2.h"

#include <gtest/gtest.h>

namespace ps::play {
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

}  // namespace
}  // namespace ps::play
