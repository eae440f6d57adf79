// The X11 side plugged into the window-system-free parts of the capture: the game rectangle and screen copies for
// the frame saver and the virtual camera, the capture supervisor's window and monitor ports, and the thread bodies
// the application starts.
#pragma once

#include <memory>
#include <optional>

#include "capture/game_rect.h"
#include "capture/screen_grabber.h"
#include "capture/state.h"
#include "capture/supervisor.h"

// In namespaces capture_windows, capture and vcam: the X11 side of each capture piece, under that piece's names.
namespace capture_windows {

// The window in front and client rectangles, from X11.
class X11WindowQueries : public capture::WindowQueries {
 public:
  std::optional<std::uint64_t> foreground_window() override;
  std::optional<capture::ScreenRect> client_rect_on_screen(std::uint64_t window) override;
};

// The game rectangle and screen copies, from X11.
class X11ScreenGrabber : public capture::ScreenGrabber {
 public:
  std::optional<capture::ScreenRect> game_rect_on_screen(const capture::CaptureState& state) override;
  std::optional<capture::ScreenPicture> grab_screen_rect(const capture::ScreenRect& rect) override;
};

std::shared_ptr<capture::ScreenGrabber> make_screen_grabber();

// The supervisor's window and monitor ports on X11. The other source kinds are plugged in by their own modules.
capture::SupervisorPorts x11_supervisor_ports();

}  // namespace capture_windows

namespace capture {
// The game rectangle with the X11 window queries.
std::optional<ScreenRect> game_rect_on_screen(const CaptureState& state);
// The supervisor thread with the X11 ports (never returns).
[[noreturn]] void run_supervisor(std::shared_ptr<CaptureState> state, std::shared_ptr<SharedSettings> settings);
}  // namespace capture

namespace vcam {
// The virtual camera thread with the X11 screen grabber (never returns).
[[noreturn]] void run(std::shared_ptr<capture::SharedSettings> settings, std::shared_ptr<capture::CaptureState> state);
}  // namespace vcam
