#pragma once
// The limits that keep a layout returned by a downloaded page script bounded: list lengths, pictures that must be PNG
// data URLs of bounded size, name colours and lengths, and rectangle values in a small finite range.

#include <string>
#include <string_view>
#include <vector>

#include "screens/layout.h"

namespace screens {

// The largest picture a layout may carry, in bytes of its data URL.
inline constexpr std::size_t kMaxPictureBytes = 262144;

// A text of 22 to 262144 bytes that begins with "data:image/png;base64," (the rest is not examined).
bool is_png_data_url(std::string_view s);

// Removes every text that is not a PNG data URL, keeping the order of the rest.
void keep_png_urls(std::vector<std::string>& urls);

// Brings the layout within the limits, in place: menu 300 items (icons: PNG data URLs, 8; a name over 40 characters
// emptied; a name colour other than "#" and six hex digits emptied), labels 48, cards 8 (pictures PNG data URLs;
// sub lines 8, rows 16, value icons PNG data URLs, 8), buttons 16 (an icon over 262144 bytes removed; more icons of at
// most 262144 bytes, 4), player lines 8 each. Every rectangle value becomes a finite number in [-1, 2] (NaN and
// infinities 0); a NaN or infinite menu line_h or size, or reason_line_h, becomes 0.
void limit_layout(ScreenLayout& layout);

}  // namespace screens
