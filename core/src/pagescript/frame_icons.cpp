#include "pagescript/frame_icons.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game_icons/icons.h"
#include "json/writer.h"
#include "ocr/icon_pictures.h"

namespace pagescript {
namespace {

// A rectangle value as the matcher takes it: at least 0 (NaN as 0), at most the 32-bit range, cut towards zero.
std::uint32_t side(double v) {
  if (!(v > 0)) return 0;
  return static_cast<std::uint32_t>(std::min(v, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

// The frame's pixels x0 <= x < x1, y0 <= y < y1 as a picture of their own.
ocr::RgbaPicture copy_region(const capture::CapturedFrame& frame, std::uint32_t x0, std::uint32_t y0,
                             std::uint32_t x1, std::uint32_t y1) {
  ocr::RgbaPicture p;
  p.width = x1 - x0;
  p.height = y1 - y0;
  p.rgba.resize(std::size_t{p.width} * p.height * 4);
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* s = frame.pixels.data() + (std::size_t{y} * frame.w + x0) * 4;
    std::copy(s, s + std::size_t{p.width} * 4, p.rgba.data() + std::size_t{y - y0} * p.width * 4);
  }
  return p;
}

}  // namespace

std::optional<std::vector<game_icons::IconScore>> icon_scores(const capture::CapturedFrame& frame, const PxRect& rect) {
  const std::uint32_t x = side(rect.x), y = side(rect.y), w = side(rect.w), h = side(rect.h);
  if (w < 6 || h < 6 || std::uint64_t{x} + w > frame.w || std::uint64_t{y} + h > frame.h) return std::nullopt;
  // The matcher looks a little around the rectangle (its background ring and the shifted boxes it tries, within an
  // eighth of the height and a few pixels), so it is given the rectangle with a wide margin instead of a copy of the
  // whole frame; at the frame's edges the margin is cut as the frame cuts it.
  const std::uint32_t margin = h / 4 + 16;
  const std::uint32_t x0 = x > margin ? x - margin : 0, y0 = y > margin ? y - margin : 0;
  const auto x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{x} + w + margin, frame.w));
  const auto y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{y} + h + margin, frame.h));
  return game_icons::score_icon(copy_region(frame, x0, y0, x1, y1), x - x0, y - y0, w, h);
}

std::string game_icon_at(const capture::CapturedFrame& frame, const PxRect& rect) {
  auto scores = icon_scores(frame, rect);
  if (!scores) return {};
  return game_icons::accepted_match(*scores).value_or(std::string());
}

std::string game_icon_scores(const capture::CapturedFrame& frame, const PxRect& rect) {
  auto scores = icon_scores(frame, rect);
  std::string out;
  json::Writer w(out);
  w.begin_array();
  if (scores) {
    for (std::size_t i = 0; i < scores->size() && i < 3; ++i) {
      w.element();
      w.begin_array();
      w.element();
      w.string((*scores)[i].name);
      w.element();
      w.f64(std::round(static_cast<double>((*scores)[i].score) * 1000.0) / 1000.0);
      w.end_array();
    }
  }
  w.end_array();
  return out;
}

std::optional<std::string> cut_icon(const capture::CapturedFrame& frame, const PxRect& rect, double threshold) {
  // The region: the rectangle grown by 4 pixels, cut to the frame (x + w + 4 saturates instead of overflowing).
  auto edge = [](double v, std::uint32_t limit) {
    if (std::isnan(v)) return std::uint32_t{0};
    return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  const std::uint32_t left = edge(rect.x - 4, frame.w), right = edge(rect.x + rect.w + 4, frame.w);
  const std::uint32_t top = edge(rect.y - 4, frame.h), bottom = edge(rect.y + rect.h + 4, frame.h);
  if (right <= left || bottom <= top) return std::nullopt;
  const ocr::RgbaPicture region = copy_region(frame, left, top, right, bottom);
  const std::uint32_t xi = side(rect.x), yi = side(rect.y);
  const std::uint32_t x = xi > left ? xi - left : 0, y = yi > top ? yi - top : 0;
  const auto t = static_cast<std::uint8_t>(std::isnan(threshold) ? 0.0 : std::clamp(threshold, 0.0, 255.0));
  return ocr::icon_data_url(region, x, y, side(rect.w), side(rect.h), t);
}

std::string builtin_icon_url(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const auto& icons = game_icons::builtin_icons();
  auto it = icons.find(key);
  return it == icons.end() ? std::string() : it->second.url;
}

}  // namespace pagescript
