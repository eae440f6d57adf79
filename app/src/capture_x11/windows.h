// Window and monitor lookups on X11 for the capture, the supervisor, the overlays and the listing commands. Each
// thread uses a connection of its own, opened on first use (and again when it was lost).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/state.h"
#include "capture/windows.h"

namespace capture_windows {

// The windows that can be captured, front to back (the platform's listing rule), with their titles and processes.
std::vector<WindowEntry> list_windows();

// The windows a user may pick as the picture's source: those of list_windows that belong to other processes. The
// program's own windows (its main window, the Xbox player, sign-in and map windows) are never its source, as its
// overlays never are.
std::vector<WindowEntry> list_source_windows();

// The window for a title (see pick_window); none for an empty or blank title.
std::optional<std::uint64_t> find_window(std::string_view title);

// Whether the window still exists.
bool is_window(std::uint64_t window);

// The window in front; none when no window is active or the display can't be reached.
std::optional<std::uint64_t> foreground_window();

// The client area of a window on the screen: none for 0, a window that is gone or minimised, or one whose client
// area is not larger than 50 x 50 (both sides strictly).
std::optional<capture::ScreenRect> client_rect_on_screen(std::uint64_t window);

// The process that owns a window (none when the window does not say).
std::optional<std::uint32_t> window_process_id(std::uint64_t window);

// Whether a process runs with administrator rights (effective user 0). False for pid 0 and when it can't be read.
bool process_is_elevated(std::uint32_t pid);

// The monitors, sorted by number; ids "\\.\DISPLAY<n>", n the RandR order from 1. Empty when the display can't be
// reached.
std::vector<MonitorEntry> list_monitors();

// The rectangle of the monitor whose id equals `id` byte for byte; none when there is none.
std::optional<capture::ScreenRect> find_monitor(std::string_view id);

// The HDR white factor of a monitor: X11 outputs carry no HDR state, so always none.
std::optional<float> hdr_white_factor(std::string_view id);

// An RGBA copy (w * h * 4 bytes, rows top-down) of a rectangle of the screen, covering windows included; parts off
// the screen are black. None when w or h is not positive, larger than 32767, or the screen can't be read.
std::optional<std::vector<std::uint8_t>> grab_screen_rect(std::int32_t x, std::int32_t y, std::int32_t w,
                                                          std::int32_t h);

}  // namespace capture_windows
