#include "capture/image_codec.h"

#include <png.h>
#include <turbojpeg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace capture {

base::Status write_png_rgba(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, std::uint32_t w,
                            std::uint32_t h) {
  if (rgba.size() / 4 != static_cast<std::uint64_t>(w) * h || rgba.size() % 4 != 0) return base::Error("bad frame");
  if (w == 0 || h == 0 || w > PNG_USER_WIDTH_MAX || h > PNG_USER_HEIGHT_MAX) return base::Error("bad frame");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return base::Error("can't create " + path.string() + ": " + std::strerror(errno));
  std::setvbuf(f, nullptr, _IOFBF, 8192);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  const int ok = png_image_write_to_stdio(&image, f, 0, rgba.data(), 0, nullptr);
  std::optional<std::string> err;
  if (!ok) err = std::string("PNG encoding failed: ") + image.message;
  png_image_free(&image);
  const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  const int flush_errno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!err && (!flushed || !closed)) err = "can't write " + path.string() + ": " + std::strerror(flushed ? errno : flush_errno);
  if (err) return base::Error(std::move(*err));
  return {};
}

JpegEncoder::JpegEncoder() : handle_(tjInitCompress()) {}

JpegEncoder::~JpegEncoder() {
  if (handle_ != nullptr) tjDestroy(static_cast<tjhandle>(handle_));
}

base::Result<std::vector<std::uint8_t>> JpegEncoder::encode(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                                            std::uint32_t h, int quality) {
  auto fail = [](std::string text) { return base::Error(std::move(text)); };
  if (handle_ == nullptr) return fail("JPEG encoder unavailable");
  if (w == 0 || h == 0 || w > 65535 || h > 65535) return fail("bad picture size");
  if (rgba.size() / 4 < static_cast<std::uint64_t>(w) * h) return fail("bad frame");
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(static_cast<tjhandle>(handle_), rgba.data(), static_cast<int>(w), static_cast<int>(w) * 4,
                             static_cast<int>(h), TJPF_RGBA, &buf, &size, TJSAMP_420, quality, 0);
  if (rc != 0) {
    std::string text = tjGetErrorStr2(static_cast<tjhandle>(handle_));
    tjFree(buf);
    return fail(text);
  }
  std::vector<std::uint8_t> out(buf, buf + size);
  tjFree(buf);
  return out;
}

}  // namespace capture
