#include "x11/screen_capture.h"

#include <xcb/damage.h>

#include <cstdlib>

namespace x11 {

base::Result<std::unique_ptr<ScreenSource>> ScreenSource::open(bool watch, bool use_shm) {
  auto c = Connection::open();
  if (!c) return std::move(c).error();
  std::unique_ptr<ScreenSource> s(new ScreenSource(std::move(c).value()));
  xcb_connection_t* x = s->c_->get();
  if (watch && s->c_->has_damage()) {
    const std::uint32_t d = xcb_generate_id(x);
    Reply<xcb_generic_error_t> e(
        xcb_request_check(x, xcb_damage_create_checked(x, d, s->c_->root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)));
    if (!e) s->damage_ = d;
  }
  s->reader_ = std::make_unique<ImageReader>(*s->c_, use_shm);
  return s;
}

ScreenSource::~ScreenSource() { reader_.reset(); }

int ScreenSource::fd() const { return c_->fd(); }

bool ScreenSource::pump() {
  xcb_connection_t* x = c_->get();
  const std::uint8_t damage_notify = c_->damage_first_event() + XCB_DAMAGE_NOTIFY;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(x)) {
    if ((ev->response_type & 0x7f) == damage_notify) changed_ = true;
    std::free(ev);
  }
  return c_->ok();
}

Rect ScreenSource::bounds() const {
  return Rect{0, 0, c_->screen().width_in_pixels, c_->screen().height_in_pixels};
}

base::Result<ImageView> ScreenSource::grab(const Rect& r) {
  const Rect b = bounds();
  if (r.w <= 0 || r.h <= 0 || r.x < b.x || r.y < b.y || r.x + static_cast<std::int64_t>(r.w) > b.x + b.w ||
      r.y + static_cast<std::int64_t>(r.h) > b.y + b.h) {
    return base::Error("the rectangle is not on the screen");
  }
  changed_ = damage_ == 0;  // without change reports every grab may differ
  if (damage_ != 0) xcb_damage_subtract(c_->get(), damage_, XCB_NONE, XCB_NONE);
  return reader_->read(c_->root(), static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                       static_cast<std::uint16_t>(r.w), static_cast<std::uint16_t>(r.h));
}

}  // namespace x11
