// The bodies of the host functions that look at the pixels of the current frame: counts and boxes of pixels that
// pass a colour rule, horizontal runs, blobs split by empty columns, mean and median colours, the colour that stands
// out against a given one, and the small grey signature of a rectangle.
//
// Each takes the frame and the arguments already read; a text answer is compact JSON with its members in ascending
// order of their names. The host table in host.cpp reads the argument texts and gives the empty answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pagescript/orderings.h"
#include "pagescript/records.h"
#include "shared/captured_frame.h"

namespace pagescript {

// A rectangle cut to the frame: the pixels x0 <= x < x1, y0 <= y < y1.
struct FittedArea {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};
FittedArea fit_rect(const PxRect& rect, const capture::CapturedFrame& frame);

// The sampling step of the options: 0 and absent count as 1, above 64 as 64.
std::uint32_t sampling_step(std::optional<std::uint32_t> step);

bool pixel_matches(const PxRule& rule, int red, int green, int blue);

// The colours of every pixel of a fitted area, row by row from the top.
std::vector<PixelColour> collect_rgb(const capture::CapturedFrame& frame, const FittedArea& area);

// Whether the frame's bytes hold its w x h pixels (a frame that does not is treated as no frame).
bool frame_is_whole(const capture::CapturedFrame& frame);

// The bodies; each answers none where its host function gives its empty answer.
std::optional<std::string> count_pixels(const capture::CapturedFrame& frame, const PxRect& rect, const PxOpts& opts);
std::optional<std::uint32_t> longest_run(const capture::CapturedFrame& frame, const PxRect& rect, const PxRule& rule);
std::optional<std::string> row_runs(const capture::CapturedFrame& frame, const PxRect& rect, const PxRule& rule);
std::optional<std::string> find_blobs(const capture::CapturedFrame& frame, const PxRect& rect, const PxOpts& opts);
std::optional<std::uint32_t> mean_brightness(const capture::CapturedFrame& frame, const PxRect& rect,
                                             const PxOpts& opts);
std::optional<std::string> median_colour(const capture::CapturedFrame& frame, const PxRect& rect,
                                         const MedianOpts& opts);
std::optional<std::string> contrast_colour(const capture::CapturedFrame& frame, const PxRect& rect, const Rgb& against,
                                           double share);
std::optional<std::string> ink_profile(const capture::CapturedFrame& frame, const PxRect& rect, const PxOpts& opts);
std::uint32_t letter_height(const capture::CapturedFrame& frame, const PxRect& rect);
std::string area_signature(const capture::CapturedFrame& frame, const PxRect& rect);
bool same_signature(const capture::CapturedFrame& frame, const PxRect& rect, std::string_view signature);

}  // namespace pagescript
