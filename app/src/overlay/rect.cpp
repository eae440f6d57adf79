#include "overlay/rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace overlay {

namespace {

using i64 = std::int64_t;
constexpr i64 kMin = std::numeric_limits<std::int32_t>::min();
constexpr i64 kMax = std::numeric_limits<std::int32_t>::max();

// f x S truncated toward zero; NaN counts as 0; saturates at the 32-bit range.
i64 px(double f, std::int32_t s) {
  const double v = f * static_cast<double>(s);
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(kMax)) return kMax;
  if (v <= static_cast<double>(kMin)) return kMin;
  return static_cast<i64>(v);
}

// lo below lo, hi above hi, else v (lo wins when the range is empty, as the placement rules ask).
i64 clamp(i64 v, i64 lo, i64 hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

std::int32_t narrow(i64 v) { return static_cast<std::int32_t>(std::clamp(v, kMin, kMax)); }

WinRect make(i64 x, i64 y, i64 w, i64 h) { return WinRect{narrow(x), narrow(y), narrow(w), narrow(h)}; }

}  // namespace

bool picture_fits(std::string_view placement, std::int32_t W, std::int32_t H) {
  const std::int32_t least = placement == "custom" ? 20 : 50;
  return W >= least && H >= least;
}

WinRect overlay_rect(const config::Area& a, std::int32_t W, std::int32_t H) {
  const i64 ax = px(a.x, W), ay = px(a.y, H), aw = px(a.w, W), ah = px(a.h, H);
  const i64 band0 = px(0.4, H);
  const i64 side = px(0.35, W);
  const i64 band = clamp(band0, 50, H);

  if (a.placement == "custom") {
    const i64 w = clamp(px(a.out_w, W), 20, W);
    const i64 bh = clamp(px(a.out_h, H), 20, H);
    const i64 x = clamp(px(a.out_x, W), 0, W - w);
    const i64 bt = clamp(px(a.out_y, H), 0, H - bh);
    const i64 h = std::min<i64>(std::max(bh, band0), H);  // at least 0.4 of the picture, never lower than the box
    i64 y;
    if (a.out_valign == "top")
      y = bt;
    else if (a.out_valign == "middle")
      y = bt + bh / 2 - h / 2;
    else
      y = bt + bh - h;
    return make(x, clamp(y, 0, H - h), w, h);
  }
  if (a.placement == "under_text" || a.placement == "above_text") {
    const i64 h = std::min<i64>(ah + band0, H);
    const i64 w = clamp(aw, 50, W);
    const i64 x = clamp(ax, 0, W - w);
    const i64 y = a.placement == "under_text" ? clamp(ay, 0, H - h) : clamp(ay + ah - h, 0, H - h);
    return make(x, y, w, h);
  }
  i64 x0, y0, w0;
  if (a.placement == "below") {
    x0 = ax, y0 = ay + ah, w0 = aw;
  } else if (a.placement == "right") {
    x0 = ax + aw, y0 = ay, w0 = side;
  } else if (a.placement == "left") {
    x0 = ax - side, y0 = ay, w0 = side;
  } else if (a.placement == "over") {
    x0 = ax, y0 = ay + ah - band0, w0 = aw;
  } else {  // "above", the default
    x0 = ax, y0 = ay - band0, w0 = aw;
  }
  const i64 w = clamp(w0, 50, W);
  return make(clamp(x0, 0, W - w), clamp(y0, 0, H - band), w, band);
}

std::string label_safe_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    out.push_back('_');
    // One "_" for the whole character: skip its continuation bytes (a stray byte counts as one character).
    std::size_t len = 1;
    if (b >= 0xC0 && b < 0xE0) len = 2;
    else if (b >= 0xE0 && b < 0xF0) len = 3;
    else if (b >= 0xF0 && b < 0xF8) len = 4;
    std::size_t n = 1;
    while (n < len && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    i += n;
  }
  return out;
}

}  // namespace overlay
