/*
 * Opens the X connection, answers which extensions the server has, and reads window properties for
 * the rest of the namespace. Each has_* call asks the server once and keeps the answer in an
 * optional, a failed one included, so later calls cost no round trip. Replies sit in Reply, which
 * frees them, and a null reply stands for an error or a lost connection. The two property readers
 * go through the same connection and turn such failures into nullopt.
 */
#include "x11/connection.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <cstdlib>
#include <cstring>

namespace x11 {

void FreeDeleter::operator()(void* p) const { std::free(p); }

namespace {
// Property reads stop at 1 MiB (a window list or a title is far smaller).
constexpr std::uint32_t kMaxPropertyWords = 262144;
}  // namespace

base::Result<std::unique_ptr<Connection>> Connection::open() {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
  // failed object still needs xcb_disconnect.
  if (const int err = xcb_connection_has_error(c); err != 0) {
    xcb_disconnect(c);
    const char* d = std::getenv("DISPLAY");
    return base::Error(std::string("can't connect to the X display \"") + (d ? d : "") + "\" (XCB error " +
                       std::to_string(err) + ")");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // The iterator counts down in rem: with two screens and screen_number 1, one step leaves rem at
  // 1. A number past the last screen ends at rem 0 and is refused below.
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem || it.data == nullptr) {
    xcb_disconnect(c);
    return base::Error("the X display has no such screen");
  }
  // The screen pointer points into setup data that the connection owns, so it is valid only until
  // the destructor disconnects.
  return std::unique_ptr<Connection>(new Connection(c, it.data));
}

Connection::~Connection() { xcb_disconnect(c_); }

bool Connection::ok() const { return xcb_connection_has_error(c_) == 0; }
int Connection::fd() const { return xcb_get_file_descriptor(c_); }
void Connection::flush() { xcb_flush(c_); }

xcb_atom_t Connection::atom(std::string_view name) {
  if (auto it = atoms_.find(name); it != atoms_.end()) return it->second;
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
                            nullptr));
  // A failure isn't stored, so the next call for this name asks again.
  if (!r) return XCB_ATOM_NONE;
  atoms_.emplace(std::string(name), r->atom);
  return r->atom;
}

bool Connection::has_shm() {
  if (!shm_) {
    // The three answers are set together before any check, because shm_fd_passing and shm_pixmaps
    // dereference theirs right after has_shm returns.
    shm_ = false;
    shm_fd_ = false;
    shm_pixmaps_ = false;
    // XCB caches this extension reply and owns it, so it must not go into a Reply, which would
    // free it.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_shm_id);
    if (ext && ext->present) {
      Reply<xcb_shm_query_version_reply_t> r(xcb_shm_query_version_reply(c_, xcb_shm_query_version(c_), nullptr));
      if (r) {
        shm_ = true;
        // Version 1.1 gives false here, 1.2 and 2.0 give true.
        shm_fd_ = r->major_version > 1 || (r->major_version == 1 && r->minor_version >= 2);
        shm_pixmaps_ = r->shared_pixmaps != 0 && r->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
      }
    }
  }
  return *shm_;
}

bool Connection::shm_fd_passing() { return has_shm() && *shm_fd_; }
bool Connection::shm_pixmaps() { return has_shm() && *shm_pixmaps_; }

bool Connection::has_composite() {
  if (!composite_) {
    composite_ = false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_composite_id);
    if (ext && ext->present) {
      Reply<xcb_composite_query_version_reply_t> r(
          xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr));
      // The request offers 0.4, yet an answer from 0.2 up is enough.
      composite_ = r && (r->major_version > 0 || r->minor_version >= 2);
    }
  }
  return *composite_;
}

bool Connection::has_damage() {
  if (!damage_) {
    damage_ = false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_damage_id);
    if (ext && ext->present) {
      Reply<xcb_damage_query_version_reply_t> r(
          xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
      if (r && r->major_version >= 1) {
        damage_ = true;
        // Damage events are numbered from this base, which stays 0 when the extension is missing
        // or too old.
        damage_event_ = ext->first_event;
      }
    }
  }
  return *damage_;
}

std::uint8_t Connection::damage_first_event() {
  has_damage();
  return damage_event_;
}

bool Connection::has_randr_monitors() {
  if (!randr_) {
    randr_ = false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_randr_id);
    if (ext && ext->present) {
      Reply<xcb_randr_query_version_reply_t> r(
          xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
      randr_ = r && (r->major_version > 1 || (r->major_version == 1 && r->minor_version >= 5));
    }
  }
  return *randr_;
}

std::optional<std::vector<std::uint32_t>> get_property32(Connection& c, xcb_window_t w, xcb_atom_t property,
                                                         xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c.get(), xcb_get_property(c.get(), 0, w, property, type, 0, kMaxPropertyWords), nullptr));
  // An absent property comes back with type none. One of another type but format 32 comes back
  // without its value, so the caller gets an empty vector rather than nullopt.
  if (!r || r->format != 32 || r->type == XCB_ATOM_NONE) return std::nullopt;
  const int len = xcb_get_property_value_length(r.get());
  if (len < 0) return std::nullopt;
  // The length is in bytes: 12 bytes make 3 items.
  std::vector<std::uint32_t> out(static_cast<std::size_t>(len) / 4);
  if (!out.empty()) std::memcpy(out.data(), xcb_get_property_value(r.get()), out.size() * 4);
  return out;
}

std::optional<std::string> get_property_bytes(Connection& c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                              xcb_atom_t* actual_type) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c.get(), xcb_get_property(c.get(), 0, w, property, type, 0, kMaxPropertyWords), nullptr));
  if (!r || r->format != 8 || r->type == XCB_ATOM_NONE) return std::nullopt;
  // Written only once the format has passed, so on an earlier return the caller's variable keeps
  // its old value.
  if (actual_type) *actual_type = r->type;
  const int len = xcb_get_property_value_length(r.get());
  if (len < 0) return std::nullopt;
  // The explicit length keeps zero bytes inside the value.
  return std::string(static_cast<const char*>(xcb_get_property_value(r.get())), static_cast<std::size_t>(len));
}

}  // namespace x11
