// The argument `area` of save_preview: the part of the main window's page that the live preview occupies, in page
// units, and the crop of a picture of the page that it gives.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "json/record.h"

// In namespace preview_shot: save_preview's argument, named for the command's preview shot (app/src/app).
namespace preview_shot {

struct Area {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  double page_w = 0;  // the page's inner width
  friend bool operator==(const Area&, const Area&) = default;
};

const json::Record<Area>& json_record(const Area*);

// From the command's parsed argument: an object with all five keys (others ignored) or an array of five numbers.
json::Result<Area> read_area(const json::Value& v);

// A rectangle of the page picture, in pixels.
struct Crop {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Crop&, const Crop&) = default;
};

// The crop of a W x H picture of the page: the area scaled by W / max(page_w, 1), each value rounded half away from
// zero and held to 0 ... 2^32-1, the width and height cut at the picture's edges. Fails with "the preview isn't
// showing" when the cut width or height is below 8, or when a value is not finite.
base::Result<Crop> crop_of(const Area& a, std::uint32_t picture_w, std::uint32_t picture_h);

}  // namespace preview_shot
