/*
 * Opens a connection of its own for one window, has Composite keep the window's picture off screen
 * and reads the client area out of the pixmap that holds it. pump() turns events into the changed,
 * mapped and alive flags and drops the pixmap once it no longer matches the window; the next
 * grab() then names a new one. A caller waits on fd(), calls pump() and grabs when changed() is
 * set. A pixmap id of 0 means that none is held.
 */
#include "x11/window_capture.h"

#include <xcb/composite.h>
#include <xcb/damage.h>

namespace x11 {

namespace {
// A null error gives code 0; a BadWindow, for example, ends in "(X error 3)".
std::string x_error_text(const xcb_generic_error_t* e, const char* what) {
  return std::string(what) + " (X error " + std::to_string(e ? e->error_code : 0) + ")";
}
}  // namespace

WindowSource::WindowSource(std::unique_ptr<Connection> c, WindowId w) : c_(std::move(c)), window_(w) {}

base::Result<std::unique_ptr<WindowSource>> WindowSource::open(WindowId window, bool use_shm) {
  auto fail = [](std::string text) -> base::Result<std::unique_ptr<WindowSource>> {
    return base::Error(std::move(text));
  };
  auto opened = Connection::open();
  if (!opened) return std::move(opened).error();
  std::unique_ptr<Connection> c = std::move(opened).value();
  if (!c->has_composite()) return fail("the X server has no Composite extension");
  if (!c->has_damage()) return fail("the X server has no Damage extension");
  xcb_connection_t* x = c->get();

  // Structure events first, so that nothing between the check below and the redirect goes unseen.
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // The checked form waits for the server's answer, so a bad window id is noticed here and not
  // later as a stray error event.
  Reply<xcb_generic_error_t> e1(
      xcb_request_check(x, xcb_change_window_attributes_checked(x, window, XCB_CW_EVENT_MASK, &mask)));
  if (e1) return fail(x_error_text(e1.get(), "the window is gone"));
  Reply<xcb_get_window_attributes_reply_t> attr(
      xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, window), nullptr));
  if (!attr) return fail("the window is gone");
  // Automatic redirection leaves the server painting the window on the screen, and several clients
  // may hold it at once, so a running compositing manager doesn't make this fail.
  Reply<xcb_generic_error_t> e2(xcb_request_check(
      x, xcb_composite_redirect_window_checked(x, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
  if (e2) return fail(x_error_text(e2.get(), "the window can't be redirected"));

  // The connection object only changes owner, so x stays valid.
  std::unique_ptr<WindowSource> s(new WindowSource(std::move(c), window));
  s->damage_ = xcb_generate_id(x);
  // At this level the server sends one notice when the damage turns from empty to non-empty, then
  // stays silent until grab() subtracts it.
  Reply<xcb_generic_error_t> e3(xcb_request_check(
      x, xcb_damage_create_checked(x, s->damage_, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)));
  if (e3) return fail(x_error_text(e3.get(), "the window's changes can't be watched"));
  s->mapped_ = attr->map_state == XCB_MAP_STATE_VIEWABLE;
  s->reader_ = std::make_unique<ImageReader>(*s->c_, use_shm);
  return s;
}

WindowSource::~WindowSource() {
  // The server drops the redirection, the damage object and the pixmap with the connection.
  reader_.reset();
}

int WindowSource::fd() const { return c_->fd(); }

// Can be called with no pixmap held. After a lost connection no request is sent, but the id is
// still cleared.
void WindowSource::drop_pixmap() {
  if (pixmap_ != 0 && c_->ok()) xcb_free_pixmap(c_->get(), pixmap_);
  pixmap_ = 0;
}

bool WindowSource::pump() {
  xcb_connection_t* x = c_->get();
  const std::uint8_t damage_notify = c_->damage_first_event() + XCB_DAMAGE_NOTIFY;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(x)) {
    Reply<xcb_generic_event_t> hold(ev);
    // The top bit marks events sent by another client and is masked off before comparing. Errors
    // of unchecked requests arrive with type 0 and match no branch.
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type == damage_notify) {
      changed_ = true;
    } else if (type == XCB_DESTROY_NOTIFY) {
      if (reinterpret_cast<xcb_destroy_notify_event_t*>(ev)->window == window_) alive_ = false;
    } else if (type == XCB_UNMAP_NOTIFY) {
      // The server makes a new picture when the window is mapped again, so the old pixmap is no
      // use after this. The changed flag stays as it is, since a hidden window has nothing new to
      // read.
      if (reinterpret_cast<xcb_unmap_notify_event_t*>(ev)->window == window_) {
        mapped_ = false;
        drop_pixmap();
      }
    } else if (type == XCB_MAP_NOTIFY) {
      if (reinterpret_cast<xcb_map_notify_event_t*>(ev)->window == window_) {
        mapped_ = true;
        drop_pixmap();
        changed_ = true;
      }
    } else if (type == XCB_CONFIGURE_NOTIFY) {
      auto* ce = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
      // Plain moves raise this event too and must not cost the pixmap, so only a different size or
      // border counts. The event's width leaves the border out, as pix_w_ does.
      if (ce->window == window_ && (ce->width != pix_w_ || ce->height != pix_h_ || ce->border_width != border_)) {
        drop_pixmap();  // a new size means a new off-screen picture
        changed_ = true;
      }
    }
  }
  return alive_ && c_->ok();
}

