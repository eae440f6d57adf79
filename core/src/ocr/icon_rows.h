#pragma once
// The per-row stage of the block reader: icons in one row of text that the word recogniser did not deliver as words.
// find_blob_icons looks for bright, icon-sized regions in a band around the row that keep their distance from the
// words; find_gap_icons tests a square box in each wide gap between two neighbouring words for contrast. Every find
// becomes an icon item of the row (an IconLine of ocr/orderings.h: word items refer to the block's word list by
// index, icon items carry their box).

#include <cstdint>
#include <vector>

#include "ocr/orderings.h"
#include "ocr/picture.h"
#include "ocr/word.h"

namespace ocr {

// A box given by its corners, both ends included.
struct CornerBox {
  std::uint32_t x0 = 0;
  std::uint32_t y0 = 0;
  std::uint32_t x1 = 0;
  std::uint32_t y1 = 0;
  bool operator==(const CornerBox&) const = default;
};

// The lists that live for one block and are shared by all its rows.
struct BlockIconLists {
  std::vector<PixelRect> exclusions;  // boxes of the block's words that are not icon-like
  std::vector<CornerBox> blobs;       // every blob accepted so far in the block
  std::vector<PixelRect> gaps;        // every box accepted so far by the gap search
};

// A bright region of the blob search: its bounding box in picture pixels (both ends included) and its pixel count.
struct BrightRegion {
  std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  std::int64_t count = 0;
  std::int64_t width() const { return x1 - x0 + 1; }
  std::int64_t height() const { return y1 - y0 + 1; }
  bool operator==(const BrightRegion&) const = default;
};

// Merges close regions in place, as if by this search: find the first pair (i, j), i before j in list order, whose
// boxes are both at most 2.5 x mh wide and high and come within 2 px of each other; replace i by the union (counts
// added), remove j, and start again from the first region, until no pair merges. Used by find_blob_icons.
void merge_close_regions(std::vector<BrightRegion>& regions, double mh);

// Searches the row's band (0.85 x mh above and below its middle, 3 x mh beyond its words) for bright regions and adds
// those that pass the icon tests as icon items; returns the row's bright-pixel threshold (220 to 245). `words` is the
// block's word list that the row's word items index.
std::uint8_t find_blob_icons(const RgbaPicture& picture, double mh, IconLine& row, const std::vector<OcrWord>& words,
                             const std::vector<PixelRect>& exclusions, std::vector<CornerBox>& accepted);

// Tests a square of side floor(1.1 x mh) in every gap of 1.1 to 3.2 x mh between two neighbouring word items (the
// row's items sorted by x) and adds the boxes whose brightness varies enough (standard deviation of max(R, G, B) at
// least 30) as icon items, after all gaps have been looked at.
void find_gap_icons(const RgbaPicture& picture, double mh, IconLine& row, const std::vector<OcrWord>& words,
                    std::vector<PixelRect>& gaps);

}  // namespace ocr
