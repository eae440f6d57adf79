#pragma once
// The engine pass's reading of the phone: the screen read once, read again on an upright-turned copy when the
// phone is held at a moderate slant, with the screen's corners and edges and the photos and stickers on it.

#include <cstdint>
#include <optional>
#include <vector>

#include "ocr/engines.h"
#include "phone/detect.h"
#include "phone/items.h"
#include "phone/outline.h"

namespace phone {

struct PhoneReadout {
  std::optional<PhoneQuad> quad;       // the bright screen's corners in the frame
  std::optional<PhoneQuad> read_quad;  // the same corners in the picture whose items these are
  std::vector<PhoneItem> items;
  std::vector<Rect> photos;
  std::vector<Rect> stickers;
  std::optional<std::vector<std::uint8_t>> turned;  // the upright copy, when the items come from it
  double tilt = 0.0;                                 // measured by the first read
  std::optional<PhoneRect> screen;                   // the screen's edges
};

// Reads the phone at `rect`; turns the picture upright and reads it again when the measured tilt lies between 1 and
// 35 degrees (either sign) or is not a number, and keeps the turned read unless it lost two or more items.
PhoneReadout read_phone_screen(const ocr::OcrEngines& engines, Frame frame, std::uint32_t width, std::uint32_t height,
                               PhoneRect rect);

// The name under which the engine pass calls it.
inline PhoneReadout find_phone_quad(const ocr::OcrEngines& engines, Frame frame, std::uint32_t width,
                                    std::uint32_t height, PhoneRect rect) {
  return read_phone_screen(engines, frame, width, height, rect);
}

// A copy of the frame with the phone rectangle and a margin (an eighth of its width, a twelfth of its height, cut at
// the frame) turned by -angle degrees about the rectangle's centre, bilinear; destination pixels whose source falls
// outside the frame keep their values. A frame buffer shorter than width x height x 4 bytes comes back as it is.
std::vector<std::uint8_t> turn_picture(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& rect,
                                       double angle);

// Whether a measured tilt calls for a turned read: 1 to 35 degrees either way, or not a number.
bool in_turn_band(double tilt);

// The upright box of a quad: the mean left, top, right and bottom edges, at least 1 x 1, each clamped to the u32
// range (NaN as 0).
Rect quad_rect(const PhoneQuad& quad);

}  // namespace phone
