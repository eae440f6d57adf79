// The resampler: exact halvings take a fast path that must give the general path's bytes, the fixed-point sums stay
// within a grey level of each filter computed in double precision, and each filter is the one ImageMagick names.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resample/resample.h"

namespace {

using resample::Filter;

// A picture whose neighbouring bytes differ a lot (the sums see every weight), with full 0 and 255 values too.
std::vector<std::uint8_t> busy(std::uint32_t w, std::uint32_t h, std::uint32_t c) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * c);
  std::uint32_t s = 12345;
  for (std::size_t i = 0; i < p.size(); ++i) {
    s = s * 1103515245u + 12345u;
    const std::uint32_t r = (s >> 16) & 0xFF;
    p[i] = static_cast<std::uint8_t>(r < 20 ? 0 : r > 235 ? 255 : r);
  }
  return p;
}

// The filter in double precision, one channel, with the weights cut at the edges and normalised again; the vertical
// pass's values are kept within 0..255 as the picture between the passes.
double reference(Filter f, const std::vector<std::uint8_t>& p, std::uint32_t w, std::uint32_t h, std::uint32_t c,
                 std::uint32_t out_w, std::uint32_t out_h, std::uint32_t ox, std::uint32_t oy, std::uint32_t ch) {
  auto taps = [f](std::uint32_t n_in, std::uint32_t n_out, std::uint32_t i) {
    const double ratio = static_cast<double>(n_in) / n_out, scale = std::max(ratio, 1.0);
    const double centre = (i + 0.5) * ratio, reach = resample::support(f) * scale;
    std::vector<std::pair<std::uint32_t, double>> t;
    double sum = 0;
    for (std::int64_t j = 0; j < n_in; ++j) {
      if (std::abs(j + 0.5 - centre) >= reach) continue;
      const double v = resample::kernel(f, (j + 0.5 - centre) / scale);
      t.emplace_back(static_cast<std::uint32_t>(j), v);
      sum += v;
    }
    for (auto& [j, v] : t) v /= sum;
    return t;
  };
  double acc = 0;
  for (const auto& [x, wx] : taps(w, out_w, ox)) {
    double column = 0;
    for (const auto& [y, wy] : taps(h, out_h, oy)) column += wy * p[(static_cast<std::size_t>(y) * w + x) * c + ch];
    acc += wx * std::clamp(column, 0.0, 255.0);
  }
  return std::clamp(acc, 0.0, 255.0);
}

TEST(Resampler, KernelsAreTheNamedFilters) {
  struct Case {
    Filter f;
    double x, want;
  };
  const Case cases[] = {
      {Filter::triangle, 0, 1},       {Filter::triangle, 0.25, 0.75}, {Filter::triangle, 1, 0},
      {Filter::catmull_rom, 0, 1},    {Filter::catmull_rom, 1, 0},    {Filter::catmull_rom, 0.5, 0.5625},
      {Filter::catmull_rom, 1.5, -0.0625}, {Filter::catmull_rom, 2, 0}, {Filter::lanczos3, 0, 1},
      {Filter::lanczos3, 1, 0},       {Filter::lanczos3, 2, 0},       {Filter::lanczos3, 3, 0},
      {Filter::lanczos3, 0.5, 0.6079271018540267}, {Filter::lanczos3, -1.5, -0.1350949115231170},
  };
  for (const Case& k : cases) EXPECT_NEAR(resample::kernel(k.f, k.x), k.want, 1e-12) << static_cast<int>(k.f) << " " << k.x;
}

TEST(Resampler, TriangleHalvingFastPathGivesTheGeneralBytes) {
  struct Case {
    std::uint32_t w, h, c, oc, out_w, out_h;
  };
  const Case cases[] = {
      {384, 216, 4, 3, 192, 108},  // the snapshot's RGBA into RGB
      {64, 40, 4, 4, 32, 20},      // RGBA kept
      {50, 30, 3, 3, 25, 15},      // RGB
      {6, 6, 4, 3, 3, 3},          // the smallest halving with an inner sample
      {400, 90, 4, 3, 200, 60},    // halved across only: the rows take the general path
      {90, 400, 1, 1, 60, 200},    // halved down only, one channel
      {66, 40, 4, 4, 33, 20},      // an odd count of inner outputs, RGBA
      {70, 20, 4, 3, 35, 10},      // and into RGB
  };
  for (const Case& k : cases) {
    const auto p = busy(k.w, k.h, k.c);
    const auto fast = resample::resize(p, k.w, k.h, k.c, k.out_w, k.out_h, Filter::triangle, k.oc);
    const auto general = resample::resize_general(p, k.w, k.h, k.c, k.out_w, k.out_h, Filter::triangle, k.oc);
    ASSERT_EQ(fast.size(), static_cast<std::size_t>(k.out_w) * k.out_h * k.oc);
    EXPECT_EQ(fast, general) << k.w << "x" << k.h << " -> " << k.out_w << "x" << k.out_h;
  }
}

