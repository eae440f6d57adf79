#include "ocr/types/picture.h"

#include <cmath>
#include <cstring>

namespace ocr {

namespace {
double clamp01(double v) {
  if (std::isnan(v)) return 0.0;
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}
// floor(f * size) with f in [0, 1]: never negative and never above size.
std::uint32_t edge(double f, std::uint32_t size) {
  double p = std::floor(f * static_cast<double>(size));
  if (!(p > 0.0)) return 0;
  if (p >= static_cast<double>(size)) return size;
  return static_cast<std::uint32_t>(p);
}
}  // namespace

std::optional<RgbaPicture> crop_area(const std::uint8_t* rgba, std::uint64_t byte_len, std::uint32_t width,
                                     std::uint32_t height, double x, double y, double w, double h) {
  if (rgba == nullptr || !picture_fits(byte_len, width, height)) return std::nullopt;
  // A NaN fraction counts as 0 before anything is added to it (so a NaN left edge cuts from the frame's edge).
  auto num = [](double v) { return std::isnan(v) ? 0.0 : v; };
  x = num(x), y = num(y), w = num(w), h = num(h);
  const double fx0 = clamp01(x), fy0 = clamp01(y);
  const double fx1 = clamp01(x + w), fy1 = clamp01(y + h);
  const std::uint32_t x0 = edge(fx0, width), x1 = edge(fx1, width);
  const std::uint32_t y0 = edge(fy0, height), y1 = edge(fy1, height);
  const std::uint32_t cw = x1 > x0 ? x1 - x0 : 0;
  const std::uint32_t ch = y1 > y0 ? y1 - y0 : 0;
  if (cw < 8 || ch < 8) return std::nullopt;

  RgbaPicture out;
  out.width = cw;
  out.height = ch;
  const std::size_t row_bytes = static_cast<std::size_t>(cw) * 4;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  out.rgba.reserve(row_bytes * ch);  // rows appended, never zeroed first
  for (std::uint32_t r = 0; r < ch; ++r) {
    const std::uint8_t* src = rgba + static_cast<std::size_t>(y0 + r) * stride + static_cast<std::size_t>(x0) * 4;
    out.rgba.insert(out.rgba.end(), src, src + row_bytes);
  }
  return out;
}

}  // namespace ocr
