#pragma once
// The phone reader's small measurements on frame pixels: median colours, the screen's light tone beside a band of
// rows, the blue test of a box, the bubble around a text box, colour runs along a ray, row lumas and the bright-edge
// walkers. Every read is checked against the frame: a position outside it is clamped where the measurement says so
// and otherwise counts as no match. A frame buffer shorter than width x height x 4 bytes gives black, nothing, false
// or an empty list.

#include <cstdint>
#include <optional>
#include <vector>

#include "phone/detect.h"
#include "phone/pixels.h"

namespace phone {

// Bright-neutral: min(R,G,B) >= 90 and a channel spread <= 45.
bool is_bright_neutral(const Rgb& c);

// Per channel, the value at index n/2 of that channel's values in ascending order; black for no colours.
Rgb median_colour(std::vector<Rgb> colours);

// The screen's light tone beside the rows y_from .. y_to of the rectangle, packed (R | G << 8 | B << 16): on every
// second row, the first bright-neutral pixel in the rectangle's left third, taken when the pixel 6 further right is
// bright-neutral too; without any, the colours of column x + 6 on the same rows.
std::uint32_t edge_tone(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& rect,
                        std::uint32_t y_from, std::uint32_t y_to);

// The colours of one column on every second row from first_row, `row_count` of them (positions clamped into the
// frame).
std::vector<Rgb> column_colours(Frame frame, std::uint32_t width, std::uint32_t height, std::uint32_t column,
                                std::uint32_t first_row, std::uint32_t row_count);

// Whether at least 30 % of the box's samples (every second row and column) are strongly blue (B >= 141 and
// B - R >= 101). A sample outside the frame counts, as not blue.
bool box_is_blue(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& box);

struct BubbleProbe {
  Rgb colour;                 // median of the four hit colours
  std::uint32_t distance = 0;  // pixels passed before the hits, summed
  bool operator==(const BubbleProbe&) const = default;
};

// The colour met above and below the box (columns x + w/4 and x + w/2) at the first pixel farther than 50 from
// `colour` (packed); rows outside `bounds` are stepped over. Nothing when a probe meets no such pixel or a probe
// column lies outside the frame. Pixels outside the frame are no hit.
std::optional<BubbleProbe> bubble_around(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& box,
                                         std::uint32_t colour, const PhoneRect& bounds);

struct ColourRun {
  bool ended = false;       // the run of A ended on a clear change rather than at the bounds or the step limit
  std::uint32_t last = 0;   // the last step that was closer to A than to B
  bool operator==(const ColourRun&) const = default;
};

// Steps from (x, y) by (dx, dy) up to max_steps times inside the bounds [xmin, xlim) x [ymin, ylim) and the frame;
// the third miss in a row after an A pixel ends the run.
ColourRun colour_run_along(Frame frame, std::uint32_t width, std::uint32_t height, std::int64_t x, std::int64_t y,
                           std::int64_t dx, std::int64_t dy, std::uint32_t max_steps, std::int64_t xmin,
                           std::int64_t ymin, std::int64_t xlim, std::int64_t ylim, const Rgb& a, const Rgb& b);

// The lumas of the columns [start, end) of one row, positions clamped into the frame.
std::vector<std::uint32_t> row_luma(Frame frame, std::uint32_t width, std::uint32_t height, std::uint32_t row,
                                    std::uint32_t start, std::uint32_t end);

// Edge walkers: for each listed row (left, right) or column (up, down), walk from `start` towards `limit` (clamped
// to the frame) while fewer than 6 dark pixels (luma < threshold) come in a row; the result is the last bright
// position, or `start`. A start beyond the limit gives the start without a walk.
std::vector<std::int64_t> bright_edge_left(Frame frame, std::uint32_t width, std::uint32_t height,
                                           const std::vector<std::int64_t>& rows, std::int64_t start,
                                           std::int64_t limit, std::uint32_t threshold);
std::vector<std::int64_t> bright_edge_right(Frame frame, std::uint32_t width, std::uint32_t height,
                                            const std::vector<std::int64_t>& rows, std::int64_t start,
                                            std::int64_t limit, std::uint32_t threshold);
std::vector<std::int64_t> bright_edge_up(Frame frame, std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::int64_t>& columns, std::int64_t start,
                                         std::int64_t limit, std::uint32_t threshold);
std::vector<std::int64_t> bright_edge_down(Frame frame, std::uint32_t width, std::uint32_t height,
                                           const std::vector<std::int64_t>& columns, std::int64_t start,
                                           std::int64_t limit, std::uint32_t threshold);

// The other name under which the engine's phone step calls the light tone.
inline std::uint32_t phone_in_frame(Frame frame, std::uint32_t width, std::uint32_t height, const PhoneRect& rect,
                                    std::uint32_t y_from, std::uint32_t y_to) {
  return edge_tone(frame, width, height, rect, y_from, y_to);
}

namespace detail {
// The pixel at (x, y), or nothing outside the frame.
inline std::optional<Rgb> pixel_in(Frame frame, std::uint32_t width, std::uint32_t height, std::int64_t x,
                                   std::int64_t y) {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  return pixel_at(frame, width, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}
// The pixel at (x, y) with both clamped into the frame (which must not be empty).
inline Rgb pixel_clamped(Frame frame, std::uint32_t width, std::uint32_t height, std::int64_t x, std::int64_t y) {
  const std::int64_t cx = std::clamp<std::int64_t>(x, 0, static_cast<std::int64_t>(width) - 1);
  const std::int64_t cy = std::clamp<std::int64_t>(y, 0, static_cast<std::int64_t>(height) - 1);
  return pixel_at(frame, width, static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy));
}
bool frame_fits(Frame frame, std::uint32_t width, std::uint32_t height);
}  // namespace detail

}  // namespace phone
