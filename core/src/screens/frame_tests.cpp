#include "screens/frame_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <limits>

#include "screens/word_keys.h"
#include "text/text.h"

namespace screens {

namespace {

bool has_pixels(const FrameView& f) {
  return f.w > 0 && f.h > 0 && static_cast<std::uint64_t>(f.w) * f.h * 4 <= f.rgba.size();
}

const std::uint8_t* pixel(const FrameView& f, std::uint64_t x, std::uint64_t y) {
  return f.rgba.data() + (y * f.w + x) * 4;
}

std::uint8_t grey(const std::uint8_t* p) { return static_cast<std::uint8_t>((3u * p[0] + 6u * p[1] + p[2]) / 10u); }

// A fraction times a size as a whole pixel count: truncated toward zero, negative values and NaN giving 0, values past
// the 32-bit range giving its largest value.
std::uint64_t to_pixels(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint64_t>(v);
}

Look sample_grid(const FrameView& f, const Rect& r, std::uint64_t rows, std::uint64_t cols) {
  Look out;
  if (!has_pixels(f)) return out;
  out.reserve(rows * cols);
  const std::uint64_t x0 = to_pixels(r.x * f.w), y0 = to_pixels(r.y * f.h);
  const std::uint64_t wp = std::max<std::uint64_t>(to_pixels(r.w * f.w), 1);
  const std::uint64_t hp = std::max<std::uint64_t>(to_pixels(r.h * f.h), 1);
  for (std::uint64_t j = 0; j < rows; ++j) {
    const std::uint64_t y = std::min<std::uint64_t>(y0 + ((2 * j + 1) * hp) / (2 * rows), f.h - 1);
    for (std::uint64_t k = 0; k < cols; ++k) {
      const std::uint64_t x = std::min<std::uint64_t>(x0 + ((2 * k + 1) * wp) / (2 * cols), f.w - 1);
      out.push_back(grey(pixel(f, x, y)));
    }
  }
  return out;
}

// The largest weighted sum 3R + 6G + B of n pixels taken every second pixel from p, reading no byte past
// p + 8 (n - 1) + 4. The sums fit in 16 bits (at most 2550).
std::uint32_t peak_sum_scalar(const std::uint8_t* p, std::uint64_t n) {
  std::uint32_t best = 0;
  for (std::uint64_t i = 0; i < n; ++i, p += 8) best = std::max<std::uint32_t>(best, 3u * p[0] + 6u * p[1] + p[2]);
  return best;
}

// The same on AVX2: 8 pixels (32 bytes) a step, the weighted sums of all of them made by two multiply-adds, the odd
// pixels masked off before the maximum.
__attribute__((target("avx2"))) std::uint32_t peak_sum_avx2(const std::uint8_t* p, std::uint64_t n) {
  const __m256i weights = _mm256_set1_epi32(0x00010603);  // bytes R, G, B, A times 3, 6, 1, 0
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i even = _mm256_set_epi32(0, -1, 0, -1, 0, -1, 0, -1);
  __m256i best = _mm256_setzero_si256();
  std::uint64_t i = 0;
  // a step reads pixels 2i .. 2i + 7, so it needs 4 more sampled pixels after 2i (the last one at 2i + 6) and one
  // pixel beyond them: i + 4 < n keeps pixel 2i + 7 below pixel 2 (n - 1)
  for (; i + 4 < n; i += 4) {
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * i));
    const __m256i pairs = _mm256_maddubs_epi16(px, weights);  // 3R + 6G and B per pixel
    const __m256i sums = _mm256_madd_epi16(pairs, ones);      // 3R + 6G + B per pixel, 32-bit
    best = _mm256_max_epi32(best, _mm256_and_si256(sums, even));
  }
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), best);
  std::uint32_t out = *std::max_element(lanes, lanes + 8);
  return std::max(out, peak_sum_scalar(p + 8 * i, n - i));
}

std::uint32_t peak_sum_of_every_second_pixel(const std::uint8_t* p, std::uint64_t n) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2 ? peak_sum_avx2(p, n) : peak_sum_scalar(p, n);
}

}  // namespace

