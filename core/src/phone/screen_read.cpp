#include "phone/screen_read.h"

#include <algorithm>
#include <cmath>

#include "phone/picture_boxes.h"
#include "phone/pixels.h"
#include "phone/probes.h"
#include "phone/screen_reader.h"

namespace phone {

namespace {

constexpr double kRadians = 0.017453292519943295;

// Clamped to 0 .. 4294967295 and truncated; NaN counts as 0.
std::uint32_t to_u32(double v) {
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(v);
}

PhoneQuad turned_quad(const PhoneQuad& q, const PhoneRect& rect, double tilt) {
  const double a = -tilt * kRadians, c = std::cos(a), s = std::sin(a);
  const double cx = rect.x + 0.5 * rect.w, cy = rect.y + 0.5 * rect.h;
  PhoneQuad out;
  for (std::size_t i = 0; i < 4; ++i) {
    const double u = q.corners[i].x - cx, v = q.corners[i].y - cy;
    out.corners[i] = {cx + u * c - v * s, cy + u * s + v * c};
  }
  return out;
}

// The upright box inside a quad: from the inner one of each pair of side corners to the other. Clamped to the u32
// range, NaN as 0.
Rect inner_box(const PhoneQuad& q) {
  const auto& [tl, tr, br, bl] = q.corners;
  const double left = std::max(tl.x, bl.x), top = std::max(tl.y, tr.y), right = std::min(tr.x, br.x),
               bottom = std::min(bl.y, br.y);
  // Rounded inwards.
  const std::uint32_t x0 = to_u32(std::ceil(left)), y0 = to_u32(std::ceil(top));
  const std::uint32_t x1 = to_u32(std::floor(right)), y1 = to_u32(std::floor(bottom));
  return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
}

// The screen's box two pixels in (the screen's outermost pixels blend with the body), cut to the phone rectangle;
// the phone rectangle itself when less than 9 pixels are left either way.
PhoneRect inside(const Rect& screen, const PhoneRect& rect) {
  const Rect r{screen.x + 2, screen.y + 2, screen.w > 4 ? screen.w - 4 : 0, screen.h > 4 ? screen.h - 4 : 0};
  const std::uint64_t x1 = std::min<std::uint64_t>(std::uint64_t{r.x} + r.w, std::uint64_t{rect.x} + rect.w);
  const std::uint64_t y1 = std::min<std::uint64_t>(std::uint64_t{r.y} + r.h, std::uint64_t{rect.y} + rect.h);
  const std::uint32_t x0 = std::max(r.x, rect.x), y0 = std::max(r.y, rect.y);
  if (!(x1 > x0 + 8 && y1 > y0 + 8)) return rect;
  return {x0, y0, static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

}  // namespace

bool in_turn_band(double tilt) {
  const double size = std::abs(tilt);
  return std::isnan(tilt) || (size >= 1.0 && size <= 35.0);
}

Rect quad_rect(const PhoneQuad& q) {
  const auto& [tl, tr, br, bl] = q.corners;
  const double left = (tl.x + bl.x) / 2, top = (tl.y + tr.y) / 2, right = (tr.x + br.x) / 2,
               bottom = (br.y + bl.y) / 2;
  return {to_u32(left), to_u32(top), to_u32(std::max(right - left, 1.0)), to_u32(std::max(bottom - top, 1.0))};
}

std::vector<std::uint8_t> turn_picture(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& rect,
                                       double angle) {
  std::vector<std::uint8_t> out(frame.begin(), frame.end());
  if (!detail::frame_fits(frame, width, height) || width < 2 || height < 2 || !std::isfinite(angle)) return out;
  const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{rect.x} - rect.w / 8, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{rect.x} + rect.w + rect.w / 8, width);
  const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{rect.y} - rect.h / 12, 0);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{rect.y} + rect.h + rect.h / 12, height);
  const double t = angle * kRadians, c = std::cos(t), s = std::sin(t);
  const double cx = rect.x + 0.5 * rect.w, cy = rect.y + 0.5 * rect.h;
  const double xmax = width - 1.0, ymax = height - 1.0;
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  for (std::int64_t y = y0; y < y1; ++y) {
    const double dy = static_cast<double>(y) - cy;
    std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * stride;
    for (std::int64_t x = x0; x < x1; ++x) {
      const double dx = static_cast<double>(x) - cx;
      const double sx = cx + dx * c - dy * s, sy = cy + dx * s + dy * c;
      if (!(sx >= 0 && sx < xmax && sy >= 0 && sy < ymax)) continue;
      const auto ix = static_cast<std::uint32_t>(sx), iy = static_cast<std::uint32_t>(sy);
      const double fx = sx - ix, fy = sy - iy;
      const std::uint8_t* p00 = frame.data() + static_cast<std::size_t>(iy) * stride + std::size_t{ix} * 4;
      const std::uint8_t* p01 = p00 + stride;
      std::uint8_t* d = row + static_cast<std::size_t>(x) * 4;
      for (int k = 0; k < 3; ++k) {
        const double v = (p00[k] * (1 - fx) + p00[k + 4] * fx) * (1 - fy) + (p01[k] * (1 - fx) + p01[k + 4] * fx) * fy;
        // v lies in [0, 255]: halves away from zero is floor(v + 0.5).
        d[k] = static_cast<std::uint8_t>(std::min(v + 0.5, 255.0));
      }
    }
  }
  return out;
}

