#pragma once
// A small picture cut out of the frame for the overlay: the phone's pictures and the help box's button icons.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace phone {

// The rectangle (rx, ry, rw, rh), moved by the offset (ox, oy) and clipped to the w x h RGBA frame (negative
// coordinates to 0), scaled to `target_h` pixels high (width in proportion, at least 1) and encoded as PNG. Nothing
// when the clipped width or height is 3 pixels or less, or the frame is shorter than w x h pixels.
std::optional<std::vector<std::uint8_t>> cut_phone_image(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                         std::uint32_t h, std::int64_t ox, std::int64_t oy,
                                                         std::int64_t rx, std::int64_t ry, std::int64_t rw,
                                                         std::int64_t rh, std::uint32_t target_h);

}  // namespace phone
