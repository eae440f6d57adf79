#pragma once
// The one-time probe of whether window capture may draw without the yellow capture border. Asked by the window and
// monitor capture before a capture starts; the first call in the process asks, every later one gets the kept answer.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

// In namespace capture_windows: the names of the window capture the program is written against (X11 behind them).
namespace capture_windows {

// The access status that allows borderless capture.
inline constexpr int kAccessAllowed = 4;

// What the probe thread hands back: the access status, or the error of the request.
using ProbeOutcome = base::Result<int>;
// Asks the window system; may block for as long as it takes.
using BorderlessProbe = std::function<ProbeOutcome()>;

// The probe of this platform: window capture draws no border here, so it answers allowed at once.
ProbeOutcome x11_borderless_probe();

// The answer of one probe run: the probe on a thread of its own, waited for at most `wait`. With `debug` on (the
// variable QUORVEL_DEBUG set, empty included) one line "[capture] borderless capture: {outcome}" goes to `line`.
// True only for an outcome within the wait that is the status kAccessAllowed. A late outcome is dropped.
bool run_borderless_probe(BorderlessProbe probe, std::chrono::milliseconds wait, bool debug,
                          const std::function<void(const std::string&)>& line);

// The process's answer: the first call runs x11_borderless_probe with a 3 s wait (concurrent first callers wait for
// it), later calls return the kept answer.
bool borderless_probe_once();

}  // namespace capture_windows