PhoneReadout read_phone_screen(const ocr::OcrEngines& engines, Frame frame, std::uint32_t width, std::uint32_t height,
                               PhoneRect rect) {
  PhoneReadout out;
  out.quad = find_screen_corners(frame, width, height, rect);
  detail::ScreenWords first_words = detail::read_screen_words(engines, frame, width, height, rect);
  out.tilt = first_words.tilt;
  const bool turn = in_turn_band(first_words.tilt);
  // A screen held slightly slanted (not turned) leaves strips of the phone's dark body inside the phone rectangle
  // along its sides, which the searches beside the bubbles (contact pictures, the screen's light tone) would take
  // for screen: these search inside the upright box that the screen's corners enclose. The words keep the crop of
  // the phone rectangle.
  const PhoneRect first_screen = !turn && out.quad ? inside(inner_box(*out.quad), rect) : rect;
  PhoneRead first;
  first.tilt = first_words.tilt;
  first.items = detail::screen_items(std::move(first_words), frame, width, height, rect, first_screen);
  auto boxes_on = [&](Frame picture, const std::optional<PhoneQuad>& q, const std::vector<PhoneItem>& items) {
    const Rect box = q ? quad_rect(*q) : Rect{rect.x, rect.y, rect.w, rect.h};
    PictureBoxes b = find_picture_boxes(picture, width, height, box, items);
    out.photos = std::move(b.photos);
    out.stickers = std::move(b.stickers);
  };
  if (!turn) {
    out.read_quad = out.quad;
    boxes_on(frame, out.quad, first.items);
    out.screen = find_screen_edges(frame, width, height, rect);
    out.items = std::move(first.items);
    return out;
  }
  std::vector<std::uint8_t> turned = turn_picture(frame, width, height, rect, first.tilt);
  // The phone rectangle holds the slanted screen; once turned upright the screen is narrower, with strips of the
  // phone's body along its sides, so the turned screen is read inside its own corners when these were found.
  std::optional<PhoneQuad> turned_corners;
  if (out.quad) turned_corners = turned_quad(*out.quad, rect, first.tilt);
  const PhoneRect second_rect = turned_corners ? inside(quad_rect(*turned_corners), rect) : rect;
  PhoneRead second = read_screen_items(engines, turned, width, height, second_rect);
  if (second.items.size() + 1 < first.items.size()) {
    out.read_quad = out.quad;
    boxes_on(frame, out.quad, first.items);
    out.items = std::move(first.items);
    return out;
  }
  out.screen = find_screen_edges(turned, width, height, rect);
  out.read_quad = turned_corners;
  boxes_on(turned, out.read_quad, second.items);
  out.items = std::move(second.items);
  out.turned = std::move(turned);
  return out;
}

}  // namespace phone
