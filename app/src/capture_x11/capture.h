// Monitor and window capture on X11. The main path keeps a thread per capture that reads the target's picture when
// it changed and a frame is due: a window's own picture through Composite (so it is read whole while covered), or
// the monitor's part of the screen. When the main path can't start, the compatibility path copies the screen every
// 33 ms on a thread named "qv-gdi-capture" (a window only while it is in front, with whatever covers it).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/capture_handle.h"
#include "capture/state.h"

// In namespaces capture_windows and capture: the X11 side of the capture, under the names it is written against.
namespace capture_windows {

using StatePtr = std::shared_ptr<capture::CaptureState>;

// How the main path is started. Each start gets the attempt number (0, then 1 for the retry).
struct CaptureBackend {
  std::function<capture::CaptureStart(std::uint64_t window, const StatePtr&, int attempt)> start_window;
  std::function<capture::CaptureStart(const std::string& id, const StatePtr&, int attempt)> start_monitor;
};
// The X11 main path.
const CaptureBackend& x11_backend();

// Starts capturing the monitor with this id ("\\.\DISPLAY<n>", the text after "screen:").
capture::CaptureStart capture_monitor(const std::string& id, const StatePtr& state,
                                      const CaptureBackend& backend = x11_backend());
// Starts capturing the window found for this title.
capture::CaptureStart capture_window(const std::string& title, const StatePtr& state,
                                     const CaptureBackend& backend = x11_backend());

}  // namespace capture_windows

namespace capture {

// A fresh capture state for one-off use (the developer tools): no source running, stream settings from the defaults.
std::shared_ptr<CaptureState> new_state_default();

// The first frame of a one-off capture, or why there is none.
using GrabResult = base::Result<FramePtr>;
// Captures a source ("screen:" + id, or a window title) into a throw-away state and returns its first frame, or an
// error: the start's own, or after `limit` (5 s) without a frame "no picture from the screen within 5 s" (monitor) /
// "no frame within 5 s (is the window minimised?)" (window). The capture is stopped in both outcomes.
GrabResult grab_once(const std::string& source, std::chrono::milliseconds limit = std::chrono::seconds(5),
                     const capture_windows::CaptureBackend& backend = capture_windows::x11_backend());

}  // namespace capture
