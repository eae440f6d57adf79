#pragma once
// The game's chat panel: the light box of an incoming message in the bottom-right corner of the frame, its colours
// and the coloured badge in its top-right corner.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "chat/icon_marks.h"
#include "ocr/picture.h"

namespace chat {

// Light enough to be the panel's background: min channel over 194 with a spread under 61, or over 139 with a spread
// under 26.
bool is_whitish(const Rgb8& c);

// The panel on an RGBA frame: the largest group of light cells of the bottom-right 30 %, kept when it is the size of
// a panel, clear of the search area's left and top border, reaching the frame's right side and holding some text.
// None for frames under 320 x 180 or bytes short of width x height.
std::optional<ocr::PixelRect> find_chat_panel(std::span<const std::uint8_t> frame, std::uint32_t width,
                                              std::uint32_t height);

// Per channel, the middle value (index count / 2 of that channel ascending); black for no colours.
Rgb8 median_colour(const std::vector<Rgb8>& colours);

// The text colour in a box: the median of the darkest third of its dark pixels (max channel 109 or less; pixels
// outside the frame count as black); black when there are none.
Rgb8 ink_colour(std::span<const std::uint8_t> frame, std::uint32_t width, const ocr::PixelRect& box);

// A coloured, roughly square badge in the panel's top-right fifth, within `band` rows (at least 12) of its top,
// grown by one pixel on each side.
std::optional<ocr::PixelRect> find_badge(std::span<const std::uint8_t> frame, std::uint32_t width,
                                         const ocr::PixelRect& panel, std::uint32_t band);

}  // namespace chat
