/*
 * Fetches pixels from the X server through one shared memory segment, or through GetImage replies
 * when sharing is not possible. A read sizes the segment first, lets the server fill it, then
 * checks depth and size before handing out a view. Views point into the segment or into replies
 * the reader keeps, so they own nothing. A segment that can't be set up clears shm_ for the rest
 * of the reader's life. The shared pixmap lies over the same segment from offset 0, so it is freed
 * whenever the segment is replaced.
 */
#include "x11/image.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/shm.h>

namespace x11 {

namespace {

// Whether the connection runs over a local socket (file descriptors can only be passed there).
bool local_socket(int fd) {
  // Large enough for an address of whatever family; a failed lookup counts as not local.
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
  return addr.ss_family == AF_UNIX;
}

// A reply can be missing without an error, as when the connection breaks; the number shown is then
// 0.
std::string x_error_text(const xcb_generic_error_t* e, const char* what) {
  return std::string(what) + " (X error " + std::to_string(e ? e->error_code : 0) + ")";
}

// The first TrueColor or DirectColor visual of the depth decides; later ones are not looked at.
bool visual_masks_standard(const Connection& c, std::uint8_t depth) {
  for (auto d = xcb_screen_allowed_depths_iterator(&c.screen()); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR && v.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR) continue;
      return v.data->red_mask == 0xff0000u && v.data->green_mask == 0xff00u && v.data->blue_mask == 0xffu;
    }
  }
  // A depth without a visual (a plain pixmap depth): the server's usual layout for 24 and 32 bits.
  return depth == 24 || depth == 32;
}

}  // namespace

// A 24-bit depth may still be stored in 32 bits a pixel, so the pixmap format is checked beside
// the depth. With both values at 32 a row takes exactly w * 4 bytes, the pitch every view here is
// given.
bool depth_is_bgrx(const Connection& c, std::uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(c.get());
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  bool bpp32 = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == depth) bpp32 = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
  return bpp32 && (depth == 24 || depth == 32) && visual_masks_standard(c, depth);
}

ImageReader::ImageReader(Connection& c, bool use_shm) : c_(c) {
  shm_ = use_shm && c.ok() && c.shm_fd_passing() && local_socket(c.fd());
}

ImageReader::~ImageReader() { release_segment(); }

void ImageReader::free_pixmap() {
  // The id is cleared even when the connection is lost, since 0 is what marks "no pixmap" for the
  // other methods.
  if (pixmap_ != 0 && c_.ok()) xcb_free_pixmap(c_.get(), pixmap_);
  pixmap_ = 0;
}

void ImageReader::release_segment() {
  // The pixmap's pixels lie in the segment, so it goes first.
  free_pixmap();
  if (map_ != nullptr) {
    if (c_.ok()) {
      xcb_shm_detach(c_.get(), seg_);
      // Sends the detach now instead of leaving it queued until some later request.
      xcb_flush(c_.get());
    }
    munmap(map_, cap_);
  }
  map_ = nullptr;
  cap_ = 0;
}

bool ImageReader::ensure_segment(std::size_t bytes) {
  // A segment that is large enough is kept, with its pixmap; it never shrinks.
  if (map_ != nullptr && cap_ >= bytes) return true;
  release_segment();
  // For example, 1920 x 1080 x 4 = 8294400 bytes become 8388608 (8 MiB).
  const std::size_t size = (bytes + 0xFFFFF) & ~std::size_t{0xFFFFF};  // whole MiB, so small growth reuses it
  const int fd = memfd_create("qv-x11-image", MFD_CLOEXEC);
  if (fd < 0) return false;
  // A new memfd has length 0, and touching mapped pages past its end would raise SIGBUS.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return false;
  }
  void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (m == MAP_FAILED) {
    close(fd);
    return false;
  }
  // The members are set only after the server has accepted the segment, so a failure leaves the
  // empty state from release_segment().
  const std::uint32_t seg = xcb_generate_id(c_.get());
  // The request takes the descriptor over and closes it once sent.
  Reply<xcb_generic_error_t> err(xcb_request_check(c_.get(), xcb_shm_attach_fd_checked(c_.get(), seg, fd, 0)));
  if (err) {
    munmap(m, size);
    return false;
  }
  seg_ = seg;
  map_ = m;
  cap_ = size;
  return true;
}

base::Result<ImageView> ImageReader::read(xcb_drawable_t d, std::int16_t x, std::int16_t y, std::uint16_t w,
                                          std::uint16_t h) {
  auto fail = [](std::string text) -> base::Result<ImageView> { return base::Error(std::move(text)); };
  if (w == 0 || h == 0) return fail("empty rectangle");
  if (!c_.ok()) return fail("the connection to the X server is lost");
  xcb_connection_t* x11 = c_.get();
  // Widened before multiplying: 65535 x 65535 x 4 does not fit in 32 bits.
  const std::size_t bytes = std::size_t{w} * h * 4;
  if (shm_ && !ensure_segment(bytes)) shm_ = false;  // the server can't share memory with us: plain reads from now on
  if (shm_) {
    xcb_generic_error_t* e = nullptr;
    Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
        x11, xcb_shm_get_image(x11, d, x, y, w, h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0), &e));
    Reply<xcb_generic_error_t> err(e);
    if (!r) return fail(x_error_text(e, "the server refused the picture"));
    // The depth is known only from the reply, so the layout is checked after the pixels have
    // arrived.
    if (!depth_is_bgrx(c_, r->depth) || r->size != bytes) return fail("unsupported pixel format");
    return ImageView{static_cast<const std::uint8_t*>(map_), w, h, std::size_t{w} * 4};
  }
  plain_.reset();
  xcb_generic_error_t* e = nullptr;
  Reply<xcb_get_image_reply_t> r(
      xcb_get_image_reply(x11, xcb_get_image(x11, XCB_IMAGE_FORMAT_Z_PIXMAP, d, x, y, w, h, ~0u), &e));
  Reply<xcb_generic_error_t> err(e);
  if (!r) return fail(x_error_text(e, "the server refused the picture"));
  if (!depth_is_bgrx(c_, r->depth) || static_cast<std::size_t>(xcb_get_image_data_length(r.get())) < bytes)
    return fail("unsupported pixel format");
  // The reply owns the pixels, so it must outlive this call for the view to stay valid.
  plain_ = std::move(r);
  return ImageView{xcb_get_image_data(plain_.get()), w, h, std::size_t{w} * 4};
}

