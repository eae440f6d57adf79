// A top-level window made to cover its whole monitor and stay above the others, and back: the monitor nearest to it
// (its whole rectangle, panels included), the window moved there, and the window manager asked for
// _NET_WM_STATE_ABOVE.
#pragma once

#include <optional>
#include <vector>

#include "x11/connection.h"

namespace x11 {

// The monitor nearest to `window`: the one sharing the largest area with it, else (a window beside or outside every
// monitor) the one at the shortest distance from it; none only without monitors. A tie keeps the earlier monitor.
std::optional<Rect> nearest_monitor(const Rect& window, const std::vector<Rect>& monitors);

// Adds (on) or removes (off) _NET_WM_STATE_ABOVE through the window manager.
void set_keep_above(Connection& c, WindowId w, bool on);

// Moves the window onto the whole monitor nearest to it and keeps it above; false (nothing done) when the window
// or the monitors can't be read.
bool fill_monitor(Connection& c, WindowId w);

}  // namespace x11
