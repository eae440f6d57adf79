#include "game_icons/picture_codec.h"

#include <png.h>

#include <cstring>

#include "base/base64.h"

namespace game_icons {

std::optional<DecodedPicture> decode_png(std::span<const std::uint8_t> png) {
  if (png.empty()) return std::nullopt;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  DecodedPicture out;
  out.width = image.width;
  out.height = image.height;
  const std::uint64_t bytes = static_cast<std::uint64_t>(image.width) * image.height * 4;
  if (image.width == 0 || image.height == 0 || bytes > (std::uint64_t{1} << 31)) {
    png_image_free(&image);
    return std::nullopt;
  }
  out.rgba.resize(static_cast<std::size_t>(bytes));
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  png_image_free(&image);
  return out;
}

std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                    std::uint32_t h) {
  if (w == 0 || h == 0 || w > PNG_USER_WIDTH_MAX || h > PNG_USER_HEIGHT_MAX) return std::nullopt;
  if (rgba.size() % 4 != 0 || rgba.size() / 4 != static_cast<std::uint64_t>(w) * h) return std::nullopt;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // First pass measures, second pass writes.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) || size == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  png_image_free(&image);
  out.resize(size);
  return out;
}

std::string png_data_url(std::span<const std::uint8_t> png) { return "data:image/png;base64," + base::base64_encode(png); }

}  // namespace game_icons
