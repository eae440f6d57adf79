#pragma once
// The game's chat panel: the light box of an incoming message in the bottom-right corner of the frame, its colours,
// the coloured badge in its top-right corner, and the message read off it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chat/icon_marks.h"
#include "ocr/engines.h"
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


// One message read off the chat panel.
struct ChatMessage {
  std::string message;                   // the message lines joined by blanks, icons as "⟦k⟧" in place
  std::vector<ocr::PixelRect> emoji;     // the icons, numbered from 1 in this order; frame pixels
  std::optional<std::string> name;       // the sender's name, the panel's first line when it reads as one
  ocr::PixelRect panel;                  // the panel that was read
  std::optional<ocr::PixelRect> avatar;  // the square left of the name for the sender's picture
  std::optional<ocr::PixelRect> badge;   // the coloured badge in the top-right corner
  Rgb8 bg;                               // the panel's light background
  Rgb8 fg;                               // the message text's colour
  Rgb8 name_fg;                          // the name's colour (fg without a name)
};

// Reads the panel with the recogniser into one message. None when the panel cannot be cut, the recogniser fails or
// reads nothing with a letter or digit, or the message does not read as text.
std::optional<ChatMessage> read_chat(const ocr::OcrEngines& engine, std::span<const std::uint8_t> frame,
                                     std::uint32_t width, std::uint32_t height, const ocr::PixelRect& panel);

}  // namespace chat
