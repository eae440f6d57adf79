// Live capture of the screen itself (the root window, everything that is shown, covering windows included): used for
// monitors and for the compatibility path of window capture. Damage on the root reports when anything was drawn.
//
// Windows that carry the property kNoCaptureProperty (the program's own overlays while they are kept out of capture)
// never appear in a grab: where they lie, the grab is painted again from the other windows' own pictures (Composite),
// bottom to top, over black. The screen's windows are redirected automatically for that the first time it is needed,
// unless a compositing manager did it already.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x11/connection.h"
#include "x11/image.h"

namespace x11 {

// The window property (CARDINAL, format 32) that keeps a window out of screen grabs while it is present.
inline constexpr const char* kNoCaptureProperty = "_QUORVEL_NO_CAPTURE";

class ScreenSource {
 public:
  // Opens a connection of its own. `watch` asks for change reports (Damage); without them, or when the server lacks
  // Damage, changed() is always true.
  static base::Result<std::unique_ptr<ScreenSource>> open(bool watch = true, bool use_shm = true);
  ~ScreenSource();
  ScreenSource(const ScreenSource&) = delete;
  ScreenSource& operator=(const ScreenSource&) = delete;

  int fd() const;
  // Handles every event that has arrived; false once the connection is lost.
  bool pump();
  bool changed() const { return changed_; }
  // The screen's size.
  Rect bounds() const;
  // Reads a rectangle that lies inside the screen, without the windows kept out of capture. Clears changed().
  base::Result<ImageView> grab(const Rect& r);

  Connection& connection() { return *c_; }
  bool uses_shm() const { return reader_->uses_shm(); }

 private:
  explicit ScreenSource(std::unique_ptr<Connection> c) : c_(std::move(c)) {}

  // A shown top-level window: its outer rectangle on the screen (border included) and whether it is kept out.
  struct Layer {
    xcb_window_t id = 0;
    Rect outer;
    bool excluded = false;
  };
  // The shown top-level windows, bottom to top.
  std::vector<Layer> layers();
  bool redirect_all();

  std::unique_ptr<Connection> c_;
  std::unique_ptr<ImageReader> reader_;
  std::uint32_t damage_ = 0;
  bool changed_ = true;
  std::optional<bool> redirected_;
};

}  // namespace x11
