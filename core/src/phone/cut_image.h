#pragma once
// Small pictures cut out of the frame for the overlay: the phone's pictures, the key marks beside the corner prompts
// and the help box's button icons.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace phone {

// The rectangle (rx, ry, rw, rh) placed at the origin (ox, oy): it starts at (ox + rx, oy + ry), a sum of 0 or less
// counting as 0 (the width and height are not reduced by what lies before the frame), and is cut to the w x h RGBA
// frame's right and bottom edges. Scaled with a triangle filter to `target_h` pixels high and floor(target_h x width
// / height) wide (at least 1), every alpha 255, and encoded as PNG. Nothing when 3 pixels or fewer remain in either
// direction, or the frame is shorter than w x h pixels.
std::optional<std::vector<std::uint8_t>> cut_phone_image(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                         std::uint32_t h, std::int64_t ox, std::int64_t oy,
                                                         std::int64_t rx, std::int64_t ry, std::int64_t rw,
                                                         std::int64_t rh, std::uint32_t target_h);

// A rectangle of the data-URL form: its origin and size.
struct CutRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// "data:image/png;base64,..." of the first rectangle that cuts (40 pixels high); nothing when none does.
std::optional<std::string> first_png_data_url(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                                              const std::vector<CutRect>& rects);

}  // namespace phone
