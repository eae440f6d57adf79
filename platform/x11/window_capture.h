// Live capture of one window through Composite: the server keeps the window's own picture off screen, so it is read
// whole even while other windows cover it. Damage reports when the picture changed; structure events report resizes,
// minimising and the window's end.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "x11/connection.h"
#include "x11/image.h"

namespace x11 {

class WindowSource {
 public:
  // Opens a connection of its own and starts watching the window. The reason when the server lacks Composite or
  // Damage, or the window is gone or can't be redirected.
  static base::Result<std::unique_ptr<WindowSource>> open(WindowId window, bool use_shm = true);
  ~WindowSource();
  WindowSource(const WindowSource&) = delete;
  WindowSource& operator=(const WindowSource&) = delete;

  // The connection's descriptor, readable when events wait.
  int fd() const;
  // Handles every event that has arrived. False once the window is gone or the connection is lost.
  bool pump();
  // Whether the picture may have changed since the last grab (true before the first grab).
  bool changed() const { return changed_; }
  // Whether the window is shown (a minimised or hidden window has no picture).
  bool mapped() const { return mapped_; }
  // Reads the window's picture (client area, no border or frame). Clears changed(). The reason when the window has
  // no picture now.
  base::Result<ImageView> grab();

  bool uses_shm() const { return reader_ && reader_->uses_shm(); }
  WindowId window() const { return window_; }

 private:
  WindowSource(std::unique_ptr<Connection> c, WindowId w);
  base::Status name_pixmap();
  void drop_pixmap();

  std::unique_ptr<Connection> c_;
  std::unique_ptr<ImageReader> reader_;
  WindowId window_;
  std::uint32_t damage_ = 0;
  std::uint32_t pixmap_ = 0;
  std::uint16_t pix_w_ = 0, pix_h_ = 0, border_ = 0;
  bool changed_ = true;
  bool mapped_ = false;
  bool alive_ = true;
};

}  // namespace x11
