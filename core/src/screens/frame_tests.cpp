#include "screens/frame_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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

}  // namespace

bool frame_is_dark(const FrameView& frame) {
  if (!has_pixels(frame)) return false;
  const std::uint64_t top = frame.h / 10, bottom = 9ull * frame.h / 10;
  const std::uint64_t left = frame.w / 10, right = 9ull * frame.w / 10;
  std::uint64_t sum = 0, rows = 0, cols = 0;
  for (std::uint64_t y = top; y < bottom; y += 8) {
    ++rows;
    cols = 0;
    for (std::uint64_t x = left; x < right; x += 8) {
      ++cols;
      const std::uint8_t* p = pixel(frame, x, y);
      sum += std::max({p[0], p[1], p[2]});
    }
  }
  if (rows == 0 || cols == 0) return false;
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
    std::uint32_t peak = 0;
    if (xr >= x0) {
      const std::uint8_t* row = pixel(frame, 0, y);
      for (std::uint64_t x = x0; x <= xr; x += 2) peak = std::max<std::uint32_t>(peak, grey(row + x * 4));
    }
    out.push_back(peak);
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

void add_words(std::string_view s, std::unordered_set<std::string>& words) {
  for (std::string_view piece : text::split_whitespace(s)) {
    const std::string_view w = text::trim_chars(piece, [](char32_t c) { return !text::is_alnum(c); });
    if (w.size() > 1) words.emplace(w);
  }
}

}  // namespace screens
