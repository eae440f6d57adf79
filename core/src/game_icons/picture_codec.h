#pragma once
// Pictures in and out of PNG files (8-bit RGBA or RGB through libpng) and their data URLs, as the icon code hands them
// to the pages: "data:image/png;base64," followed by the Base64 text of the PNG file; and the program's one JPEG
// encoder (libjpeg-turbo), which the live preview, the frame saver and the snapshot pictures share.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace game_icons {

// An 8-bit RGBA picture, rows top to bottom without padding.
struct DecodedPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Any PNG file decoded to 8-bit RGBA (straight, not premultiplied alpha). None when the bytes are no PNG libpng reads.
std::optional<DecodedPicture> decode_png(std::span<const std::uint8_t> png);

// w x h RGBA pixels (exactly w * h * 4 bytes, both sides at least 1) as an 8-bit RGBA PNG file. None when the size
// does not match or encoding fails.
std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                    std::uint32_t h);

// w x h RGB pixels (exactly w * h * 3 bytes, both sides at least 1) as an 8-bit RGB PNG file. None when the size does
// not match or encoding fails.
std::optional<std::vector<std::uint8_t>> encode_png_rgb(std::span<const std::uint8_t> rgb, std::uint32_t w,
                                                        std::uint32_t h);

// "data:image/png;base64," + the Base64 text of the PNG file.
std::string png_data_url(std::span<const std::uint8_t> png);

// A JPEG encoder; keeps its encoder between pictures. Not for use by two threads at once.
class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Encodes w * h RGBA pixels (sides 1 ... 65,535) at the given quality with 4:2:0 chroma: the JPEG bytes, or the
  // error ("JPEG encoder unavailable", "bad picture size", "bad frame", or the encoder's text).
  base::Result<std::vector<std::uint8_t>> encode(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                                                 int quality);
  // The same for w * h RGB pixels (3 bytes a pixel).
  base::Result<std::vector<std::uint8_t>> encode_rgb(std::span<const std::uint8_t> rgb, std::uint32_t w,
                                                     std::uint32_t h, int quality);

 private:
  base::Result<std::vector<std::uint8_t>> encode_pixels(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                                        std::uint32_t h, int channels, int quality);
  void* handle_ = nullptr;
};

}  // namespace game_icons
