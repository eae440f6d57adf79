#pragma once
// The phone and its surroundings cut out of a captured frame and enlarged for the line recogniser, and the ink
// profile that tells from pass to pass whether the phone shows text and whether its picture changed.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace phone_read {

// The phone's rectangle in frame pixels.
struct PhoneRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// A corner of the phone quad in frame pixels.
struct QuadPoint {
  double x = 0.0;
  double y = 0.0;
};

// Corners in the order top-left, top-right, bottom-right, bottom-left.
using PhoneQuad = std::array<QuadPoint, 4>;

// One cut-out, owned by the phone step for one reading; the line probes borrow it.
struct PhoneCutout {
  std::vector<std::uint8_t> pixels;  // the enlarged cut-out, RGBA with A = 255, rows top to bottom
  std::uint32_t width = 0;           // crop_w * scale
  std::uint32_t height = 0;          // crop_h * scale
  std::vector<std::uint8_t> rgb;     // the cut-out at frame resolution, RGB, crop_w x crop_h
  double left = 0.0;                 // the phone's left edge in enlarged pixels
  double right = 0.0;                // its right edge
  double bottom = 0.0;               // its bottom edge plus 3 % of its height
  std::uint32_t x0 = 0;              // top-left corner of the cut-out in the frame
  std::uint32_t y0 = 0;
  std::uint32_t crop_w = 0;  // row length of rgb
  std::uint32_t scale = 1;   // 1, 2 or 3
};

// The enlargement for a cut-out crop_h pixels high: 3 up to 640, 2 up to 1066, 1 from 1067 on.
std::uint32_t cutout_scale(std::uint32_t crop_h);

// Cuts the phone out of the RGBA frame with 20 % of its width beside it, 75 % of its height above and 15 % below,
// and enlarges it with Catmull-Rom towards about 1600 pixels high. None for an empty region or a frame whose bytes
// fall short of width x height pixels.
std::optional<PhoneCutout> cut_out_phone(std::span<const std::uint8_t> frame, std::uint32_t width,
                                         std::uint32_t height, const PhoneRect& phone);

struct InkProfile {
  std::vector<std::uint8_t> bands;  // 96 band values, band 0 at the top; empty when nothing could be measured
  double edge_density = 0.0;        // edges per sample
};

// The phone area's darkness in 96 bands and its edge density, sampled on a 384-row grid inside the quad. Empty
// with density 0 for an empty or short frame, a quad whose top edge gives 15 samples or fewer, or a corner that
// is not a finite number. The darkness threshold is QUORVEL_PHONE_INK percent (default 50) of the level above which
// the brightest quarter lies.
InkProfile ink_profile(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                       const PhoneQuad& quad);

// The percentage that QUORVEL_PHONE_INK holds: decimal digits with an optional leading "+", else 50.
std::uint32_t ink_percent();

}  // namespace phone_read
