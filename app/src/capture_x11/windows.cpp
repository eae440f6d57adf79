#include "capture_x11/windows.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "capture/frame_handler.h"
#include "config/text.h"
#include "x11/foreground.h"
#include "x11/monitors.h"
#include "x11/screen_capture.h"
#include "x11/window_list.h"

namespace capture_windows {

namespace {

std::string current_display() {
  const char* d = std::getenv("DISPLAY");
  return d ? d : "";
}

// This thread's connection, opened on first use and again after a loss or a change of display.
x11::Connection* thread_connection() {
  thread_local std::unique_ptr<x11::Connection> conn;
  thread_local std::string display;
  const std::string now = current_display();
  if (!conn || !conn->ok() || now != display) {
    auto opened = x11::Connection::open();
    conn = opened ? std::move(opened).value() : nullptr;
    display = now;
  }
  return conn.get();
}

// This thread's screen reader (no change reports).
x11::ScreenSource* thread_screen() {
  thread_local std::unique_ptr<x11::ScreenSource> screen;
  thread_local std::string display;
  const std::string now = current_display();
  if (!screen || !screen->connection().ok() || now != display) {
    auto opened = x11::ScreenSource::open(false);
    screen = opened ? std::move(opened).value() : nullptr;
    display = now;
  }
  return screen.get();
}

}  // namespace

std::vector<WindowEntry> list_windows() {
  std::vector<WindowEntry> out;
  x11::Connection* c = thread_connection();
  if (!c) return out;
  for (x11::ListedWindow& w : x11::list_windows(*c))
    out.push_back(WindowEntry{w.id, std::move(w.title), std::move(w.process)});
  return out;
}

std::vector<WindowEntry> list_source_windows() {
  std::vector<WindowEntry> out;
  x11::Connection* c = thread_connection();
  if (!c) return out;
  const auto own = static_cast<std::uint32_t>(::getpid());
  for (x11::ListedWindow& w : x11::list_windows(*c)) {
    if (w.pid && *w.pid == own) continue;
    out.push_back(WindowEntry{w.id, std::move(w.title), std::move(w.process)});
  }
  return out;
}

std::optional<std::uint64_t> find_window(std::string_view title) {
  if (config::text::trim(title).empty()) return std::nullopt;  // no listing needed to know
  return pick_window(list_windows(), title);
}

bool is_window(std::uint64_t window) {
  x11::Connection* c = thread_connection();
  return c && window != 0 && window <= 0xFFFFFFFFu && x11::window_exists(*c, static_cast<x11::WindowId>(window));
}

std::optional<std::uint64_t> foreground_window() {
  x11::Connection* c = thread_connection();
  if (!c) return std::nullopt;
  auto w = x11::active_window(*c);
  if (!w) return std::nullopt;
  return std::uint64_t{*w};
}

std::optional<capture::ScreenRect> client_rect_on_screen(std::uint64_t window) {
  if (window == 0 || window > 0xFFFFFFFFu) return std::nullopt;
  x11::Connection* c = thread_connection();
  if (!c) return std::nullopt;
  const auto id = static_cast<x11::WindowId>(window);
  if (!x11::window_exists(*c, id) || x11::window_iconic(*c, id)) return std::nullopt;
  auto r = x11::window_rect_on_screen(*c, id);
  if (!r || r->w <= 50 || r->h <= 50) return std::nullopt;
  return capture::ScreenRect{r->x, r->y, r->w, r->h};
}

std::optional<std::uint32_t> window_process_id(std::uint64_t window) {
  if (window == 0 || window > 0xFFFFFFFFu) return std::nullopt;
  x11::Connection* c = thread_connection();
  if (!c) return std::nullopt;
  return x11::window_pid(*c, static_cast<x11::WindowId>(window));
}

bool process_is_elevated(std::uint32_t pid) {
  if (pid == 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream fields(line.substr(4));
    unsigned long real = 0, effective = 0;
    if (!(fields >> real >> effective)) return false;
    return effective == 0;
  }
  return false;
}

std::vector<MonitorEntry> list_monitors() {
  std::vector<MonitorEntry> out;
  x11::Connection* c = thread_connection();
  if (!c) return out;
  auto monitors = x11::list_monitors(*c);
  if (!monitors) return out;
  for (std::size_t i = 0; i < monitors->size(); ++i) {
    const x11::Monitor& m = (*monitors)[i];
    MonitorEntry e;
    e.id = monitor_id(i + 1);
    e.number = monitor_number(e.id);
    e.name = config::text::trim(m.name).empty() ? std::string() : m.name;
    e.w = static_cast<std::uint32_t>(std::max(m.rect.w, 0));
    e.h = static_cast<std::uint32_t>(std::max(m.rect.h, 0));
    out.push_back(std::move(e));
  }
  sort_monitors(out);
  return out;
}

std::optional<capture::ScreenRect> find_monitor(std::string_view id) {
  x11::Connection* c = thread_connection();
  if (!c) return std::nullopt;
  auto monitors = x11::list_monitors(*c);
  if (!monitors) return std::nullopt;
  for (std::size_t i = 0; i < monitors->size(); ++i) {
    if (monitor_id(i + 1) != id) continue;
    const x11::Rect& r = (*monitors)[i].rect;
    return capture::ScreenRect{r.x, r.y, r.w, r.h};
  }
  return std::nullopt;
}

std::optional<float> hdr_white_factor(std::string_view) { return std::nullopt; }

std::optional<std::vector<std::uint8_t>> grab_screen_rect(std::int32_t x, std::int32_t y, std::int32_t w,
                                                          std::int32_t h) {
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return std::nullopt;
  x11::ScreenSource* screen = thread_screen();
  if (!screen) return std::nullopt;
  std::vector<std::uint8_t> out(std::size_t(w) * std::size_t(h) * 4, 0);
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;  // opaque black where the screen isn't
  const x11::Rect b = screen->bounds();
  const std::int64_t x0 = std::max<std::int64_t>(x, b.x), y0 = std::max<std::int64_t>(y, b.y);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + w, std::int64_t{b.x} + b.w);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + h, std::int64_t{b.y} + b.h);
  if (x0 >= x1 || y0 >= y1) return out;
  const x11::Rect part{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
                       static_cast<std::int32_t>(y1 - y0)};
  auto view = screen->grab(part);
  if (!view) return std::nullopt;
  const std::size_t row_bytes = std::size_t(w) * 4;
  std::uint8_t* dst = out.data() + std::size_t(y0 - y) * row_bytes + std::size_t(x0 - x) * 4;
  capture::PixelRows rows{view->data, view->w, 1, view->pitch, true};
  for (std::uint32_t r = 0; r < view->h; ++r) {
    rows.data = view->data + r * view->pitch;
    capture::bgrx_to_rgba(rows, dst + r * row_bytes);
  }
  return out;
}

}  // namespace capture_windows
