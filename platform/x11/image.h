// Reading pictures from the server: a rectangle of a window or pixmap, through an MIT-SHM segment when the server is
// on this machine (the server writes the pixels straight into memory this process maps), otherwise through a plain
// GetImage reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "x11/connection.h"

namespace x11 {

// Pixels read from the server: 4 bytes a pixel in the order blue, green, red, unused (32-bit TrueColor, least
// significant byte first), rows `pitch` bytes apart. Valid until the reader's next read.
struct ImageView {
  const std::uint8_t* data = nullptr;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::size_t pitch = 0;
};

// Whether the server's pictures of this depth come in the layout above.
bool depth_is_bgrx(const Connection& c, std::uint8_t depth);

class ImageReader {
 public:
  // With use_shm false (or when the server can't share memory with this process) every read is a plain GetImage.
  explicit ImageReader(Connection& c, bool use_shm = true);
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // Reads the w x h rectangle at (x, y) of a drawable; the rectangle must lie inside it. The reason when the server
  // refuses (the drawable is gone, not viewable, or the rectangle leaves it) or the pixels are in another layout.
  base::Result<ImageView> read(xcb_drawable_t d, std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h);

  // Several rectangles at once: every request is sent before the first answer is awaited. Each answer is the
  // rectangle's pixels, or none when the server refused that one. Valid until the reader's next read.
  struct Area {
    xcb_drawable_t drawable = 0;
    std::int16_t x = 0, y = 0;
    std::uint16_t w = 0, h = 0;
  };
  std::vector<std::optional<ImageView>> read_all(const std::vector<Area>& areas);

  bool uses_shm() const { return shm_; }

  // A w x h pixmap of `depth` whose pixels are the reader's shared memory: what the server draws into it lands
  // straight in this process, and pixmap_view() shows it once a round trip has passed since the drawing. None when
  // the server can't share pixmaps with this process or the depth's layout is not the one of ImageView. The pixmap
  // is kept for the next call of the same size; a read may overwrite its pixels (and drops it when it needs a larger
  // segment).
  std::optional<xcb_pixmap_t> shared_pixmap(std::uint16_t w, std::uint16_t h, std::uint8_t depth);
  ImageView pixmap_view() const;

 private:
  bool ensure_segment(std::size_t bytes);
  void release_segment();
  void free_pixmap();

  Connection& c_;
  bool shm_ = false;
  std::uint32_t seg_ = 0;
  void* map_ = nullptr;
  std::size_t cap_ = 0;
  xcb_pixmap_t pixmap_ = 0;
  std::uint16_t pixmap_w_ = 0, pixmap_h_ = 0;
  std::uint8_t pixmap_depth_ = 0;
  bool pixmaps_refused_ = false;
  Reply<xcb_get_image_reply_t> plain_;
  std::vector<Reply<xcb_get_image_reply_t>> plain_all_;
};

}  // namespace x11
