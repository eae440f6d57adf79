#pragma once
// Reading the phone screen out of a captured frame: the words inside the phone rectangle, the tilt of their lines,
// the message items with their colours, contact pictures, icons, pictures inside the text, the title line and the
// bubble outlines. The frame is only read; every sample is checked against it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/engines.h"
#include "ocr/word.h"
#include "phone/detect.h"
#include "phone/items.h"

namespace phone {

struct PhoneRead {
  std::vector<PhoneItem> items;  // frame pixels, top to bottom
  double tilt = 0.0;             // median line angle in degrees, right end lower when positive
};

// Reads the screen of the phone at `phone`. A crop under 8 pixels or a failed first read gives no items and tilt 0.
PhoneRead read_screen_items(const ocr::OcrEngines& engines, Frame frame, std::uint32_t width, std::uint32_t height,
                            const PhoneRect& phone);

// The height in the crop of the middle of a word's lower-case band: the middle of its box moved down for capitals,
// digits and tall letters and up for descending letters (commas and semicolons among them), by an eighth of
// the median word height `m` each.
double band_middle(const ocr::OcrWord& word, double m);

// The angle in degrees between the band middles (band_middle) of a line's leftmost and rightmost words, taken at
// their horizontal centres, when these lie at least 4m apart across.
std::optional<double> line_angle(const std::vector<ocr::WordRef>& line, double m);

// The angles of the lines (by line index) with at least two words, sorted.
std::vector<double> line_angles(const std::vector<ocr::OcrWord>& words, double m);

// The text with each single-space-separated piece passed through fix_ok_word (0k., 0kay! -> Ok., Okay!); the spacing
// is kept.
std::string fix_zero_ok(std::string_view text);

namespace detail {
// The words of the screen: the read of the phone crop, with the dark-on-light second read when the screen has blue
// bubbles, and the tilt of their lines.
struct ScreenWords {
  bool read = false;  // the crop was made and its first read succeeded
  std::vector<ocr::OcrWord> words;  // crop pixels
  std::uint32_t crop_width = 0, crop_height = 0;
  double tilt = 0.0;
};
ScreenWords read_screen_words(const ocr::OcrEngines& engines, Frame frame, std::uint32_t width, std::uint32_t height,
                              const PhoneRect& phone);

// The items of those words (read_screen_items after its reads): grouped on the crop of `phone`; the searches beside
// them (colours, contact pictures, icons, pictures in the text, the title's picture, outlines) take `screen` as the
// phone's rectangle, which read_screen_items gives as `phone` itself.
std::vector<PhoneItem> screen_items(ScreenWords&& read, Frame frame, std::uint32_t width, std::uint32_t height,
                                    const PhoneRect& phone, const PhoneRect& screen);

// Contact pictures, picture blocks, frame colours and icons of the items (frame pixels, colours filled); may drop
// items.
void place_pictures(std::vector<PhoneItem>& items, Frame frame, std::uint32_t width, std::uint32_t height,
                    const PhoneRect& phone);
// The icon shape test: at least 8 x 8, sides within 1.6 of each other, and not mostly dark.
bool icon_shape(Frame frame, std::uint32_t width, std::uint32_t height, const Rect& block);
}  // namespace detail

}  // namespace phone
