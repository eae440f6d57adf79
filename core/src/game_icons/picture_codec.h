#pragma once
// Small pictures in and out of PNG files (8-bit RGBA through libpng) and their data URLs, as the icon code hands them
// to the pages: "data:image/png;base64," followed by the Base64 text of the PNG file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// "data:image/png;base64," + the Base64 text of the PNG file.
std::string png_data_url(std::span<const std::uint8_t> png);

}  // namespace game_icons
