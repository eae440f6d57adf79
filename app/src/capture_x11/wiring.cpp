#include "capture_x11/wiring.h"

#include "capture/vcam.h"
#include "capture_x11/capture.h"
#include "capture_x11/windows.h"

namespace capture_windows {

std::optional<std::uint64_t> X11WindowQueries::foreground_window() { return capture_windows::foreground_window(); }

std::optional<capture::ScreenRect> X11WindowQueries::client_rect_on_screen(std::uint64_t window) {
  return capture_windows::client_rect_on_screen(window);
}

std::optional<capture::ScreenRect> X11ScreenGrabber::game_rect_on_screen(const capture::CaptureState& state) {
  return capture::game_rect_on_screen(state);
}

std::optional<capture::ScreenPicture> X11ScreenGrabber::grab_screen_rect(const capture::ScreenRect& r) {
  auto rgba = capture_windows::grab_screen_rect(r.x, r.y, r.w, r.h);
  if (!rgba) return std::nullopt;
  return capture::ScreenPicture{static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h), std::move(*rgba)};
}

std::shared_ptr<capture::ScreenGrabber> make_screen_grabber() { return std::make_shared<X11ScreenGrabber>(); }

capture::SupervisorPorts x11_supervisor_ports() {
  capture::SupervisorPorts p;
  p.find_window = [](const std::string& title) -> std::uint64_t { return find_window(title).value_or(0); };
  p.monitor_rect = [](const std::string& id) { return find_monitor(id); };
  p.capture_monitor = [](const std::string& id, const capture::StatePtr& s) { return capture_monitor(id, s); };
  p.capture_window = [](const std::string& title, const capture::StatePtr& s) { return capture_window(title, s); };
  return p;
}

}  // namespace capture_windows

namespace capture {

std::optional<ScreenRect> game_rect_on_screen(const CaptureState& state) {
  capture_windows::X11WindowQueries q;
  return game_rect_on_screen(state, q);
}

void run_supervisor(std::shared_ptr<CaptureState> state, std::shared_ptr<SharedSettings> settings) {
  run_supervisor(std::move(state), std::move(settings), capture_windows::x11_supervisor_ports());
}

}  // namespace capture

namespace vcam {
void run(std::shared_ptr<capture::SharedSettings> settings, std::shared_ptr<capture::CaptureState> state) {
  run(std::move(settings), std::move(state), capture_windows::make_screen_grabber());
}
}  // namespace vcam
