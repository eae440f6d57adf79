#pragma once
// Fixed-cost tests on a captured frame that the screen code runs on every engine pass: whether the frame is dark, the
// look of a rectangle (grey samples on a fixed grid) and whether a rectangle still shows a recorded look, the
// brightest pixel of each row of a strip; and two word-level tests on texts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "screens/rect.h"

namespace screens {

// A captured frame as the tests read it: RGBA bytes (the fourth byte of a pixel is never read), rows top-down without
// gaps, w by h pixels. A frame whose bytes do not hold w * h pixels reads as a frame of no pixels: it is not dark,
// its looks are empty, its strips have no rows, and it shows no recorded look.
struct FrameView {
  std::span<const std::uint8_t> rgba;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};

// A look: grey samples (3R + 6G + B) / 10 of a rectangle, row by row.
using Look = std::vector<std::uint8_t>;
inline constexpr std::size_t kSmallLook = 144;   // 6 rows of 24
inline constexpr std::size_t kLargeLook = 2048;  // 32 rows of 64

// Whether the mean of max(R, G, B) over every 8th row and column of the middle 80 % of the frame is below 25.
bool frame_is_dark(const FrameView& frame);

// The small and large looks of a rectangle: the pixel at the centre of each band of a 6 x 24 (32 x 64) grid over the
// rectangle, positions truncated to whole pixels (negative and NaN to 0) and clamped to the last row and column.
Look crop_small(const FrameView& frame, const Rect& rect);
Look crop_region(const FrameView& frame, const Rect& rect);

// Whether the rectangle still shows a recorded small look: the absolute differences of the first 144 samples, summed,
// divided by the look's whole length, below 6. An empty look always matches.
bool region_matches(const FrameView& frame, const Rect& rect, const Look& look);

// Whether the rectangle no longer shows a recorded large look: three or more of the first 2048 samples differ by more
// than 40. An empty look never changes.
bool region_changed(const FrameView& frame, const Rect& rect, const Look& look);

// For each row from y0 to min(y1, h - 1): the highest grey value of the pixels x0, x0 + 2, ... up to min(x1, w - 1);
// 0 when that ends before x0.
std::vector<std::uint32_t> row_peaks(const FrameView& frame, std::uint32_t x0, std::uint32_t x1, std::uint32_t y0,
                                     std::uint32_t y1);

// Whether two texts say much the same: at least half the words of the smaller word set (words as their lower-cased
// letters, more than one byte) are in the larger; when either set is empty, whether their lower-cased letters agree.
bool texts_similar(std::string_view a, std::string_view b);

// Adds the words of the text (white-space pieces trimmed of characters that are neither letters nor numbers) that
// have more than one byte. Case is kept.
void add_words(std::string_view text, std::unordered_set<std::string>& words);

}  // namespace screens