// Stores the pixmap and its sizes only when every check has passed; the failures after naming free
// the new id first.
base::Status WindowSource::name_pixmap() {
  xcb_connection_t* x = c_->get();
  const std::uint32_t pix = xcb_generate_id(x);
  Reply<xcb_generic_error_t> e(
      xcb_request_check(x, xcb_composite_name_window_pixmap_checked(x, window_, pix)));
  if (e) return base::Error(x_error_text(e.get(), "the window has no picture (minimised or hidden?)"));
  // The size is taken from the pixmap itself, because the window may be resized between the
  // requests. The border width has to come from the window, as a pixmap has none.
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(x, xcb_get_geometry(x, pix), nullptr));
  Reply<xcb_get_geometry_reply_t> wg(xcb_get_geometry_reply(x, xcb_get_geometry(x, window_), nullptr));
  if (!g || !wg) {
    xcb_free_pixmap(x, pix);
    return base::Error("the window is gone");
  }
  const std::uint16_t bw = wg->border_width;
  // The picture includes the border on both sides: 804 wide with a border of 2 leaves 800, while 4
  // wide leaves nothing and is refused before the subtraction below.
  if (g->width <= 2 * bw || g->height <= 2 * bw) {
    xcb_free_pixmap(x, pix);
    return base::Error("the window has no area");
  }
  pixmap_ = pix;
  border_ = bw;
  pix_w_ = static_cast<std::uint16_t>(g->width - 2 * bw);
  pix_h_ = static_cast<std::uint16_t>(g->height - 2 * bw);
  return {};
}

base::Result<ImageView> WindowSource::grab() {
  if (!alive_ || !c_->ok()) return base::Error("the window is gone");
  changed_ = false;  // a failed read waits for the next change too, never spins
  if (pixmap_ == 0) {
    if (auto named = name_pixmap(); !named) return std::move(named).error();
  }
  // Changes from here on raise a new notice, so nothing drawn during the read is missed.
  xcb_damage_subtract(c_->get(), damage_, XCB_NONE, XCB_NONE);
  // Starting at (border, border) skips the top and left border; the stored size already leaves out
  // the other two sides.
  auto view = reader_->read(pixmap_, static_cast<std::int16_t>(border_), static_cast<std::int16_t>(border_), pix_w_,
                            pix_h_);
  if (!view) drop_pixmap();  // named again on the next grab
  return view;
}

}  // namespace x11
