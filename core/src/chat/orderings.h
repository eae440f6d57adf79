#pragma once
// Orderings of the chat reader: each comparator (chat::cmp) and the sort that applies it in place. Keys are unsigned
// integers; no ordering keeps state or fails.

#include <cstdint>
#include <vector>

#include "chat/icon_marks.h"
#include "ocr/picture.h"

namespace chat {

namespace cmp {
// Reading order of icon boxes: the row (y + h/2) / size (size 0 counts as 1), then x, both unsigned.
struct rects_by_row {
  std::uint32_t size = 1;
  bool operator()(const ocr::PixelRect& a, const ocr::PixelRect& b) const {
    const std::uint32_t s = size == 0 ? 1 : size;
    const std::uint32_t ra = (a.y + a.h / 2) / s, rb = (b.y + b.h / 2) / s;
    return ra != rb ? ra < rb : a.x < b.x;
  }
};
// Brightness R + G + B (0..765), darkest first.
struct rgb_by_brightness {
  static std::uint32_t key(const Rgb8& c) { return std::uint32_t{c.r} + c.g + c.b; }
  bool operator()(const Rgb8& a, const Rgb8& b) const { return key(a) < key(b); }
};
// One channel (0 R, 1 G, 2 B), ascending; the channel is read at every comparison.
struct rgb_by_channel {
  int channel = 0;
  std::uint8_t key(const Rgb8& c) const { return channel == 0 ? c.r : channel == 1 ? c.g : c.b; }
  bool operator()(const Rgb8& a, const Rgb8& b) const { return key(a) < key(b); }
};
}  // namespace cmp

// Icon boxes row by row and left to right within a row; equal keys keep their order.
void sort_rects_by_row(std::vector<ocr::PixelRect>& rects, std::uint32_t size);

// Pixels darkest first by R + G + B; equal brightness keeps the sampling order (stable, linear for long lists).
void sort_rgb_by_brightness(std::vector<Rgb8>& pixels);

// Colours by one channel; colours with equal bytes come in no particular order (unstable). Only what ties cannot
// change may be read from the result, such as the byte at a position.
void sort_rgb_by_channel_l139(std::vector<Rgb8>& colours, int channel);
// The same ordering under its other name.
inline void quicksort_rgb_l139(std::vector<Rgb8>& colours, int channel) { sort_rgb_by_channel_l139(colours, channel); }

}  // namespace chat