// RGBA halved both ways runs on wide vectors where the processor has them, in steps of 8 outputs with the rest one at
// a time: widths around the step and the reads' reach, both kept channel counts, and the extreme bytes.
TEST(Resampler, WideHalvingGivesTheBaselineBytes) {
  if (!resample::wide_vectors()) GTEST_SKIP() << "no AVX2 here: only the baseline path runs";
  std::vector<std::uint32_t> widths;
  for (std::uint32_t ow = 3; ow <= 40; ++ow) widths.push_back(ow);
  for (std::uint32_t ow : {63u, 64u, 65u, 250u, 960u}) widths.push_back(ow);
  for (const std::uint32_t oc : {3u, 4u})
    for (const std::uint32_t ow : widths) {
      const std::uint32_t w = 2 * ow, h = 14, oh = 7;
      const auto p = busy(w, h, 4);
      const auto wide = resample::resize(p, w, h, 4, ow, oh, Filter::triangle, oc);
      ASSERT_EQ(wide, resample::resize_baseline(p, w, h, 4, ow, oh, Filter::triangle, oc)) << ow << " channels " << oc;
      ASSERT_EQ(wide, resample::resize_general(p, w, h, 4, ow, oh, Filter::triangle, oc)) << ow << " channels " << oc;
    }
  // All bytes 255: the largest window sum (16,320) still rounds to 255, not past it.
  const std::vector<std::uint8_t> white(static_cast<std::size_t>(96) * 12 * 4, 255);
  for (std::uint8_t b : resample::resize(white, 96, 12, 4, 48, 6, Filter::triangle, 3)) ASSERT_EQ(b, 255);
}

TEST(Resampler, RowsReadOneAtATimeAndScaledInPartsGiveTheWholeBytes) {
  struct Case {
    std::uint32_t w, h, c, oc, out_w, out_h;
    Filter f;
  };
  const Case cases[] = {{384, 216, 4, 3, 192, 108, Filter::triangle},
                        {97, 53, 4, 4, 31, 17, Filter::triangle},
                        {20, 10, 3, 3, 47, 23, Filter::triangle},
                        {60, 40, 4, 4, 25, 18, Filter::lanczos3}};
  for (const Case& k : cases) {
    const auto p = busy(k.w, k.h, k.c);
    const auto whole = resample::resize(p, k.w, k.h, k.c, k.out_w, k.out_h, k.f, k.oc);
    // Each row handed out in a buffer of its slot, as a reader that prepares its rows does.
    std::vector<std::vector<std::uint8_t>> slots;
    const resample::RowReader rows = [&](std::uint32_t y, std::size_t slot) -> const std::uint8_t* {
      if (slots.size() <= slot) slots.resize(slot + 1);
      const auto* row = &p[static_cast<std::size_t>(y) * k.w * k.c];
      slots[slot].assign(row, row + static_cast<std::size_t>(k.w) * k.c);
      return slots[slot].data();
    };
    std::vector<std::uint8_t> parts(whole.size(), 0);
    const std::size_t row_bytes = static_cast<std::size_t>(k.out_w) * k.oc;
    const std::uint32_t cut = k.out_h / 3;
    // The later part first, its end past the last row.
    resample::resize_rows(rows, k.w, k.h, k.c, k.out_w, k.out_h, cut, k.out_h + 5, &parts[cut * row_bytes], k.f, k.oc);
    resample::resize_rows(rows, k.w, k.h, k.c, k.out_w, k.out_h, 0, cut, parts.data(), k.f, k.oc);
    EXPECT_EQ(parts, whole) << k.w << "x" << k.h << " -> " << k.out_w << "x" << k.out_h;
  }
}

