#pragma once
// The boxes of the pictures (photos, stickers, shared images) in the phone conversation: busy cells of a coarse grid
// between the phone's edges, joined into components, kept when large, busy and not mostly text rows.

#include <vector>

#include "phone_read/cutout.h"

namespace phone_read {

// A box in enlarged cut-out pixels.
struct PhotoBox {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  bool operator==(const PhotoBox&) const = default;
};

// The vertical extent of one text line, in enlarged pixels.
struct LineSpan {
  double lo = 0.0;
  double hi = 0.0;
};

// The photo boxes of the cut-out; line_height is the median height of the conversation's text lines and spans their
// vertical extents, both in enlarged pixels.
std::vector<PhotoBox> find_photo_boxes(const PhoneCutout& cut, double line_height, const std::vector<LineSpan>& spans);

}  // namespace phone_read
