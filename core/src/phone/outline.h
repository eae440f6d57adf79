#pragma once
// The outline of the phone's bright screen, from the upright rectangle that detection found: its four corners (the
// screen may be turned) and an upright rectangle of its edges.

#include <array>
#include <cstdint>
#include <optional>

#include "phone/detect.h"

namespace phone {

struct QuadPoint {
  double x = 0;
  double y = 0;
  bool operator==(const QuadPoint&) const = default;
};

// The screen's corners in frame pixels: top-left, top-right, bottom-right, bottom-left.
struct PhoneQuad {
  std::array<QuadPoint, 4> corners{};
  bool operator==(const PhoneQuad&) const = default;
};

// Grows the bright screen as a region on a half-resolution grid around the rectangle (seeded near its middle, at
// thresholds of 11, 14, 16 and 18 twentieths of the rectangle's 75th-percentile luma) and gives the corners of the
// first region that is upright, about as large as the rectangle, roughly a parallelogram and off the search area's
// border. Nothing when the rectangle is too dark (p75 below 60), too narrow to seed, or no threshold gives such a
// region, or when the frame buffer is shorter than width x height x 4 bytes.
std::optional<PhoneQuad> find_screen_corners(Frame frame, std::uint32_t width, std::uint32_t height,
                                             const PhoneRect& rect);

// Walks out from the rectangle's centre along seven rows and five columns to the last bright pixel before more than
// five dark ones (half the centre row's median luma as the threshold) and gives the median edges as a rectangle;
// the rectangle itself when those span less than half its width or height (or the frame buffer is short).
PhoneRect find_screen_edges(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& rect);

}  // namespace phone
