#include "chat/panel.h"

#include <algorithm>
#include <utility>

namespace chat {

namespace {

// A frame pixel; outside the frame or its bytes it reads as black.
Rgb8 pixel_at(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint64_t x, std::uint64_t y) {
  if (x >= width) return {};
  const std::uint64_t i = (y * width + x) * 4;
  if (i + 2 >= frame.size()) return {};
  return {frame[i], frame[i + 1], frame[i + 2]};
}

std::uint8_t max_channel(const Rgb8& c) { return std::max({c.r, c.g, c.b}); }
std::uint8_t min_channel(const Rgb8& c) { return std::min({c.r, c.g, c.b}); }

}  // namespace

bool is_whitish(const Rgb8& c) {
  const int mn = min_channel(c), ch = max_channel(c) - mn;
  return (mn > 194 && ch < 61) || (mn > 139 && ch < 26);
}

std::optional<ocr::PixelRect> find_chat_panel(std::span<const std::uint8_t> frame, std::uint32_t width,
                                              std::uint32_t height) {
  if (width < 320 || height < 180 || frame.size() < std::uint64_t{width} * height * 4) return std::nullopt;
  const std::uint64_t fx = std::uint64_t{width} * 7 / 10, fy = std::uint64_t{height} * 7 / 10;
  const std::uint64_t g = std::max<std::uint64_t>(3, height / 180);
  const std::uint64_t cols = (width - fx) / g, rows = (height - fy) / g;
  if (cols == 0 || rows == 0) return std::nullopt;

  std::vector<std::uint8_t> light(cols * rows, 0);
  for (std::uint64_t r = 0; r < rows; ++r) {
    for (std::uint64_t c = 0; c < cols; ++c) {
      const std::uint64_t cx = fx + c * g, cy = fy + r * g;
      const std::pair<std::uint64_t, std::uint64_t> points[] = {
          {cx + 1, cy + 1}, {cx + g - 2, cy + 1}, {cx + 1, cy + g - 2}, {cx + g - 2, cy + g - 2}, {cx + g / 2, cy + g / 2}};
      int whitish = 0;
      for (const auto& [x, y] : points) whitish += is_whitish(pixel_at(frame, width, x, y)) ? 1 : 0;
      light[r * cols + c] = whitish >= 3 ? 1 : 0;
    }
  }

  // the largest 4-connected group of light cells, the first found on a tie; an explicit stack for the fill
  struct Group {
    std::uint64_t cells = 0, c0 = 0, c1 = 0, r0 = 0, r1 = 0;
  } best;
  std::vector<std::uint8_t> seen(light.size(), 0);
  std::vector<std::uint64_t> stack;
  for (std::uint64_t start = 0; start < light.size(); ++start) {
    if (light[start] == 0 || seen[start] != 0) continue;
    Group grp{0, start % cols, start % cols, start / cols, start / cols};
    seen[start] = 1;
    stack.assign(1, start);
    while (!stack.empty()) {
      const std::uint64_t i = stack.back();
      stack.pop_back();
      const std::uint64_t c = i % cols, r = i / cols;
      ++grp.cells;
      grp.c0 = std::min(grp.c0, c);
      grp.c1 = std::max(grp.c1, c);
      grp.r0 = std::min(grp.r0, r);
      grp.r1 = std::max(grp.r1, r);
      auto visit = [&](std::uint64_t j) {
        if (light[j] != 0 && seen[j] == 0) {
          seen[j] = 1;
          stack.push_back(j);
        }
      };
      if (c > 0) visit(i - 1);
      if (c + 1 < cols) visit(i + 1);
      if (r > 0) visit(i - cols);
      if (r + 1 < rows) visit(i + cols);
    }
    if (grp.cells > best.cells) best = grp;
  }
  if (best.cells == 0) return std::nullopt;

  if (best.c0 == 0 || best.r0 == 0 || best.c1 + 3 > cols) return std::nullopt;
  const std::uint64_t pw = g * (best.c1 - best.c0 + 1), ph = g * (best.r1 - best.r0 + 1);
  const double fw = width, fh = height;
  if (pw < 0.13 * fw || pw > 0.26 * fw || ph < 0.05 * fh || ph > 0.28 * fh) return std::nullopt;
  if (static_cast<double>(g * g * best.cells) / static_cast<double>(pw * ph) < 0.7) return std::nullopt;
  const std::uint64_t px = fx + g * best.c0, py = fy + g * best.r0;
  if (static_cast<double>(px + pw) < 0.95 * fw) return std::nullopt;

  std::uint64_t samples = 0, dark = 0;
  for (std::uint64_t y = py; y < py + ph; y += 2) {
    for (std::uint64_t x = px; x < px + pw; x += 2) {
      ++samples;
      const bool inside = y < height;
      if (!inside || max_channel(pixel_at(frame, width, x, y)) < 90) ++dark;
    }
  }
  if (dark * 100 < samples || dark * 4 > samples) return std::nullopt;
  return ocr::PixelRect{static_cast<std::uint32_t>(px), static_cast<std::uint32_t>(py),
                        static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph)};
}

