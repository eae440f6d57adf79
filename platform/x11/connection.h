// One connection to the X server (XCB), for one thread at a time. XCB keeps errors per request and never ends the
// process on a lost connection, so each capture thread can own a connection of its own.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace x11 {

using WindowId = std::uint32_t;

// A rectangle on the screen (root window coordinates).
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Frees a reply or an error that XCB allocated.
struct FreeDeleter {
  void operator()(void* p) const;
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

class Connection {
 public:
  // Connects to the display named by DISPLAY; the reason when that fails.
  static base::Result<std::unique_ptr<Connection>> open();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  xcb_connection_t* get() const { return c_; }
  xcb_window_t root() const { return screen_->root; }
  const xcb_screen_t& screen() const { return *screen_; }
  // False once the connection is lost (server gone, protocol error); every request then fails.
  bool ok() const;
  int fd() const;

  // The atom of a name, interned once per connection (XCB_ATOM_NONE when the server can't answer).
  xcb_atom_t atom(std::string_view name);

  // Extensions, each negotiated once on first use. False when the server lacks it (or an old version of it).
  bool has_shm();
  bool shm_fd_passing();  // MIT-SHM 1.2: segments passed as file descriptors
  bool shm_pixmaps();     // MIT-SHM pixmaps over a segment, in the Z layout
  bool has_composite();   // Composite 0.2 or newer (NameWindowPixmap)
  bool has_damage();      // Damage 1.1
  std::uint8_t damage_first_event();
  bool has_randr_monitors();  // RandR 1.5 (GetMonitors)

  // Sends everything queued.
  void flush();

 private:
  Connection(xcb_connection_t* c, const xcb_screen_t* screen) : c_(c), screen_(screen) {}

  xcb_connection_t* c_;
  const xcb_screen_t* screen_;
  std::map<std::string, xcb_atom_t, std::less<>> atoms_;
  std::optional<bool> shm_, shm_fd_, shm_pixmaps_, composite_, damage_, randr_;
  std::uint8_t damage_event_ = 0;
};

// Reads a property of a window as 32-bit items (CARDINAL, WINDOW, ATOM); none when absent or of another format.
std::optional<std::vector<std::uint32_t>> get_property32(Connection& c, xcb_window_t w, xcb_atom_t property,
                                                         xcb_atom_t type);
// Reads a property as bytes (8-bit format); none when absent. `type` may be XCB_ATOM_ANY; *actual_type gets the type.
std::optional<std::string> get_property_bytes(Connection& c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                                              xcb_atom_t* actual_type = nullptr);

}  // namespace x11
