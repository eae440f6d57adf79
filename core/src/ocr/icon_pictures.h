#pragma once
// Icons cut out of a frame as small transparent PNG pictures (data URLs), for icons in text lines that are not one of
// the built-in buttons. Every row of the cut box keeps the span from its first to its last icon pixel opaque (holes
// included, so the icon's inner symbol stays visible), with a half-transparent pixel (alpha 110) on each side; the rest
// of the row is transparent. The colours are the frame's; only the alpha channel is computed.

#include <cstdint>
#include <optional>
#include <string>

#include "ocr/picture.h"

namespace ocr {

// Cuts the box (x, y, w, h) grown by 2 pixels on each side (cut to the picture) by brightness max(R, G, B): none when
// the brightest pixel is not at least 40 above the border level (the median brightness of the box's outer pixels; a
// border level of 216 or more needs a peak of 255); otherwise the icon pixels are those brighter than
// min(threshold, (peak + border level) / 2). A threshold of 0 hands the grown box to cut_icon_by_colour instead.
std::optional<std::string> icon_data_url(const RgbaPicture& picture, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                         std::uint32_t h, std::uint8_t threshold);

// Cuts the box with corners (x0, y0) and (x1, y1), upper ends excluded, by the distance from its border colour (the
// per-channel median of its outer pixels): icon pixels differ from it by more than 36 in some channel. A box without
// icon pixels comes back opaque and unchanged. None for an empty box or one that reaches beyond the picture.
std::optional<std::string> cut_icon_by_colour(const RgbaPicture& picture, std::uint32_t x0, std::uint32_t y0,
                                              std::uint32_t x1, std::uint32_t y1);

}  // namespace ocr
