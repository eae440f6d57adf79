// The monitors of the screen, in RandR order (RandR 1.5 monitors: those made by the outputs and those a user set
// with `xrandr --setmonitor`). Without RandR 1.5 the whole screen counts as one monitor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "x11/connection.h"

namespace x11 {

struct Monitor {
  std::string name;  // the monitor's RandR name (an output's name, or the name given to --setmonitor)
  Rect rect;         // position and size in screen pixels
  bool primary = false;
};

// The active monitors in the server's order; none when the server can't be asked.
std::optional<std::vector<Monitor>> list_monitors(Connection& c);

}  // namespace x11
