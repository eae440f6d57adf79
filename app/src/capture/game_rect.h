// Where the game's picture lies on the screen, for the overlays, the frame saver and the virtual camera: the followed
// monitor's rectangle, or the followed window's client area while that window is in front, with the overlay crop.
#pragma once

#include <cstdint>
#include <optional>

#include "capture/state.h"

namespace capture {

// The window system's answers that the game rectangle needs.
class WindowQueries {
 public:
  virtual ~WindowQueries() = default;
  // The window in front (0 or none: no window).
  virtual std::optional<std::uint64_t> foreground_window() = 0;
  // The client area of a window on the screen (none when gone, minimised or not larger than 50 x 50).
  virtual std::optional<ScreenRect> client_rect_on_screen(std::uint64_t window) = 0;
};

// Following a monitor (overlay_monitor set): its rectangle, whether or not anything is in front. Following a window
// (overlay_window): its client rectangle while it is the window in front. Either with overlay_crop applied. None
// when the overlays follow nothing, or the followed window is not in front or has no readable client area.
std::optional<ScreenRect> game_rect_on_screen(const CaptureState& state, WindowQueries& windows);

}  // namespace capture
