// The top-level windows that can be captured. A window is listed when it is a managed top-level window (the window
// manager's client list; without a window manager, the children of the root), is shown or minimised, its geometry
// can be read, it is not override-redirect and its type is not a tool, dock, menu, tooltip or other helper window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "x11/connection.h"

namespace x11 {

struct ListedWindow {
  WindowId id = 0;
  std::string title;                   // UTF-8; empty when the window has none
  std::optional<std::uint32_t> pid;    // _NET_WM_PID
  std::optional<std::string> process;  // the executable's file name; none when it can't be read
};

// The listed windows, front to back. Empty when the server can't be asked.
std::vector<ListedWindow> list_windows(Connection& c);

// A window's title: _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1, turned into UTF-8); empty when it has none.
std::string window_title(Connection& c, WindowId w);

// The owning process of a window, from _NET_WM_PID.
std::optional<std::uint32_t> window_pid(Connection& c, WindowId w);

// The executable's file name of a process (/proc/<pid>/exe, else /proc/<pid>/comm); none when neither can be read.
std::optional<std::string> process_exe_name(std::uint32_t pid);

// Latin-1 bytes as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace x11