std::optional<xcb_pixmap_t> ImageReader::shared_pixmap(std::uint16_t w, std::uint16_t h, std::uint8_t depth) {
  if (!shm_ || pixmaps_refused_ || w == 0 || h == 0 || !c_.ok() || !c_.shm_pixmaps() || !depth_is_bgrx(c_, depth))
    return std::nullopt;
  // The same pixmap is handed out again without asking the server; a change in size or depth makes
  // a new one over the segment.
  if (pixmap_ != 0 && pixmap_w_ == w && pixmap_h_ == h && pixmap_depth_ == depth) return pixmap_;
  free_pixmap();
  if (!ensure_segment(std::size_t{w} * h * 4)) {
    shm_ = false;
    return std::nullopt;
  }
  const xcb_pixmap_t p = xcb_generate_id(c_.get());
  Reply<xcb_generic_error_t> err(
      xcb_request_check(c_.get(), xcb_shm_create_pixmap_checked(c_.get(), p, c_.root(), w, h, depth, seg_, 0)));
  if (err) {
    // Only pixmaps are given up here: shm_ stays set and reads go on using the segment. pixmap_ is
    // still 0, so pixmap_view() returns an empty view.
    pixmaps_refused_ = true;  // asked once: the server won't
    return std::nullopt;
  }
  pixmap_ = p;
  pixmap_w_ = w;
  pixmap_h_ = h;
  pixmap_depth_ = depth;
  return pixmap_;
}

ImageView ImageReader::pixmap_view() const {
  if (pixmap_ == 0) return {};
  return ImageView{static_cast<const std::uint8_t*>(map_), pixmap_w_, pixmap_h_, std::size_t{pixmap_w_} * 4};
}

std::vector<std::optional<ImageView>> ImageReader::read_all(const std::vector<Area>& areas) {
  std::vector<std::optional<ImageView>> out(areas.size());
  if (!c_.ok()) return out;
  xcb_connection_t* x11 = c_.get();
  // The areas lie one after another in the segment: 100 x 10 and 50 x 20 take 4000 bytes each, at
  // offsets 0 and 4000. The segment is sized for the sum before the first request, because growing
  // it later would replace the memory that earlier requests name.
  std::size_t total = 0;
  for (const Area& a : areas) total += std::size_t{a.w} * a.h * 4;
  if (shm_ && total > 0 && !ensure_segment(total)) shm_ = false;
  if (shm_) {
    std::vector<xcb_shm_get_image_cookie_t> cookies(areas.size());
    std::size_t offset = 0;
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const Area& a = areas[i];
      cookies[i] = xcb_shm_get_image(x11, a.drawable, a.x, a.y, a.w, a.h, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_,
                                     static_cast<std::uint32_t>(offset));
      offset += std::size_t{a.w} * a.h * 4;
    }
    offset = 0;
    for (std::size_t i = 0; i < areas.size(); ++i) {
      const Area& a = areas[i];
      const std::size_t bytes = std::size_t{a.w} * a.h * 4;
      xcb_generic_error_t* e = nullptr;
      Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(x11, cookies[i], &e));
      Reply<xcb_generic_error_t> err(e);
      if (r && bytes > 0 && depth_is_bgrx(c_, r->depth) && r->size == bytes)
        out[i] = ImageView{static_cast<const std::uint8_t*>(map_) + offset, a.w, a.h, std::size_t{a.w} * 4};
      // Advances past a refused area too, so the offsets match those sent with the requests.
      offset += bytes;
    }
    return out;
  }
  plain_.reset();
  plain_all_.clear();
  std::vector<xcb_get_image_cookie_t> cookies(areas.size());
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const Area& a = areas[i];
    cookies[i] = xcb_get_image(x11, XCB_IMAGE_FORMAT_Z_PIXMAP, a.drawable, a.x, a.y, a.w, a.h, ~0u);
  }
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const Area& a = areas[i];
    xcb_generic_error_t* e = nullptr;
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(x11, cookies[i], &e));
    Reply<xcb_generic_error_t> err(e);
    const std::size_t bytes = std::size_t{a.w} * a.h * 4;
    // An area that fails keeps its empty slot, so out[i] still belongs to areas[i].
    if (!r || bytes == 0 || !depth_is_bgrx(c_, r->depth) ||
        static_cast<std::size_t>(xcb_get_image_data_length(r.get())) < bytes)
      continue;
    out[i] = ImageView{xcb_get_image_data(r.get()), a.w, a.h, std::size_t{a.w} * 4};
    // The view stays valid because moving the reply passes on its buffer without copying the
    // pixels.
    plain_all_.push_back(std::move(r));
  }
  return out;
}

}  // namespace x11