TEST(Resampler, WithinAGreyLevelOfEachFilterInDoublePrecision) {
  struct Case {
    std::uint32_t w, h, out_w, out_h;
  };
  const Case cases[] = {{80, 60, 40, 30}, {97, 53, 31, 17}, {20, 10, 47, 23}, {300, 7, 64, 7}, {5, 5, 1, 1},
                        {9, 8, 36, 32}};
  for (const Filter f : {Filter::triangle, Filter::catmull_rom, Filter::lanczos3})
    for (const Case& k : cases) {
      const auto p = busy(k.w, k.h, 4);
      const auto out = resample::resize(p, k.w, k.h, 4, k.out_w, k.out_h, f, 4);
      for (std::uint32_t oy = 0; oy < k.out_h; ++oy)
        for (std::uint32_t ox = 0; ox < k.out_w; ++ox)
          for (std::uint32_t ch = 0; ch < 4; ++ch) {
            const double want = reference(f, p, k.w, k.h, 4, k.out_w, k.out_h, ox, oy, ch);
            const int got = out[(static_cast<std::size_t>(oy) * k.out_w + ox) * 4 + ch];
            ASSERT_LE(std::abs(got - want), 1.0) << "filter " << static_cast<int>(f) << " " << k.w << "x" << k.h
                                                 << " -> " << k.out_w << "x" << k.out_h << " at " << ox << "," << oy
                                                 << " channel " << ch;
          }
    }
}

TEST(Resampler, FlatPicturesStayFlat) {
  for (const Filter f : {Filter::triangle, Filter::catmull_rom, Filter::lanczos3})
    for (const std::uint8_t v : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{128}, std::uint8_t{255}}) {
      const std::vector<std::uint8_t> p(static_cast<std::size_t>(33) * 21 * 3, v);
      for (const auto& [ow, oh] : {std::pair{16u, 10u}, std::pair{11u, 7u}, std::pair{70u, 40u}})
        for (std::uint8_t b : resample::resize(p, 33, 21, 3, ow, oh, f)) ASSERT_EQ(b, v) << ow;
    }
}

TEST(Resampler, BadSizesGiveAZeroPictureOfTheOutputSize) {
  const std::vector<std::uint8_t> p(10 * 10 * 3, 200);
  EXPECT_EQ(resample::resize(p, 10, 11, 3, 4, 4), std::vector<std::uint8_t>(48, 0));  // too few bytes
  EXPECT_EQ(resample::resize(p, 0, 10, 3, 4, 4), std::vector<std::uint8_t>(48, 0));
  EXPECT_EQ(resample::resize(p, 10, 10, 9, 1, 1), std::vector<std::uint8_t>(9, 0));
  EXPECT_TRUE(resample::resize(p, 10, 10, 3, 0, 4).empty());
}

// A picture with smooth shading, some hard edges and text-like strokes, as a page script's crops are.
std::vector<std::uint8_t> scene(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h * 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* q = &p[(static_cast<std::size_t>(y) * w + x) * 3];
      q[0] = static_cast<std::uint8_t>(40 + 120 * (0.5 + 0.5 * std::sin(x * 0.07 + y * 0.03)));
      q[1] = static_cast<std::uint8_t>(30 + 150 * y / h);
      q[2] = static_cast<std::uint8_t>(60 + 100 * x / w);
      if ((x / 5) % 4 == 1 && y > h / 3 && y < 2 * h / 3) q[0] = q[1] = q[2] = 235;  // strokes
    }
  return p;
}

std::vector<std::uint8_t> read_ppm(const std::filesystem::path& file, std::uint32_t w, std::uint32_t h) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  std::uint32_t fw = 0, fh = 0, max = 0;
  in >> magic >> fw >> fh >> max;
  in.get();
  if (magic != "P6" || fw != w || fh != h || max != 255) return {};
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return in ? out : std::vector<std::uint8_t>{};
}

TEST(Resampler, EachFilterIsWithinTwoGreyLevelsOfImageMagicks) {
  const auto dir = std::filesystem::temp_directory_path() / ("resample_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::uint32_t w = 160, h = 48;
  const auto p = scene(w, h);
  {
    std::ofstream out(dir / "in.ppm", std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
  }
  struct Case {
    Filter f;
    const char* name;
  };
  for (const Case& c : {Case{Filter::triangle, "Triangle"}, Case{Filter::catmull_rom, "Catrom"},
                        Case{Filter::lanczos3, "Lanczos"}})
    for (const auto& [ow, oh] : {std::pair{480u, 144u}, std::pair{640u, 192u}, std::pair{100u, 20u}, std::pair{57u, 31u}}) {
      const std::string size = std::to_string(ow) + "x" + std::to_string(oh);
      const std::string cmd = "/usr/bin/convert '" + (dir / "in.ppm").string() + "' -filter " + c.name +
                              " -resize " + size + "! '" + (dir / "out.ppm").string() + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      const auto want = read_ppm(dir / "out.ppm", ow, oh);
      ASSERT_FALSE(want.empty()) << cmd;
      const auto got = resample::resize(p, w, h, 3, ow, oh, c.f);
      int worst = 0;
      for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
      EXPECT_LE(worst, 2) << c.name << " " << size;
    }
  std::filesystem::remove_all(dir);
}

}  // namespace
