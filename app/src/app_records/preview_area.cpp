#include "app_records/preview_area.h"

#include <algorithm>
#include <cmath>

namespace preview_shot {

const json::Record<Area>& json_record(const Area*) {
  static const json::Record<Area> r = json::Record<Area>("Area")
                                          .field("x", &Area::x, json::required)
                                          .field("y", &Area::y, json::required)
                                          .field("w", &Area::w, json::required)
                                          .field("h", &Area::h, json::required)
                                          .field("page_w", &Area::page_w, json::required);
  return r;
}

json::Result<Area> read_area(const json::Value& v) { return json::record_of<Area>().from_value(v); }

namespace {

// Rounded half away from zero and held to 0 ... 2^32-1.
std::uint32_t to_pixels(double v) {
  const double r = std::round(v);
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(r);
}

}  // namespace

base::Result<Crop> crop_of(const Area& a, std::uint32_t picture_w, std::uint32_t picture_h) {
  const base::Error not_showing("the preview isn't showing");
  for (const double v : {a.x, a.y, a.w, a.h, a.page_w}) {
    if (!std::isfinite(v)) return not_showing;
  }
  const double scale = static_cast<double>(picture_w) / std::max(a.page_w, 1.0);
  Crop c{to_pixels(a.x * scale), to_pixels(a.y * scale), to_pixels(a.w * scale), to_pixels(a.h * scale)};
  c.width = std::min(c.width, c.left >= picture_w ? 0u : picture_w - c.left);
  c.height = std::min(c.height, c.top >= picture_h ? 0u : picture_h - c.top);
  if (c.width < 8 || c.height < 8) return not_showing;
  return c;
}

}  // namespace preview_shot
