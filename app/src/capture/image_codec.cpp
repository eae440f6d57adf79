/*
 * Writes a picture through libpng's simplified interface to a stdio stream opened here, and
 * reports the first failure as text.
 */
#include "capture/image_codec.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace capture {

base::Status write_png_rgba(const std::filesystem::path& path, std::span<const std::uint8_t> rgba, std::uint32_t w,
                            std::uint32_t h) {
  // Dividing the size avoids a w * h * 4 that could overflow; the remainder test catches stray
  // bytes, since 17 / 4 would pass as 2 x 2.
  if (rgba.size() / 4 != static_cast<std::uint64_t>(w) * h || rgba.size() % 4 != 0) return base::Error("bad frame");
  if (w == 0 || h == 0 || w > PNG_USER_WIDTH_MAX || h > PNG_USER_HEIGHT_MAX) return base::Error("bad frame");
  std::FILE* f = std::fopen(path.c_str(), "wbe");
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
  // Kept because fclose may overwrite errno.
  const int flush_errno = errno;
  const bool closed = std::fclose(f) == 0;
  // Buffered bytes can fail as late as the flush or the close, so both count; an encoding error
  // takes precedence.
  if (!err && (!flushed || !closed)) err = "can't write " + path.string() + ": " + std::strerror(flushed ? errno : flush_errno);
  if (err) return base::Error(std::move(*err));
  return {};
}

}  // namespace capture