bool frame_is_dark(const FrameView& frame) {
  if (!has_pixels(frame)) return false;
  const std::uint64_t top = frame.h / 10, bottom = 9ull * frame.h / 10;
  const std::uint64_t left = frame.w / 10, right = 9ull * frame.w / 10;
  const std::uint64_t rows = bottom > top ? (bottom - top + 7) / 8 : 0;
  const std::uint64_t cols = right > left ? (right - left + 7) / 8 : 0;
  if (rows == 0 || cols == 0) return false;
  std::uint64_t sum = 0;
  for (std::uint64_t r = 0; r < rows; ++r) {
    const std::uint8_t* p = pixel(frame, left, top + 8 * r);
    // the next sampled row is fetched while this one is read: the rows lie far apart in memory
    const std::uint8_t* next = r + 1 < rows ? pixel(frame, left, top + 8 * (r + 1)) : nullptr;
    std::uint64_t row_sum = 0;
    for (std::uint64_t c = 0; c < cols; ++c, p += 32) {
      if (next && (c & 1) == 0) __builtin_prefetch(next + c * 32);
      row_sum += std::max({p[0], p[1], p[2]});
    }
    sum += row_sum;
  }
  return sum / (rows * cols) < 25;
}

Look crop_small(const FrameView& frame, const Rect& rect) { return sample_grid(frame, rect, 6, 24); }

Look crop_region(const FrameView& frame, const Rect& rect) { return sample_grid(frame, rect, 32, 64); }

bool region_matches(const FrameView& frame, const Rect& rect, const Look& look) {
  if (look.empty()) return true;
  if (!has_pixels(frame)) return false;
  const Look cur = crop_small(frame, rect);
  const std::size_t n = std::min(kSmallLook, look.size());
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<std::uint32_t>(std::abs(int(cur[i]) - int(look[i])));
  return sum / look.size() < 6;
}

bool region_changed(const FrameView& frame, const Rect& rect, const Look& look) {
  if (look.empty()) return false;
  if (!has_pixels(frame)) return true;
  const Look cur = crop_region(frame, rect);
  const std::size_t n = std::min(kLargeLook, look.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::abs(int(cur[i]) - int(look[i])) > 40) ++count;
  }
  return count >= 3;
}

std::vector<std::uint32_t> row_peaks(const FrameView& frame, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0,
                                     std::uint32_t y1) {
  std::vector<std::uint32_t> out;
  if (!has_pixels(frame)) return out;
  const std::uint32_t last_row = std::min(y1, frame.h - 1);
  const std::uint32_t xr = std::min(x1, frame.w - 1);
  if (y0 > last_row) return out;
  out.reserve(static_cast<std::size_t>(last_row) - y0 + 1);
  for (std::uint64_t y = y0; y <= last_row; ++y) {
    // the largest weighted sum of the row's pixels gives its largest grey value, divided once
    std::uint32_t peak = 0;
    if (xr >= x0) {
      peak = peak_sum_of_every_second_pixel(pixel(frame, x0, y), (xr - x0) / 2 + 1);
    }
    out.push_back(peak / 10);
  }
  return out;
}

bool texts_similar(std::string_view a, std::string_view b) {
  auto word_set = [](std::string_view s) {
    std::unordered_set<std::string> set;
    for (std::string_view piece : text::split_whitespace(s)) {
      std::string w = letters_key(piece);
      if (w.size() > 1) set.insert(std::move(w));
    }
    return set;
  };
  const auto sa = word_set(a), sb = word_set(b);
  if (sa.empty() || sb.empty()) return letters_key(a) == letters_key(b);
  const auto& smaller = sa.size() <= sb.size() ? sa : sb;
  const auto& larger = sa.size() <= sb.size() ? sb : sa;
  std::size_t shared = 0;
  for (const auto& w : smaller) shared += larger.count(w);
  return 2 * shared >= smaller.size();
}

void add_words(std::string_view text, std::unordered_set<std::string>& words) {
  for (std::string_view piece : text::split_whitespace(text)) {
    const std::string_view w = text::trim_chars(piece, [](char32_t c) { return !text::is_alnum(c); });
    if (w.size() > 1) words.emplace(w);
  }
}

}  // namespace screens