Rgb8 median_colour(const std::vector<Rgb8>& colours) {
  if (colours.empty()) return {};
  if (colours.size() == 1) return colours.front();
  std::vector<std::uint8_t> channel(colours.size());
  Rgb8 out;
  for (int k = 0; k < 3; ++k) {
    std::uint8_t Rgb8::*field = k == 0 ? &Rgb8::r : k == 1 ? &Rgb8::g : &Rgb8::b;
    for (std::size_t i = 0; i < colours.size(); ++i) channel[i] = colours[i].*field;
    std::sort(channel.begin(), channel.end());
    out.*field = channel[channel.size() / 2];
  }
  return out;
}

Rgb8 ink_colour(std::span<const std::uint8_t> frame, std::uint32_t width, const ocr::PixelRect& box) {
  std::vector<Rgb8> dark;
  for (std::uint64_t y = box.y; y < std::uint64_t{box.y} + box.h; ++y) {
    for (std::uint64_t x = box.x; x < std::uint64_t{box.x} + box.w; ++x) {
      const Rgb8 c = pixel_at(frame, width, x, y);
      if (max_channel(c) <= 109) dark.push_back(c);
    }
  }
  if (dark.empty()) return {};
  std::stable_sort(dark.begin(), dark.end(), [](const Rgb8& a, const Rgb8& b) {
    return int{a.r} + a.g + a.b < int{b.r} + b.g + b.b;
  });
  dark.resize(std::max<std::size_t>(1, dark.size() / 3));
  return median_colour(dark);
}

std::optional<ocr::PixelRect> find_badge(std::span<const std::uint8_t> frame, std::uint32_t width,
                                         const ocr::PixelRect& panel, std::uint32_t band) {
  const std::uint64_t y0 = std::uint64_t{panel.y} + 2;
  const std::uint64_t y1 = std::uint64_t{panel.y} + std::max<std::uint32_t>(12, band) + 6;
  const std::uint64_t x0 = std::uint64_t{panel.x} + std::uint64_t{panel.w} * 4 / 5;
  const std::uint64_t span = panel.w / 5;
  if (span <= 2 || y1 <= y0) return std::nullopt;
  const std::uint64_t x1 = x0 + span - 2;
  std::uint64_t count = 0, left = UINT64_MAX, right = 0, top = UINT64_MAX, bottom = 0;
  for (std::uint64_t y = y0; y < y1; ++y) {
    for (std::uint64_t x = x0; x < x1; ++x) {
      const Rgb8 c = pixel_at(frame, width, x, y);
      if (max_channel(c) - min_channel(c) <= 60) continue;
      ++count;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (count <= 19) return std::nullopt;
  const std::uint64_t w = right - left + 1, h = bottom - top + 1;
  if (h < 8 || w < 8 || h * 15 < w * 10 || w * 15 < h * 10) return std::nullopt;
  return ocr::PixelRect{static_cast<std::uint32_t>(left == 0 ? 0 : left - 1),
                        static_cast<std::uint32_t>(top == 0 ? 0 : top - 1), static_cast<std::uint32_t>(w + 2),
                        static_cast<std::uint32_t>(h + 2)};
}

}  // namespace chat
