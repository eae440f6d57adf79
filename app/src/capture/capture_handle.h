// A running monitor or window capture as its owner (the capture supervisor, or a one-shot grab) holds it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"

namespace capture {

class RunningCapture {
 public:
  // Graphics: the main path (the window's own picture, or the monitor's picture, delivered as it changes).
  // Gdi: the compatibility path (copies of the screen while the window is in front, on a thread of its own).
  enum class Kind { Graphics, Gdi };

  virtual ~RunningCapture() = default;
  virtual Kind kind() const = 0;
  // The captured window (0 for a monitor).
  virtual std::uint64_t window() const = 0;
  // Whether the capture's thread has ended (by itself or stopped). Never waits.
  virtual bool finished() const = 0;
  // Ends the capture and waits for its thread. For the compatibility path it then clears gdi_capture.
  virtual void stop() = 0;
};

using CaptureHandle = std::unique_ptr<RunningCapture>;

// Why a capture did not start: the error (its text is what the user is shown), and whether no capture could be set
// up for the target at all (for a window: the window system would not hand over its picture), as opposed to a capture
// that could not be started.
struct CaptureStartError {
  base::Error error;
  bool no_item = false;
  std::string text() const { return error.text(); }
};

// The outcome of starting a capture: the running capture, or why it did not start.
using CaptureStart = base::Result<CaptureHandle, CaptureStartError>;

inline CaptureStart capture_failed(std::string text, bool no_item = false) {
  return CaptureStartError{base::Error(std::move(text)), no_item};
}

// Stops a capture and waits until it has ended; an empty handle is left as it is.
inline void stop_message_thread(CaptureHandle& handle) {
  if (handle) handle->stop();
}

}  // namespace capture
