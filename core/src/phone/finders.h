#pragma once
// Pixel searches beside the phone's message items: a round picture along one row (contact pictures, the title's
// picture), the box of the pixels that differ from a colour inside a region (picture blocks, icons), a square
// picture left of a bubble, and the outline of the bubble around an item's words. Every read is checked against the
// frame; a frame buffer shorter than width x height x 4 bytes finds nothing.

#include <cstdint>
#include <optional>

#include "phone/detect.h"
#include "phone/orderings.h"
#include "phone/pixels.h"

namespace phone {

// A round block: its centre column and row and its height.
struct Disk {
  std::int64_t cx = 0;
  std::int64_t cy = 0;
  std::int64_t d = 0;
  bool operator==(const Disk&) const = default;
};

// A picture left of a bubble: its right edge column and bottom row as offsets from the bubble box's origin, and its
// side.
struct SidePicture {
  std::int64_t dx = 0;
  std::int64_t dy = 0;
  std::int64_t size = 0;
  bool operator==(const SidePicture&) const = default;
};

// Walks from (x0 + 2 dir, y0) in direction dir (+1 right, -1 left) at most `limit` pixels for a run of foreground
// pixels (more than 40 from both `reference` and `background`, packed colours) at least about a third of the
// expected size `c` long, then measures that block's height and width through its middle. The block when it is
// round enough for its size. QRV_DISK_DEBUG (set to anything) writes each measured block to standard error.
std::optional<Disk> find_disk(Frame frame, std::uint32_t width, std::uint32_t height, std::int64_t x0, std::int64_t y0,
                              std::uint32_t reference, std::uint32_t background, std::int32_t c, int dir,
                              std::int32_t limit);

// The box of the pixels of `region` (cut at the frame) farther than `tolerance` from `reference` (packed): the
// strong columns and rows (more than 2 such pixels), runs joined over up to 6 weak ones, grown by 2 pixels at the
// top-left and 3 at the bottom-right. Nothing when either extent spans 4 strong lines or fewer.
std::optional<Rect> find_block(Frame frame, std::uint32_t width, std::uint32_t height, const Rect& region,
                               std::uint32_t reference, std::uint32_t tolerance);

// Light pixel at (min(x, width - 1), row): smallest channel >= 90 and channel spread below 46.
bool is_light_pixel(Frame frame, std::uint32_t width, std::uint32_t height, std::int64_t x, std::int64_t row);

// A square picture left of the bubble `box` (colour `bubble`, packed) on the phone: samples every second pixel of
// the band left of the bubble for colours away from both the bubble and the screen's light tone; the box of those
// when they are 18 % of the samples, square within 0.6, at least half the bubble high and 6 % of the phone high,
// with light screen on both sides.
std::optional<SidePicture> find_side_picture(Frame frame, std::uint32_t width, std::uint32_t height, const Rect& box,
                                             std::uint32_t bubble, const PhoneRect& phone);

// How far the bubble colour reaches beyond the word box on each side (median of five row walks left and right and
// seven column walks up and down, bounded by the phone rectangle): the bubble's rectangle. Nothing when the bubble
// and background colours are within 3 of each other, or a side has fewer than two walks that end on the background.
std::optional<Rect> find_bubble_outline(Frame frame, std::uint32_t width, std::uint32_t height, const Rect& box,
                                        std::uint32_t bubble, std::uint32_t background, const PhoneRect& phone);

}  // namespace phone
