#pragma once
// Photos and stickers on the phone screen: coloured or dark areas that no read item covers, judged on a 6-pixel grid.

#include <cstdint>
#include <utility>
#include <vector>

#include "phone/detect.h"
#include "phone/items.h"

namespace phone {

struct PictureBoxes {
  std::vector<Rect> photos;
  std::vector<Rect> stickers;
  bool operator==(const PictureBoxes&) const = default;
};

// The marked cells of rows r0..r1 and columns c0..c1 (bounds included) of a grid `cols` cells wide.
std::uint32_t count_marked_cells(const std::vector<std::uint8_t>& grid, std::uint32_t cols, std::uint32_t r0,
                                 std::uint32_t r1, std::uint32_t c0, std::uint32_t c1);

// The photos (large, half-filled areas) and stickers (small, roughly square, 45 % filled) inside `box`, each list in
// reading order. Cells on an item's words or its contact picture are never marked; a cell is marked when 3 of its 5
// samples are coloured (channel spread over 30) or darker than 62 % of the screen's 75th-percentile luma.
PictureBoxes find_picture_boxes(Frame frame, std::uint32_t width, std::uint32_t height, const Rect& box,
                                const std::vector<PhoneItem>& items);

}  // namespace phone
