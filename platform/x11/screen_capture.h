// Live capture of the screen itself (the root window, everything that is shown, covering windows included): used for
// monitors and for the compatibility path of window capture. Damage on the root reports when anything was drawn.
//
// Windows that carry the property kNoCaptureProperty (the program's own overlays while they are kept out of capture)
// never appear in a grab: where they lie, the grab is painted again from the other windows' own pictures (Composite),
// bottom to top, over black. The screen's windows are redirected automatically for that the first time it is needed,
// unless a compositing manager did it already. When the server can draw into this process's shared memory, it puts
// the screen outside those windows and the pictures under them straight into one shared pixmap, so a grab that keeps
// windows out moves no more pixels than a plain one.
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
  // Handles every event that has arrived (drawing and changes of the window stack); false once the connection is lost.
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
    std::uint8_t depth = 0;
    bool excluded = false;
  };
  // The shown top-level windows, bottom to top: read from the server when a report since the last reading says the
  // stack changed.
  const std::vector<Layer>& layers();
  bool redirect_all();
  // The two ways of painting the parts kept out: the server draws everything into the reader's shared pixmap (false
  // when a window of the stack went away meanwhile), or this process reads the screen and the pictures and copies
  // them together.
  base::Result<bool> grab_drawn(const Rect& r, const std::vector<Layer>& stack, const std::vector<Rect>& parts,
                                xcb_pixmap_t into);
  base::Result<ImageView> grab_read(const Rect& r, const std::vector<Layer>& stack, const std::vector<Rect>& parts);

  std::unique_ptr<Connection> c_;
  std::unique_ptr<ImageReader> reader_;
  std::uint32_t damage_ = 0;
  bool changed_ = true;
  std::uint16_t subtracted_ = 0;  // the sequence number of the last grab's Damage subtraction
  std::vector<Layer> stack_;
  bool stack_known_ = false;
  std::optional<bool> redirected_;
  xcb_gcontext_t screen_gc_ = 0;  // copies from the screen with what the windows show
  xcb_gcontext_t plain_gc_ = 0;   // copies pictures and fills black
};

}  // namespace x11
