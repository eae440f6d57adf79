/*
 * Converts between raw pixels and PNG or JPEG bytes held in memory. The PNG side uses libpng's
 * simplified API: a call sets up its own png_image, checks sizes before allocating pixels or
 * output, and frees the image on the way out. The two PNG encoders differ only in channel count
 * and share one helper, as do the two JPEG methods. JpegEncoder instead keeps one TurboJPEG handle
 * from construction to destruction; if creating it fails, the constructor stays silent and
 * encoding returns an error.
 */
#include "game_icons/picture_codec.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>

#include "base/base64.h"

namespace game_icons {

std::optional<DecodedPicture> decode_png(std::span<const std::uint8_t> png) {
  if (png.empty()) return std::nullopt;
  png_image image;
  // libpng wants the struct zeroed and the version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    png_image_free(&image);
    return std::nullopt;
  }
  // Set between begin and finish: the header is read by now, and finish_read converts whatever
  // layout the file has to this one.
  image.format = PNG_FORMAT_RGBA;
  DecodedPicture out;
  out.width = image.width;
  out.height = image.height;
  // Counted in 64 bits, since the product can overflow 32: 40000 x 40000 x 4 is 6.4 billion, over
  // the 2 GiB cap, and is refused before any pixel memory is taken.
  const std::uint64_t bytes = static_cast<std::uint64_t>(image.width) * image.height * 4;
  if (image.width == 0 || image.height == 0 || bytes > (std::uint64_t{1} << 31)) {
    png_image_free(&image);
    return std::nullopt;
  }
  out.rgba.resize(static_cast<std::size_t>(bytes));
  // A row stride of 0 means tightly packed rows, here width * 4 bytes.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  png_image_free(&image);
  return out;
}

namespace {

std::optional<std::vector<std::uint8_t>> encode_png_pixels(std::span<const std::uint8_t> pixels, std::uint32_t w,
                                                           std::uint32_t h, std::uint32_t channels) {
  if (w == 0 || h == 0 || w > PNG_USER_WIDTH_MAX || h > PNG_USER_HEIGHT_MAX) return std::nullopt;
  // The remainder is tested as well because the division rounds down: 13 bytes at 4 channels would
  // otherwise pass for 3 pixels.
  if (pixels.size() % channels != 0 || pixels.size() / channels != static_cast<std::uint64_t>(w) * h) {
    return std::nullopt;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // One pass into a buffer of the largest size the picture can take (left uninitialised: only what is written is
  // touched), then the written bytes copied out.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[size]);
  // size goes in as the buffer's capacity and comes back as the number of bytes written.
  if (!png_image_write_to_memory(&image, buffer.get(), &size, 0, pixels.data(), 0, nullptr) || size == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  png_image_free(&image);
  return std::vector<std::uint8_t>(buffer.get(), buffer.get() + size);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                    std::uint32_t h) {
  return encode_png_pixels(rgba, w, h, 4);
}

std::optional<std::vector<std::uint8_t>> encode_png_rgb(std::span<const std::uint8_t> rgb, std::uint32_t w,
                                                        std::uint32_t h) {
  return encode_png_pixels(rgb, w, h, 3);
}

std::string png_data_url(std::span<const std::uint8_t> png) { return "data:image/png;base64," + base::base64_encode(png); }

JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
  if (handle_ != nullptr) tjDestroy(static_cast<tjhandle>(handle_));
}

base::Result<std::vector<std::uint8_t>> JpegEncoder::encode(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                            std::uint32_t h, int quality) {
  return encode_pixels(rgba, w, h, 4, quality);
}

base::Result<std::vector<std::uint8_t>> JpegEncoder::encode_rgb(std::span<const std::uint8_t> rgb, std::uint32_t w,
                                                                std::uint32_t h, int quality) {
  return encode_pixels(rgb, w, h, 3, quality);
}

base::Result<std::vector<std::uint8_t>> JpegEncoder::encode_pixels(std::span<const std::uint8_t> pixels,
                                                                   std::uint32_t w, std::uint32_t h, int channels,
                                                                   int quality) {
  auto fail = [](std::string text) { return base::Error(std::move(text)); };
  if (handle_ == nullptr) return fail("JPEG encoder unavailable");
  if (w == 0 || h == 0 || w > 65535 || h > 65535) return fail("bad picture size");
  // Only a minimum: extra bytes after the last row are ignored, whereas the PNG encoders want the
  // exact size.
  if (pixels.size() / static_cast<std::uint64_t>(channels) < static_cast<std::uint64_t>(w) * h) return fail("bad frame");
  // A null buffer makes TurboJPEG allocate the output itself, so it has to go back through tjFree,
  // on the error path too.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(static_cast<tjhandle>(handle_), pixels.data(), static_cast<int>(w),
                             static_cast<int>(w) * channels, static_cast<int>(h), channels == 4 ? TJPF_RGBA : TJPF_RGB,
                             &buf, &size, TJSAMP_420, quality, 0);
  if (rc != 0) {
    std::string text = tjGetErrorStr2(static_cast<tjhandle>(handle_));
    tjFree(buf);
    return fail(text);
  }
  std::vector<std::uint8_t> out(buf, buf + size);
  tjFree(buf);
  return out;
}

}  // namespace game_icons
