// The window in front and the facts about one window that the capture asks for: whether it still exists, whether it
// is minimised, and where its client area lies on the screen.
#pragma once

#include <optional>

#include "x11/connection.h"

namespace x11 {

// The active window (_NET_ACTIVE_WINDOW of an EWMH window manager; without one, the client window that holds the
// input focus). None when no window is active.
std::optional<WindowId> active_window(Connection& c);

// Whether the window still exists.
bool window_exists(Connection& c, WindowId w);

// Whether the window is minimised (WM_STATE IconicState, or _NET_WM_STATE_HIDDEN).
bool window_iconic(Connection& c, WindowId w);

// The window's area on the screen: its origin in root coordinates and its size (border excluded). None when the
// window is gone.
std::optional<Rect> window_rect_on_screen(Connection& c, WindowId w);

}  // namespace x11
