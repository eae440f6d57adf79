#pragma once
// Preparing a picture for a recogniser (enlarged when low, dark text on a light ground, shrunk to the recogniser's
// largest side) and mapping what the recogniser read back into the pixels of the picture that was given.

#include <cstdint>
#include <optional>
#include <vector>

#include "ocr/picture.h"
#include "ocr/recognizer.h"
#include "ocr/word.h"

namespace ocr {

enum class PrepMode : std::uint8_t {
  Brightest = 0,  // dark-on-light from the brightest channel
  Contrast = 1,   // contrast stretch of bright text
  Strokes = 2,    // stroke mask
  Darkest = 3,    // dark-on-light from the darkest channel
};

// A grey picture (every pixel (g, g, g, 255)) and the factor that maps its positions back to the given picture.
struct PreparedPicture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
};

// Prepares the picture for a recogniser whose largest side is `max_side`. A picture lower than 60 pixels is doubled
// (nearest neighbour); when a side then exceeds max_side both sides are halved with a triangle filter until neither
// does. A picture whose bytes do not hold its size, or that has no pixels, gives an empty 0 x 0 picture.
PreparedPicture prepare_for_recognizer(const RgbaPicture& picture, PrepMode mode, std::uint32_t max_side);

// The stroke mask of mode 2 on the picture as given (1 for a mask pixel), width x height entries; empty for a
// picture whose bytes do not hold its size.
std::vector<std::uint8_t> stroke_mask(const RgbaPicture& picture);

// Prepares, recognises and maps the words back to `picture`'s pixels: x = floor(x * scale), y = floor(y * scale),
// w = ceil(w * scale) + 1, h = ceil(h * scale) + 1 (each clamped to the u32 range, NaN as 0). The recogniser's error
// comes back unchanged; a picture whose bytes do not hold its size gives "bad picture size"; an empty picture gives
// no words.
OcrResult<std::vector<OcrWord>> recognize_words_prepared(const Recognizer& recognizer, const RgbaPicture& picture,
                                                         PrepMode mode);

// The same for lines: every coordinate and the height are multiplied by the scale.
LinesResult recognize_lines_prepared(const Recognizer& recognizer, const RgbaPicture& picture, PrepMode mode);

// Whether the back-end reads inside rectangles at all: its answer to a request with no picture and no rectangle is
// not "not offered".
bool offers_regions(const Recognizer& recognizer);

// Reads inside the rectangles with the back-end's region reading, on a copy of the picture with red and blue
// exchanged. None when the back-end does not offer it or fails. Each word's line is the number of the rectangle it
// was read from, and its vertical extent is set from that rectangle's ink band when it has one.
std::optional<std::vector<OcrWord>> recognize_regions(const Recognizer& recognizer, const RgbaPicture& picture,
                                                      const std::vector<PixelRect>& rects);

}  // namespace ocr
