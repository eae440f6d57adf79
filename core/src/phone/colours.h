#pragma once
// How one piece of the phone screen looks: its bubble and ink colours, a blue frame drawn around the bubble, whether
// it is a centred note on the bare screen and whether it is the player's own message.

#include <array>
#include <cstdint>
#include <optional>

#include "phone/detect.h"
#include "phone/pixels.h"

namespace phone {

// 13 bytes in this order.
struct PieceColours {
  bool centred = false;
  bool own = false;
  std::uint8_t frame_present = 0;
  std::array<std::uint8_t, 3> frame{};   // zero when absent
  bool pin = false;                      // set later by the screen reader
  std::array<std::uint8_t, 3> bubble{};  // median of the ring around the box
  std::array<std::uint8_t, 3> ink{};
  bool operator==(const PieceColours&) const = default;
};
static_assert(sizeof(PieceColours) == 13);

// A colour as the record stores it.
inline std::array<std::uint8_t, 3> bytes_of(const Rgb& c) {
  return {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b)};
}

// Bluish: B - R >= 46 and G + 20 < B.
bool is_bluish(const Rgb& c);

// The colour of the pixel at step k of the ray from (x, y) by (dx, dy), or nothing outside the frame.
std::optional<Rgb> ray_colour_at(Frame frame, std::uint32_t width, std::uint32_t height, std::int64_t x, std::int64_t y,
                                 std::int64_t dx, std::int64_t dy, std::uint32_t k);

// The colours of the piece whose box (frame pixels) lies on the phone `phone`. Everything read is clipped to the
// frame; a frame buffer shorter than width x height x 4 bytes gives the empty record.
PieceColours piece_colours(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& box,
                           const PhoneRect& phone);

}  // namespace phone
