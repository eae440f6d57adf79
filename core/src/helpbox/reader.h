#pragma once
// The game's help box: a dark panel near the top-left corner with bright text lines and game-pad button icons between
// the words. A cheap probe says whether the box can be there; the reader recognises the box region, groups the words
// into lines, finds the icons drawn in the text, repairs words read together with an icon, checks that the result is
// text and measures the box. Positions are frame pixels; the box geometry is given for a frame 1080 pixels high and
// scaled by height / 1080.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ocr/engines.h"
#include "ocr/picture.h"
#include "ocr/word.h"

namespace helpbox {

using PxRect = ocr::PixelRect;

// One reading of the help box.
struct HelpBoxRead {
  std::string text;                // the line texts joined by single blanks; icon n stands in it as ⟦n⟧
  std::vector<std::string> lines;  // the line texts, top to bottom
  std::vector<PxRect> icons;       // icon n at index n - 1, tightened to its drawn pixels
  PxRect rect;                     // the box
  std::uint32_t pitch = 0;         // distance between the tops of two consecutive lines
  std::array<std::uint8_t, 3> fg{};  // the text colour R, G, B
  bool operator==(const HelpBoxRead&) const = default;
};

// A frame as the help box functions read it: RGBA, 4 bytes a pixel, rows without padding.
struct Frame {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A 1080-pixel length scaled to the frame's height: k x height / 1080, clamped to 0..2^32-1 and truncated.
std::uint32_t scaled(double k, std::uint32_t height);

// The region to read when the box can be there: (scaled 32, scaled 288, scaled 445, 0.3 x height).
std::optional<PxRect> probe_box(const Frame& frame);

// Reads the box inside the region (normally the probe's). Nothing when there is no help box.
std::optional<HelpBoxRead> read_help_box(const ocr::OcrEngines& engines, const Frame& frame, const PxRect& region);

// The box's right border: the first column from `first_col` (at least 1) before `end_col` where, in at least 85 % of
// the rows first_row..end_row-1, the pixels left and right of it differ in luma by 18 or more. Needs 6 rows.
std::optional<std::uint32_t> find_right_edge(const Frame& frame, std::uint32_t first_col, std::uint32_t end_col,
                                             std::uint32_t first_row, std::uint32_t end_row);

// The box's bottom border below the text: the first row where the pixels above and below it differ in luma by 18 or
// more in at least 85 % of every second column inside the box. Needs 6 columns.
std::optional<std::uint32_t> find_bottom_edge(const Frame& frame, std::uint32_t box_left, std::uint32_t text_bottom,
                                              std::uint32_t box_right);

// Whether the region down to `box_bottom` looks like one of the game's other panels rather than the help box.
bool looks_like_other_panel(const Frame& frame, std::uint32_t box_bottom);

// The icon rectangle shrunk (or grown) to the ink around it, one pixel of margin kept.
PxRect tighten_icon(const Frame& frame, const PxRect& icon);

// The positive differences between each value and the one before it.
std::vector<std::uint32_t> rising_steps(const std::vector<std::uint32_t>& values);

// The icons drawn in one line of words, searched from column `left` before column `right`.
std::vector<PxRect> line_icons(const Frame& frame, const std::vector<ocr::OcrWord>& line, std::uint32_t left,
                               std::uint32_t right);

// The line's words repaired against the icons: a word read over an icon is dropped or split around it.
std::vector<ocr::OcrWord> repair_words(const std::vector<ocr::OcrWord>& line, const std::vector<PxRect>& icons);

}  // namespace helpbox
