// Snapshot pictures: the blank areas painted over, the picture scaled to a width and encoded as JPEG into Base64 text
// or a data URL, the RGB PNG of a picture, and the reader of the data URL a page sends back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shared/captured_frame.h"

namespace snapshot {

// A rectangle in fractions of the picture's width and height.
struct BlankRect {
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
};

// An RGB picture, 3 bytes a pixel, rows top to bottom without padding.
struct RgbPicture {
  std::vector<std::uint8_t> rgb;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The colour that hides a blank area.
inline constexpr std::uint8_t kBlankRgb[3] = {18, 18, 24};

// A copy of the picture (bytes, size, frame number) with each rectangle, its edges limited to 0..1 (not a number: 0),
// filled with the blank colour; alpha bytes are kept. A rectangle less than one pixel wide or high changes nothing.
// Only whole pixels inside the picture's bytes are painted.
capture::CapturedFrame blank_areas(const capture::CapturedFrame& picture, const std::vector<BlankRect>& rects);

// The picture's RGB bytes, scaled with the triangle filter to `max_width` and a height in proportion (at least 1)
// when it is wider. A picture whose bytes do not hold its size gives an empty 0 x 0 picture.
RgbPicture rgb_within_width(const capture::CapturedFrame& picture, std::uint32_t max_width);

// rgb_within_width of blank_areas(picture, rects), without the painted copy of the whole picture: the rows an area
// crosses are painted on their way into the scaler. The same bytes.
RgbPicture rgb_within_width(const capture::CapturedFrame& picture, const std::vector<BlankRect>& rects,
                            std::uint32_t max_width);

// The Base64 text of a JPEG of the picture at most `max_width` wide, or the encoder's error.
base::Result<std::string> jpeg_base64(const capture::CapturedFrame& picture, std::uint32_t max_width, int quality);
// The same of the picture with the rectangles blanked (as blank_areas paints them), without a painted copy.
base::Result<std::string> jpeg_base64(const capture::CapturedFrame& picture, const std::vector<BlankRect>& rects,
                                      std::uint32_t max_width, int quality);

// "data:image/jpeg;base64," followed by jpeg_base64's text, or its error.
base::Result<std::string> jpeg_data_url(const capture::CapturedFrame& picture, std::uint32_t max_width, int quality);
base::Result<std::string> jpeg_data_url(const capture::CapturedFrame& picture, const std::vector<BlankRect>& rects,
                                        std::uint32_t max_width, int quality);

// The PNG bytes of the picture turned to 8-bit RGB, or an encoding error.
base::Result<std::vector<std::uint8_t>> encode_png_rgb(const capture::CapturedFrame& picture);

// A picture read back from a data URL, and the file extension of its kind.
struct DataUrlPicture {
  std::vector<std::uint8_t> bytes;
  std::string extension;  // "png", "jpg", "webp" or "bmp"
};

// The longest data URL decode_data_url reads.
inline constexpr std::size_t kMaxDataUrl = std::size_t{64} << 20;

// The picture of a data URL whose part before the first "," names image/png, image/jpeg, image/webp or image/bmp
// (tested in this order) and whose rest is standard Base64. None for anything else, and for a text over 64 MiB.
std::optional<DataUrlPicture> decode_data_url(std::string_view url);

}  // namespace snapshot
