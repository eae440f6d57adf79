// What the frame saver and the virtual camera need from the window system: the game's rectangle on the screen and a
// copy of any rectangle of the screen (the screen itself, so covering windows such as the overlays are in it).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/state.h"

namespace capture {

// An RGBA screen copy (rows top-down, no padding).
struct ScreenPicture {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::vector<std::uint8_t> rgba;
};

class ScreenGrabber {
 public:
  virtual ~ScreenGrabber() = default;
  // The game's rectangle on the screen: present only while the game window is in front (a monitor target always).
  virtual std::optional<ScreenRect> game_rect_on_screen(const CaptureState& state) = 0;
  // A copy of that rectangle of the screen, overlays included.
  virtual std::optional<ScreenPicture> grab_screen_rect(const ScreenRect& rect) = 0;
};

}  // namespace capture
