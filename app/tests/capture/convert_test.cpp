/*
 * Checks the pixel conversions, picture scaling and PNG writing of a capture pipeline against
 * hand-worked values, reference formulas written out here, and OpenCV and libpng. Seeded random
 * pictures go through a conversion and are compared byte for byte with a slow reference, or within
 * a small tolerance where rounding may differ. Helpers build the padded inputs, so row pitch and
 * channel order are tested along with the arithmetic. The width limit for scaling is shared state
 * outside the tests, so each test that changes it does so through a guard object that sets it back
 * at scope end.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <random>

#include "capture/convert.h"
#include "support/files.h"

namespace capture {
namespace {

// The generator is seeded by the caller, so a failing picture comes out the same on the next run.
// Each byte is the low 8 bits of one draw.
std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// ---- YUY2 ----

TEST(Yuy2ToRgba, Coefficients) {
  // The scales are fixed-point numbers with 10 fraction bits, so 1024 stands for 1.0 and 1436 for
  // about 1.402. Full range keeps luma as it is (scale 1024, offset 0), while limited range first
  // takes off 16 and then stretches by 1192 / 1024, about 1.164.
  struct Case { bool bt709, full; Yuy2Coefficients want; } cases[] = {
      {false, true, {1436, 352, 731, 1815, 1024, 0}},
      {false, false, {1634, 401, 832, 2066, 1192, -16}},
      {true, true, {1613, 192, 479, 1900, 1024, 0}},
      {true, false, {1836, 218, 546, 2163, 1192, -16}},
  };
  for (const auto& c : cases) EXPECT_EQ(yuy2_coefficients(c.bt709, c.full), c.want) << c.bt709 << c.full;
}

TEST(Yuy2ToRgba, GoldenPixels) {
  using V = std::vector<std::uint8_t>;
  // Bytes run Y0, U, Y1, V, and 128 is zero chroma, so all three colours come from luma alone. In
  // limited range (235 - 16) * 1192 + 512 = 261560, and shifting right by 10 gives 255. In full
  // range 235 stays 235.
  const V white = {235, 128, 235, 128};
  EXPECT_EQ(yuy2_to_rgba(white, 2, 1, false, false), (V{255, 255, 255, 255, 255, 255, 255, 255}));
  EXPECT_EQ(yuy2_to_rgba(white, 2, 1, true, false), (V{255, 255, 255, 255, 255, 255, 255, 255}));
  EXPECT_EQ(yuy2_to_rgba(white, 2, 1, false, true), (V{235, 235, 235, 255, 235, 235, 235, 255}));
  EXPECT_EQ(yuy2_to_rgba(V{16, 128, 10, 128}, 2, 1, false, false), (V{0, 0, 0, 255, 0, 0, 0, 255}))
      << "black at 16, and luma below 16 clamps to 0";
  // A saturated red in BT.601 limited range: Y 81, U 90, V 240.
  const V red = yuy2_to_rgba(V{81, 90, 81, 240}, 2, 1, false, false);
  // By the formula red is (65 * 1192 + 112 * 1634 + 512) >> 10 = 254, and blue comes to -1 before
  // the clamp, so one step of slack is needed around the ideal 255, 0, 0.
  EXPECT_NEAR(red[0], 255, 1);
  EXPECT_NEAR(red[1], 0, 1);
  EXPECT_NEAR(red[2], 0, 1);
}

// The formula, pixel pair by pixel pair, as a reference for the vectorised conversion.
std::vector<std::uint8_t> yuy2_reference(const std::vector<std::uint8_t>& in, std::size_t pixels, bool bt709,
                                         bool full) {
  const Yuy2Coefficients k = yuy2_coefficients(bt709, full);
  auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
  // The zero fill matters for an odd pixel count: the loop below handles whole pairs only, so the
  // last pixel keeps 0 in all four bytes, alpha included.
  std::vector<std::uint8_t> out(pixels * 4, 0);
  for (std::size_t q = 0; q < pixels / 2; ++q) {
    const std::size_t p = q * 2;
    // One U and one V serve both pixels of the pair. Pairs are counted over the whole picture and
    // not per row, so with an odd width a pair can span the end of one row and the start of the
    // next.
    const int u = in[p * 2 + 1] - 128, v = in[p * 2 + 3] - 128;
    for (int e = 0; e < 2; ++e) {
      const int l = (in[p * 2 + e * 2] + k.luma_offset) * k.luma_scale;
      std::uint8_t* o = &out[(p + e) * 4];
      // Adding 512, half of 1024, before the shift rounds to nearest. The clamp has to come after
      // the shift, because strong chroma takes the sum below 0 or above 255.
      o[0] = clamp((l + k.cr_r * v + 512) >> 10);
      o[1] = clamp((l - (k.cb_g * u + k.cr_g * v) + 512) >> 10);
      o[2] = clamp((l + k.cb_b * u + 512) >> 10);
      o[3] = 255;
    }
  }
  return out;
}

TEST(Yuy2ToRgba, EveryPathFollowsTheFormulaExactly) {
  // The sizes cover a long even picture, an odd count of 111 pixels whose pairs cross row ends, a
  // very short row, and a single pixel, which has no pair at all and must come out as four zero
  // bytes.
  for (const auto& [w, h] : {std::pair{64u, 8u}, std::pair{37u, 3u}, std::pair{6u, 1u}, std::pair{1u, 1u}}) {
    const auto in = random_bytes(std::size_t(w) * h * 2, w * 31 + h);
    for (bool bt709 : {false, true})
      for (bool full : {false, true})
        EXPECT_EQ(yuy2_to_rgba(in, w, h, bt709, full), yuy2_reference(in, std::size_t(w) * h, bt709, full))
            << w << "x" << h << " bt709 " << bt709 << " full " << full;
  }
}

// Into a used buffer: every byte of the picture written (the odd picture's last pixel cleared), the rest of the buffer
// left alone; nothing written when the input or the buffer is short.
TEST(Yuy2ToRgba, IntoAUsedBufferGivesTheSamePicture) {
  for (const auto& [w, h] : {std::pair{64u, 8u}, std::pair{37u, 3u}, std::pair{1u, 1u}}) {
    // n is the output size at 4 bytes a pixel, and the input has 2 bytes a pixel, hence n / 2. The
    // buffer gets 4 bytes more than needed, filled with 0xAB, so a write past the picture shows up
    // at out[n].
    const std::size_t n = std::size_t(w) * h * 4;
    const auto in = random_bytes(n / 2, w + h);
    std::vector<std::uint8_t> out(n + 4, 0xAB);
    ASSERT_TRUE(yuy2_to_rgba_into(in, w, h, true, false, out));
    EXPECT_EQ((std::vector<std::uint8_t>(out.begin(), out.begin() + n)), yuy2_to_rgba(in, w, h, true, false));
    EXPECT_EQ(out[n], 0xAB);
    std::vector<std::uint8_t> short_out(n - 1, 0xAB);
    EXPECT_FALSE(yuy2_to_rgba_into(in, w, h, true, false, short_out));
    // One byte too few on either side must be refused before anything is written. The short buffer
    // still being all 0xAB proves that for the output side.
    EXPECT_FALSE(yuy2_to_rgba_into(std::span(in).first(in.size() - 1), w, h, true, false, out));
    EXPECT_EQ(short_out, std::vector<std::uint8_t>(n - 1, 0xAB));
  }
}

// Nine pixels make four pairs, which fill 32 bytes. Byte 31 is the alpha of the eighth pixel and
// must be 255, while the ninth pixel's four bytes stay 0.
TEST(Yuy2ToRgba, OddPixelCountLeavesLastPixelClear) {
  const std::vector<std::uint8_t> in(3 * 3 * 2, 200);
  const auto out = yuy2_to_rgba(in, 3, 3, false, true);
  ASSERT_EQ(out.size(), 36u);
  EXPECT_EQ(out[31], 255);
  EXPECT_EQ((std::vector<std::uint8_t>(out.end() - 4, out.end())), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST(Yuy2ToRgba, MatchesOpenCvWithin2) {
  cv::setNumThreads(1);
  const int w = 640, h = 360;
  auto yuy2 = random_bytes(static_cast<std::size_t>(w) * h * 2, 1);
  // OpenCV raises luma below 16 to 16 before converting; we keep the plain formula there, so compare legal luma.
  for (std::size_t i = 0; i < yuy2.size(); i += 2) yuy2[i] = static_cast<std::uint8_t>(16 + yuy2[i] % 240);
  const auto ours = yuy2_to_rgba(yuy2, w, h, false, false);
  // The Mat only wraps the vector's memory without copying it, so yuy2 must outlive src. OpenCV's
  // conversion uses BT.601 limited range, which is why ours is called with both flags false.
  cv::Mat src(h, w, CV_8UC2, const_cast<std::uint8_t*>(yuy2.data()));
  cv::Mat ref;
  cv::cvtColor(src, ref, cv::COLOR_YUV2RGBA_YUY2);
  ASSERT_EQ(ours.size(), ref.total() * 4);
  int worst = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - int(ref.data[i])));
  EXPECT_LE(worst, 2);
}

TEST(Conversions, ShortInputGivesEmptyResult) {
  const std::vector<std::uint8_t> in(100, 0);
  // A 4 x 4 picture needs 32 input bytes; 31 give an empty result, and exactly 32 give the full 64
  // bytes of output.
  EXPECT_TRUE(yuy2_to_rgba(std::span(in).first(4 * 4 * 2 - 1), 4, 4, false, false).empty());
  EXPECT_TRUE(yuy2_to_rgba(in, 0, 4, false, false).empty());
  EXPECT_EQ(yuy2_to_rgba(std::span(in).first(32), 4, 4, false, false).size(), 64u);
  EXPECT_TRUE(bgrx_to_yuy2(std::span(in).first(4 * 3 * 4 - 1), 4, 3).empty());
  // Width 5 becomes 4, so 4 * 3 * 4 = 48 input bytes are enough. A width of 1 becomes 0, which
  // leaves nothing to convert.
  EXPECT_EQ(bgrx_to_yuy2(std::span(in).first(4 * 3 * 4), 5, 3).size(), 4u * 3 * 2) << "odd width rounds down";
  EXPECT_TRUE(bgrx_to_yuy2(in, 1, 3).empty());
  EXPECT_EQ(yuy2_half(std::span(in).first(8 * 4 * 2 - 1), 8, 4).bytes.size(), 0u);
  EXPECT_EQ(yuy2_half(std::span(in).first(8 * 4 * 2), 8, 4).bytes.size(), 4u * 2 * 2);
}

// ---- 32-bit BGR to YUY2 ----

TEST(BgrxToYuy2, WhiteAndBlack) {
  using V = std::vector<std::uint8_t>;
  // The fourth byte of each pixel is ignored: 0 here and 9 in the black case change nothing. White
  // and black land on the limited range ends, 235 and 16.
  EXPECT_EQ(bgrx_to_yuy2(V{255, 255, 255, 0, 255, 255, 255, 0}, 2, 1), (V{235, 128, 235, 128}));
  EXPECT_EQ(bgrx_to_yuy2(V{0, 0, 0, 9, 0, 0, 0, 9}, 2, 1), (V{16, 128, 16, 128}));
  // Round trip through our own YUY2 conversion stays close (BT.709 limited); pairs of equal pixels, so the shared
  // chroma is exact.
  auto bgrx = random_bytes(64 * 4 * 4, 2);
  for (std::size_t p = 0; p < 64 * 4; p += 2) std::memcpy(&bgrx[(p + 1) * 4], &bgrx[p * 4], 4);
  const auto back = yuy2_to_rgba(bgrx_to_yuy2(bgrx, 64, 4), 64, 4, true, false);
  int worst = 0;
  for (std::size_t p = 0; p + 1 < 64 * 4; p += 2) {
    // Compare the pair's mean colour (chroma is shared by the pair).
    for (int c = 0; c < 3; ++c) {
      // The source is stored blue first and the result red first, so 2 - c picks the matching
      // source channel. Both values are sums over two pixels, so the limit of 6 allows a mean
      // error of 3 per pixel.
      const int src = (bgrx[p * 4 + 2 - c] + bgrx[(p + 1) * 4 + 2 - c]);
      const int got = back[p * 4 + c] + back[(p + 1) * 4 + c];
      worst = std::max(worst, std::abs(src - got));
    }
  }
  EXPECT_LE(worst, 6);
}

// ---- half-size YUY2 ----

TEST(Yuy2Half, SizesAndSampling) {
  const auto full = random_bytes(1920 * 1080 * 2, 3);
  Yuy2Picture p = yuy2_half(full, 1920, 1080);
  EXPECT_EQ(p.w, 960u);
  EXPECT_EQ(p.h, 540u);
  EXPECT_EQ(p.bytes.size(), 960u * 540 * 2);
  // Half of 1918 is 959, but YUY2 needs whole pairs, so the width drops to 958.
  EXPECT_EQ(yuy2_half(std::vector<std::uint8_t>(1918 * 4 * 2), 1918, 4).w, 958u);

  // Row j from input row 2j: Y0, mean(U0, U1) rounded, Y2, mean(V0, V1) rounded.
  const std::vector<std::uint8_t> in = {10, 1, 20, 2, 30, 4, 40, 5,  // row 0
                                        0,  0, 0,  0, 0,  0, 0,  0,  // row 1 (skipped)
                                        50, 9, 60, 9, 70, 10, 80, 11, 0, 0, 0, 0, 0, 0, 0, 0};
  // Worked from row 0: U is (1 + 4) / 2 = 2.5, up to 3, and V is (2 + 5) / 2 = 3.5, up to 4. Luma
  // is picked and not averaged, so 20 and 40 vanish. Output row 1 comes from input row 2.
  p = yuy2_half(in, 4, 4);
  EXPECT_EQ(p.bytes, (std::vector<std::uint8_t>{10, 3, 30, 4, 50, 10, 70, 10}));
}

// ---- HDR ----

std::uint16_t half_of(float v) { return std::bit_cast<std::uint16_t>(static_cast<_Float16>(v)); }

TEST(ResampleWeights, AllCodesMatchTheCompilersHalfType) {
  // Both ends of the code range are included, so 0 to 65535 yields 65536 entries and the index
  // equals the half-float code.
  const std::vector<float> t = resample_weights(1.0f, 0, 65535, false);
  ASSERT_EQ(t.size(), 65536u);
  int mismatches = 0;
  for (std::uint32_t c = 0; c < 65536; ++c) {
    const float ref = static_cast<float>(std::bit_cast<_Float16>(static_cast<std::uint16_t>(c)));
    // Only positive finite values keep their size. Negative numbers, both zeros, infinities and
    // NaN must all give plain +0.
    const float want = ref > 0 && std::isfinite(ref) ? ref : 0.0f;
    // Comparing bit patterns catches a -0, which would equal +0 as a float, and a NaN, which would
    // equal nothing. The count goes up for each mismatch, but only the first four are printed, so
    // a broken table doesn't flood the log.
    if (std::bit_cast<std::uint32_t>(t[c]) != std::bit_cast<std::uint32_t>(want) && ++mismatches < 5)
      ADD_FAILURE() << "code " << c << ": " << t[c] << " want " << want;
  }
  EXPECT_EQ(mismatches, 0);
  const std::vector<float> scaled = resample_weights(0.5f, 0x3C00, 0x3C01, false);  // 1.0 and the next half
  ASSERT_EQ(scaled.size(), 2u);
  EXPECT_EQ(scaled[0], 0.5f);
  // A first code above the last one is an empty range, not an error.
  EXPECT_TRUE(resample_weights(1.0f, 5, 4, false).empty());
}

TEST(HdrTables, EncodeGoldenValuesAndCache) {
  const HdrTablesPtr t = hdr_tables(1.0f);
  ASSERT_EQ(t->encode.size(), 4096u);
  // The curve is steep near black: index 2048, half of the range, encodes to 188 and index 1024 to
  // 137, as in the sRGB curve.
  const std::pair<int, int> golden[] = {{0, 0}, {1, 1}, {2, 2}, {12, 10}, {13, 10}, {1024, 137}, {2048, 188},
                                        {4095, 255}};
  for (auto [i, want] : golden) EXPECT_EQ(t->encode[i], want) << "i " << i;
  // This compares pointers, not contents: asking again with the same white must hand back the same
  // tables without building new ones.
  EXPECT_EQ(hdr_tables(1.0f), t) << "same white: same tables";
  const HdrTablesPtr t2 = hdr_tables(2.5f);
  EXPECT_NE(t2, t);
  EXPECT_EQ(t2->white, 2.5f);
  EXPECT_NE(hdr_tables(1.0f), t2) << "changing back rebuilds";
  // t is read here after other whites have been asked for, so a held pointer must keep its tables
  // alive when the cache moves on.
  EXPECT_EQ(t->values.size(), 65536u);
  EXPECT_EQ(t->bytes.size(), 65536u);
}

TEST(PlaneToBytes, IndexesClampIntoTheTable) {
  std::vector<std::uint8_t> table(4096);
  for (int i = 0; i < 4096; ++i) table[i] = static_cast<std::uint8_t>(i / 16);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> v = {0.0f, 1.0f, 2.0f, -1.0f, nan, 0.5f};
  // 0.5 picks index 2048, and 2048 / 16 = 128. Values of 1.0 and above stop at the last entry,
  // negatives at the first, and NaN also ends at the last entry, so no sample can index outside
  // the table.
  EXPECT_EQ(plane_to_bytes(v, table), (std::vector<std::uint8_t>{0, 255, 255, 0, 255, 128}));
  std::vector<std::uint8_t> tiny = {7, 9};
  // The upper bound follows the size of the table passed in, so with two entries 1.0 reads entry
  // 1.
  EXPECT_EQ(plane_to_bytes(std::vector<float>{1.0f}, tiny), (std::vector<std::uint8_t>{9}));
}

TEST(PlaneToBytes, TheTableEntriesOfTheSampleValues) {
  std::vector<std::uint8_t> table(4096);
  // Taking i modulo 251 makes neighbouring entries differ, so an index that is off by one fails
  // here, whereas the i / 16 table above would hide it.
  for (int i = 0; i < 4096; ++i) table[i] = static_cast<std::uint8_t>(i % 251);
  const std::pair<float, int> cases[] = {{-0.5f, 0}, {0.5f, 2048}, {2.0f, 4095}};
  for (auto [v, index] : cases) {
    EXPECT_EQ(plane_to_bytes(std::vector<float>{v}, table)[0], table[index]) << v;
  }
  // The codes are 1.0, infinity, -1.0 and NaN. Only the first survives, as 1.0 * 2.0 = 2.0.
  const std::pair<std::uint16_t, float> weights[] = {{0x3C00, 2.0f}, {0x7C00, 0.0f}, {0xBC00, 0.0f}, {0x7E00, 0.0f}};
  for (auto [code, want] : weights) {
    EXPECT_EQ(resample_weights(2.0f, code, code, false), std::vector<float>{want}) << std::hex << code;
  }
  EXPECT_TRUE(resample_weights(2.0f, 0, 10, true).empty());
}

// Packs pixels of (r, g, b) half codes into a 16-bit float RGBA buffer with the given pitch.
std::vector<std::uint8_t> hdr_buffer(const std::vector<std::array<std::uint16_t, 3>>& px, std::uint32_t w,
                                     std::uint32_t h, std::size_t pitch) {
  // The last row carries no padding, so the buffer is exactly as long as the smallest valid input.
  // h must be at least 1, since h - 1 is unsigned. The 0xEE filler would show up in the picture if
  // padding were read as pixels.
  std::vector<std::uint8_t> buf((h - 1) * pitch + w * 8, 0xEE);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto& p = px[y * w + x];
      std::uint8_t* o = buf.data() + y * pitch + x * 8;
      for (int c = 0; c < 3; ++c) {
        // Each half code is stored low byte first.
        o[c * 2] = static_cast<std::uint8_t>(p[c]);
        o[c * 2 + 1] = static_cast<std::uint8_t>(p[c] >> 8);
      }
      // The stored alpha is 0, yet the tests expect 255, so source alpha must not reach the
      // output.
      o[6] = o[7] = 0;
    }
  return buf;
}

TEST(HdrToRgba, GoldenPixels) {
  const float white = 2.5f;  // an SDR white of 200 nits
  const std::uint16_t neg = half_of(-1.0f), inf = 0x7C00, nan = 0x7E00;
  // A pixel brighter than white is scaled down by its largest channel, which keeps its hue. (2, 1,
  // 0) times white becomes (1, 0.5, 0) and so gives 255, 188, 0, the same as the first pixel. (4,
  // negative, 1) becomes (1, 0, 0.25), giving 255, 0, 137. Negative, infinite and NaN channels
  // count as 0.
  const std::vector<std::array<std::uint16_t, 3>> px = {
      {half_of(1.0f * white), half_of(0.5f * white), 0},
      {half_of(2.0f * white), half_of(1.0f * white), 0},
      {neg, inf, nan},
      {half_of(4.0f * white), neg, half_of(1.0f * white)},
  };
  const auto buf = hdr_buffer(px, 2, 2, 24);
  const auto out = hdr_to_rgba(buf, 2, 2, 24, white);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 188, 0, 255, 255, 188, 0, 255,  //
                                            0, 0, 0, 255, 255, 0, 137, 255}));
}

TEST(HdrToRgba, BadBuffersGiveTheAll255Picture) {
  const std::vector<std::array<std::uint16_t, 3>> px(6, {0, 0, 0});
  auto buf = hdr_buffer(px, 3, 2, 40);
  ASSERT_EQ(buf.size(), 40u + 24u);
  const std::vector<std::uint8_t> all255(3 * 2 * 4, 255);
  // The good buffer is black, so it can't be mistaken for the all-255 picture that marks a refused
  // one. The cases below differ from it by one byte of length, or by a pitch of 20 where a row
  // needs 3 * 8 = 24.
  EXPECT_NE(hdr_to_rgba(buf, 3, 2, 40, 1.0f), all255);
  EXPECT_EQ(hdr_to_rgba(std::span(buf).first(buf.size() - 1), 3, 2, 40, 1.0f), all255);
  EXPECT_EQ(hdr_to_rgba(buf, 3, 2, 20, 1.0f), all255) << "a pitch under w * 8";
  // With a zero side there is no picture to fill, so the result is empty rather than all 255.
  EXPECT_TRUE(hdr_to_rgba(buf, 0, 2, 40, 1.0f).empty());
  EXPECT_TRUE(hdr_to_rgba(buf, 3, 0, 40, 1.0f).empty());
  EXPECT_EQ(hdr_to_rgba({}, 1, 1, 8, 1.0f), (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST(HdrToRgba, ChunksFinishOnTheCallingThreadWhenThreadsFail) {
  const std::uint32_t w = 37, h = 23;
  std::mt19937 rng(4);
  std::vector<std::array<std::uint16_t, 3>> px(w * h);
  // Red and green stay below code 0x4800, which is 8.0, so they are finite and not negative. Blue
  // takes any 16-bit code, which brings in negatives, infinities and NaN.
  for (auto& p : px) p = {static_cast<std::uint16_t>(rng() % 0x4800), static_cast<std::uint16_t>(rng() % 0x4800),
                          static_cast<std::uint16_t>(rng())};
  const std::size_t pitch = w * 8 + 16;
  const auto buf = hdr_buffer(px, w, h, pitch);
  const auto reference = hdr_to_rgba(buf, w, h, pitch, 1.0f);

  std::atomic<int> started{0};
  const ThreadStarter first_only = [&](std::function<void()> job) -> std::optional<std::thread> {
    // Returning nullopt means no thread was started. The job was moved in and dies with this call,
    // so the converter must still be able to do that chunk itself on the calling thread.
    if (started++ > 0) return std::nullopt;
    return std::thread(std::move(job));
  };
  EXPECT_EQ(hdr_to_rgba(buf, w, h, pitch, 1.0f, first_only), reference);
  const ThreadStarter never = [](std::function<void()>) -> std::optional<std::thread> { return std::nullopt; };
  EXPECT_EQ(hdr_to_rgba(buf, w, h, pitch, 1.0f, never), reference);

  // Chunks of 2 rows over 5 rows: 2, 2, 1.
  std::vector<std::uint8_t> out(w * 5 * 4, 255), whole(w * 5 * 4, 255);
  const HdrTablesPtr t = hdr_tables(1.0f);
  // HdrInput gets a bare pointer to the tables, so t must stay in scope until both conversions are
  // done. The height of 5 uses only the first rows of the larger buffer.
  const HdrInput in{buf, w, 5, pitch, t.get()};
  convert_rows_parallel(out, 2, in);
  convert_hdr_rows(whole, 0, 5, in);
  EXPECT_EQ(out, whole);
  // Rows don't depend on the picture's height or on the chunking, so these five must equal the
  // first five of the full picture.
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()),
            std::vector<std::uint8_t>(reference.begin(), reference.begin() + w * 5 * 4));
}

// ---- downscale ----

struct WidthLimit {
  // The limit set here is global to the scaling code. The destructor restores 1920 even when an
  // ASSERT leaves the test early, but it always sets that value and not the one that was there
  // before, so guards shouldn't be nested.
  explicit WidthLimit(std::uint32_t l) { set_picture_width_limit(l); }
  ~WidthLimit() { set_picture_width_limit(1920); }
};

TEST(Downscale, Sizes) {
  // The factor is the width divided by the limit, rounded up, and both sides are divided by it,
  // rounding down. For 5120 x 1440 at limit 1920 it is 3, giving 1706 x 480. For 1921 it is
  // already 2, so the width falls to 960.
  struct Case { std::uint32_t limit, w, h, ow, oh; } cases[] = {
      {1920, 2560, 1440, 1280, 720}, {1920, 3840, 2160, 1920, 1080}, {1920, 5120, 1440, 1706, 480},
      {3840, 3840, 2160, 3840, 2160}, {1920, 1920, 1080, 1920, 1080}, {1920, 1921, 10, 960, 5},
  };
  for (const auto& c : cases) {
    WidthLimit limit(c.limit);
    const std::vector<std::uint8_t> px(static_cast<std::size_t>(c.w) * c.h * 4, 9);
    const CapturedFrame f = downscale_frame(px, c.w, c.h, c.w * 4, false);
    EXPECT_EQ(f.w, c.ow) << c.w << "x" << c.h;
    EXPECT_EQ(f.h, c.oh) << c.w << "x" << c.h;
    EXPECT_EQ(f.pixels.size(), static_cast<std::size_t>(c.ow) * c.oh * 4);
    EXPECT_EQ(f.seq, 0u);
  }
}

TEST(Downscale, SamplesFourPointsAndSwaps) {
  WidthLimit limit(2);
  // 6 x 3 picture, f = 3: output 2 x 1 from rows 0 and 1, columns (0, 1) and (3, 4).
  const std::uint32_t w = 6, h = 3;
  const std::size_t stride = w * 4 + 8;  // padded rows
  std::vector<std::uint8_t> px(stride * h, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = px.data() + y * stride + x * 4;
      // Each byte encodes its position differently: byte 0 depends on column and row, byte 1 on
      // the column, byte 2 on the row. A wrong sample point or swapped channel therefore changes
      // the result.
      p[0] = static_cast<std::uint8_t>(10 * x + y);
      p[1] = static_cast<std::uint8_t>(100 + x);
      p[2] = static_cast<std::uint8_t>(200 + y);
      p[3] = 7;
    }
  CapturedFrame f = downscale_frame(px, w, h, stride, false);
  ASSERT_EQ(f.w, 2u);
  ASSERT_EQ(f.h, 1u);
  // Pixel 0: (0,0), (0,1), (1,0), (1,1) → byte0 (0 + 10 + 1 + 11) / 4 = 5.
  EXPECT_EQ(f.pixels, (std::vector<std::uint8_t>{5, 100, 200, 255, 35, 103, 200, 255}));
  f = downscale_frame(px, w, h, stride, true);
  EXPECT_EQ(f.pixels, (std::vector<std::uint8_t>{200, 100, 5, 255, 200, 103, 35, 255}));
}

TEST(Downscale, EveryPathFollowsTheSamplingRule) {
  // Factors 2 (the vectorised path, with a tail) and 3, with and without the swap, on random pixels.
  for (const auto& [limit, w, h] : {std::tuple{20u, 38u, 9u}, std::tuple{40u, 80u, 4u}, std::tuple{10u, 29u, 7u}}) {
    WidthLimit l(limit);
    const std::size_t stride = w * 4 + 12;
    const auto px = random_bytes(stride * h, w);
    // The same rounded-up factor as in the scaler: 38 over 20 gives 2, and 29 over 10 gives 3.
    const std::uint32_t f = (w + limit - 1) / limit;
    for (bool swap : {false, true}) {
      const CapturedFrame got = downscale_frame(px, w, h, stride, swap);
      ASSERT_EQ(got.w, w / f);
      ASSERT_EQ(got.h, h / f);
      for (std::uint32_t j = 0; j < got.h; ++j)
        for (std::uint32_t k = 0; k < got.w; ++k) {
          const std::uint32_t r0 = f * j, r1 = std::min(f * j + f / 2, h - 1);
          const std::uint32_t c0 = f * k, c1 = std::min(f * k + f / 2, w - 1);
          for (int c = 0; c < 4; ++c) {
            // The swap exchanges channels 0 and 2 only; green and alpha stay in place.
            const int from = swap && c != 1 && c != 3 ? 2 - c : c;
            auto at = [&](std::uint32_t r, std::uint32_t col) { return px[r * stride + col * 4 + from]; };
            const int want = c == 3 ? 255 : (at(r0, c0) + at(r0, c1) + at(r1, c0) + at(r1, c1)) >> 2;
            ASSERT_EQ(got.pixels[(j * got.w + k) * 4 + c], want) << w << " swap " << swap << " at " << j << "," << k;
          }
        }
    }
  }
}

TEST(Downscale, CopyForcesAlphaAndSwaps) {
  const std::vector<std::uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};  // 2 x 1, stride 12
  EXPECT_EQ(downscale_frame(px, 2, 1, 12, false).pixels, (std::vector<std::uint8_t>{1, 2, 3, 255, 5, 6, 7, 255}));
  EXPECT_EQ(downscale_frame(px, 2, 1, 12, true).pixels, (std::vector<std::uint8_t>{3, 2, 1, 255, 7, 6, 5, 255}));
}

TEST(Downscale, BadLengthsOrStrideGiveEmptyFrame) {
  const std::vector<std::uint8_t> px(4 * 4 * 4, 1);
  EXPECT_EQ(downscale_frame(px, 4, 4, 16, false).w, 4u);
  EXPECT_TRUE(downscale_frame(std::span(px).first(63), 4, 4, 16, false).pixels.empty());
  EXPECT_TRUE(downscale_frame(px, 4, 4, 15, false).pixels.empty()) << "stride under w * 4";
  // Three strides of 17 plus a last row of 16 bytes need 67 bytes, and there are 64.
  EXPECT_TRUE(downscale_frame(px, 4, 4, 17, false).pixels.empty()) << "(h - 1) * stride + w * 4 > bytes";
  EXPECT_TRUE(downscale_frame(px, 0, 4, 16, false).pixels.empty());
  EXPECT_TRUE(downscale_frame(px, 4, 0, 16, false).pixels.empty());
  // With a 64-bit size_t, 3 * stride + 16 would wrap round to 13 and seem to fit in 64 bytes, so
  // the length check must not rely on the plain product.
  EXPECT_TRUE(downscale_frame(px, 4, 4, std::numeric_limits<std::size_t>::max(), false).pixels.empty());
  WidthLimit limit(1);
  EXPECT_TRUE(downscale_frame(px, 4, 2, 16, false).pixels.empty()) << "f = 4 leaves no output row";
}

// ---- PNG ----

struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("qv-capture") {}
};

// Reads a PNG as tightly packed RGBA. On failure it returns an empty vector and leaves *w and *h
// untouched, so a comparison with real pixels fails without a separate error path.
std::vector<std::uint8_t> read_png(const std::filesystem::path& p, std::uint32_t* w, std::uint32_t* h) {
  png_image img;
  // libpng's simplified API requires the structure to be zeroed and its version set before the
  // first call.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, p.c_str())) return {};
  // The format must be set after the header is read and before the size is computed, because
  // PNG_IMAGE_SIZE depends on it and libpng converts to it while reading.
  img.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return {};
  *w = img.width;
  *h = img.height;
  return px;
}

TEST(SaveFramePng, WritesAndReadsBack) {
  TempDir dir;
  CapturedFrame f{random_bytes(13 * 7 * 4, 5), 1, 13, 7};
  const auto path = dir.path / "frame.png";
  ASSERT_TRUE(save_frame_png(f, path).ok());
  std::uint32_t w = 0, h = 0;
  EXPECT_EQ(read_png(path, &w, &h), f.pixels);
  EXPECT_EQ(w, 13u);
  EXPECT_EQ(h, 7u);
}

TEST(SaveFramePng, Failures) {
  TempDir dir;
  // A 10 x 10 frame needs 400 bytes, so 399 is one short.
  EXPECT_EQ(save_frame_png(CapturedFrame{std::vector<std::uint8_t>(399), 0, 10, 10}, dir.path / "a.png").error().text(),
            "bad frame");
  EXPECT_EQ(save_frame_png(CapturedFrame{{}, 0, 10, 10}, dir.path / "b.png").error().text(), "bad frame");
  // Width times height times 4 doesn't fit in 64 bits here, and the frame must still be refused as
  // bad.
  EXPECT_EQ(save_frame_png(CapturedFrame{{}, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}, dir.path / "c.png").error().text(),
            "bad frame");
  EXPECT_FALSE(std::filesystem::exists(dir.path / "a.png")) << "nothing is written for a bad frame";
  // The frame itself is valid, so this reaches the file system and fails on the absent directory
  // "no". The error must carry the system's own message.
  const auto missing = save_frame_png(CapturedFrame{std::vector<std::uint8_t>(4), 0, 1, 1}, dir.path / "no/x.png");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().text().find("No such file or directory"), std::string::npos) << missing.error().text();
}

}  // namespace
}  // namespace capture
