#pragma once
// Ink analysis: the phrases of a text block printed in a saturated colour, and the colour of a speaker label that is
// printed in a colour of its own. Text is read as light ink on a dark outline or backing, so a word's ink colour comes
// from its bright pixels that lie close to dark pixels. Colour texts are "#rrggbb" in lower-case hexadecimal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ocr/picture.h"
#include "ocr/word.h"

namespace ocr {

struct Rgb8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const Rgb8&) const = default;
};

// The coloured phrases of the block (consecutive words of about one colour, joined by single spaces) with their
// colours, in word order; a coloured speaker label comes first, and every phrase that starts with the label gets its
// colour made vivid. Empty when nothing is highlighted.
std::vector<std::pair<std::string, std::string>> analyse_ink(const RgbaPicture& picture,
                                                             const std::vector<OcrWord>& words);

// The ink colour of the boxes: the per-channel upper median of the brightest two fifths (at least 12) of their pixels
// whose largest channel is at least 150; none with fewer than 12 such pixels.
std::optional<Rgb8> ink_colour(const RgbaPicture& picture, const std::vector<PixelRect>& boxes);

// The speaker label at the start of the block with its ink colour, when the label is coloured (chroma 22 or more)
// and not printed like the rest of its line.
std::optional<std::pair<std::string, std::string>> leading_label_colour(const RgbaPicture& picture,
                                                                        const std::vector<OcrWord>& words);

// The colour at full brightness with its hue kept and its saturation raised to at least 0.45; greys (channels within
// 8 of each other) and unreadable texts come back unchanged. Leading '#' characters are dropped before reading.
std::string vivid_colour(std::string_view colour);

// "#rrggbb" of the channels.
std::string colour_text(int r, int g, int b);

}  // namespace ocr
