// Live capture of the screen itself (the root window, everything that is shown, covering windows included): used for
// monitors and for the compatibility path of window capture. Damage on the root reports when anything was drawn.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "x11/connection.h"
#include "x11/image.h"

namespace x11 {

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
  // Reads a rectangle that lies inside the screen. Clears changed().
  base::Result<ImageView> grab(const Rect& r);

  Connection& connection() { return *c_; }
  bool uses_shm() const { return reader_->uses_shm(); }

 private:
  explicit ScreenSource(std::unique_ptr<Connection> c) : c_(std::move(c)) {}

  std::unique_ptr<Connection> c_;
  std::unique_ptr<ImageReader> reader_;
  std::uint32_t damage_ = 0;
  bool changed_ = true;
};

}  // namespace x11
