#include "tesmir_ps5/client_window.h"

#include <algorithm>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "capture_x11/windows.h"
#include "image_decode/decode.h"
#include "resample/resample.h"
#include "tesmir_ps5/client_install.h"
#include "tesmir_ps5/client_process.h"
#include "x11/connection.h"
#include "x11/monitors.h"
#include "x11/window_list.h"

extern "C" const unsigned char kQvTesmirIconPng[];
extern "C" const unsigned long kQvTesmirIconPngSize;

namespace tesmir_ps5 {

std::atomic<std::uint64_t> START_GENERATION{0};

namespace {

using x11::Rect;

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status; flag 2 says the decorations are given.
constexpr std::uint32_t kMwmDecorations = 2;

std::unique_ptr<x11::Connection> connect() {
  auto c = x11::Connection::open();
  if (!c) return nullptr;
  return std::move(*c);
}

void root_message(x11::Connection& c, xcb_window_t w, std::string_view type, std::array<std::uint32_t, 5> data) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = c.atom(type);
  for (std::size_t i = 0; i < 5; ++i) ev.data.data32[i] = data[i];
  xcb_send_event(c.get(), 0, c.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
}

// The client area on the screen.
std::optional<Rect> client_rect(x11::Connection& c, xcb_window_t w) {
  x11::Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), w), nullptr));
  if (!g) return std::nullopt;
  x11::Reply<xcb_translate_coordinates_reply_t> t(
      xcb_translate_coordinates_reply(c.get(), xcb_translate_coordinates(c.get(), w, c.root(), 0, 0), nullptr));
  if (!t) return std::nullopt;
  return Rect{t->dst_x, t->dst_y, g->width, g->height};
}

std::int64_t overlap(const Rect& a, const Rect& b) {
  const std::int64_t w = std::min<std::int64_t>(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const std::int64_t h = std::min<std::int64_t>(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// The monitor the window overlaps most, else the one whose centre is nearest to the window's.
std::optional<Rect> nearest_monitor(x11::Connection& c, const Rect& win) {
  auto monitors = x11::list_monitors(c);
  if (!monitors || monitors->empty()) return std::nullopt;
  const x11::Monitor* best = nullptr;
  std::int64_t best_overlap = 0;
  for (const x11::Monitor& m : *monitors) {
    const std::int64_t o = overlap(win, m.rect);
    if (o > best_overlap) best = &m, best_overlap = o;
  }
  if (!best) {
    std::int64_t best_d = 0;
    const std::int64_t cx = win.x + win.w / 2, cy = win.y + win.h / 2;
    for (const x11::Monitor& m : *monitors) {
      const std::int64_t dx = m.rect.x + m.rect.w / 2 - cx, dy = m.rect.y + m.rect.h / 2 - cy;
      if (!best || dx * dx + dy * dy < best_d) best = &m, best_d = dx * dx + dy * dy;
    }
  }
  return best->rect;
}

// The window manager's work area of the current desktop clipped to the monitor.
std::optional<Rect> work_area(x11::Connection& c, const Rect& monitor) {
  auto area = x11::get_property32(c, c.root(), c.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL);
  if (!area || area->size() < 4) return monitor;
  std::size_t desk = 0;
  if (auto d = x11::get_property32(c, c.root(), c.atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL); d && !d->empty())
    desk = (*d)[0];
  if (area->size() < desk * 4 + 4) desk = 0;
  const Rect wa{static_cast<std::int32_t>((*area)[desk * 4]), static_cast<std::int32_t>((*area)[desk * 4 + 1]),
                static_cast<std::int32_t>((*area)[desk * 4 + 2]), static_cast<std::int32_t>((*area)[desk * 4 + 3])};
  const std::int32_t x0 = std::max(wa.x, monitor.x), y0 = std::max(wa.y, monitor.y);
  const std::int32_t x1 = std::min(wa.x + wa.w, monitor.x + monitor.w), y1 = std::min(wa.y + wa.h, monitor.y + monitor.h);
  if (x1 <= x0 || y1 <= y0) return monitor;
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

bool decorated(x11::Connection& c, xcb_window_t w) {
  const xcb_atom_t hints = c.atom("_MOTIF_WM_HINTS");
  auto v = x11::get_property32(c, w, hints, hints);
  if (!v || v->size() < 3 || !((*v)[0] & kMwmDecorations)) return true;
  return (*v)[2] != 0;
}

void set_decorated(x11::Connection& c, xcb_window_t w, bool on) {
  const xcb_atom_t hints = c.atom("_MOTIF_WM_HINTS");
  const std::uint32_t v[5] = {kMwmDecorations, 0, on ? 1u : 0u, 0, 0};
  xcb_change_property(c.get(), XCB_PROP_MODE_REPLACE, w, hints, hints, 32, 5, v);
}

bool maximised(x11::Connection& c, xcb_window_t w) {
  auto states = x11::get_property32(c, w, c.atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
  if (!states) return false;
  const xcb_atom_t v = c.atom("_NET_WM_STATE_MAXIMIZED_VERT"), h = c.atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  return std::any_of(states->begin(), states->end(), [&](std::uint32_t s) { return s == v || s == h; });
}

// Moves and sizes the client area (static gravity: the position is the client area's own), shown and on top.
void move_resize(x11::Connection& c, xcb_window_t w, const Rect& r) {
  xcb_map_window(c.get(), w);
  constexpr std::uint32_t kStatic = 10, kAll = (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11), kPager = 2u << 12;
  root_message(c, w, "_NET_MOVERESIZE_WINDOW",
               {kStatic | kAll | kPager, static_cast<std::uint32_t>(r.x), static_cast<std::uint32_t>(r.y),
                static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h)});
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c.get(), w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
}

void flush(x11::Connection& c) {
  c.flush();
  std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
}

// One icon of the _NET_WM_ICON list: width, height, then ARGB pixels.
std::vector<std::uint32_t> icon_of(const image_decode::Picture& p, std::uint32_t side) {
  const auto px = resample::resize(p.rgba, p.width, p.height, 4, side, side, resample::Filter::triangle);
  std::vector<std::uint32_t> out{side, side};
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    out.push_back((std::uint32_t{px[i + 3]} << 24) | (std::uint32_t{px[i]} << 16) | (std::uint32_t{px[i + 1]} << 8) |
                  px[i + 2]);
  }
  return out;
}

const std::vector<std::uint32_t>& icon_property() {
  static const std::vector<std::uint32_t> icons = [] {
    std::vector<std::uint32_t> all;
    auto p = image_decode::decode_bytes(std::span<const std::uint8_t>(kQvTesmirIconPng, kQvTesmirIconPngSize));
    if (!p) return all;
    for (std::uint32_t side : {48u, 16u}) {
      const auto one = icon_of(*p, side);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  }();
  return icons;
}

}  // namespace

std::optional<std::uint64_t> find_client_window() { return capture_windows::find_window(kClientWindowTitle); }

void place_window(std::uint64_t window) {
  auto c = connect();
  if (!c) return;
  const auto w = static_cast<xcb_window_t>(window);
  if (maximised(*c, w)) {
    root_message(*c, w, "_NET_WM_STATE",
                 {0, c->atom("_NET_WM_STATE_MAXIMIZED_VERT"), c->atom("_NET_WM_STATE_MAXIMIZED_HORZ"), 2, 0});
    flush(*c);
  }
  const auto rect = client_rect(*c, w);
  if (!rect) return;
  const auto monitor = nearest_monitor(*c, *rect);
  if (!monitor) return;
  const auto area = work_area(*c, *monitor);
  const std::int32_t W = area->w, H = area->h;
  const Rect target{area->x + (W - W / 2) / 2, area->y + (H - H / 2) / 2, W / 2, H / 2};
  if (!decorated(*c, w)) {
    set_decorated(*c, w, true);
  } else if (*rect == target) {
    return;
  }
  move_resize(*c, w, target);
  flush(*c);
}

void place_fullscreen(std::uint64_t window) {
  auto c = connect();
  if (!c) return;
  const auto w = static_cast<xcb_window_t>(window);
  const auto rect = client_rect(*c, w);
  if (!rect) return;
  const auto monitor = nearest_monitor(*c, *rect);
  if (!monitor) return;
  if (decorated(*c, w)) {
    set_decorated(*c, w, false);
  } else if (*rect == *monitor) {
    return;
  }
  move_resize(*c, w, *monitor);
  root_message(*c, w, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME, 0, 0, 0});
  flush(*c);
}

void set_icons(std::uint64_t window) {
  const auto& icons = icon_property();
  if (icons.empty()) return;
  auto c = connect();
  if (!c) return;
  xcb_change_property(c->get(), XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), c->atom("_NET_WM_ICON"),
                      XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(icons.size()), icons.data());
  flush(*c);
}

void watch_client_window(std::uint64_t generation, bool fullscreen, const WindowLimits& limits) {
  using clock = std::chrono::steady_clock;
  std::optional<clock::time_point> first_found;
  std::vector<std::uint64_t> with_icons;
  for (int cycle = 0; cycle < limits.cycles; ++cycle) {
    std::this_thread::sleep_for(limits.cycle);
    if (START_GENERATION.load() != generation) return;
    const auto w = find_client_window();
    if (!w) continue;
    if (fullscreen) {
      place_fullscreen(*w);
    } else {
      const auto now = limits.clock.now();
      if (!first_found) first_found = now;
      if (std::chrono::duration_cast<std::chrono::seconds>(now - *first_found) <= limits.windowed_hold) {
        place_window(*w);
      }
    }
    if (std::find(with_icons.begin(), with_icons.end(), *w) == with_icons.end()) {
      with_icons.push_back(*w);
      set_icons(*w);
    }
  }
}

bool close_client_window(const WindowLimits& limits) {
  const auto start = limits.clock.now();
  std::vector<std::uint64_t> posted;
  while (true) {
    const auto w = find_client_window();
    if (!w) return !posted.empty();
    const auto elapsed = limits.clock.now() - start;
    if (elapsed > limits.close_kill) {
      // Only a client this program started is ended, never whatever process a window of that title names. Ended
      // before giving up is checked, so that a pass that came late (a busy machine) still ends it once.
      if (auto pid = capture_windows::window_process_id(*w); pid && *pid != 0) end_own_client(static_cast<pid_t>(*pid));
      if (elapsed > limits.close_give_up) return !posted.empty();
    } else if (std::find(posted.begin(), posted.end(), *w) == posted.end()) {
      if (auto c = connect()) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = static_cast<xcb_window_t>(*w);
        ev.type = c->atom("WM_PROTOCOLS");
        ev.data.data32[0] = c->atom("WM_DELETE_WINDOW");
        ev.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c->get(), 0, ev.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        flush(*c);
      }
      posted.push_back(*w);
    }
    std::this_thread::sleep_for(limits.close_step);
  }
}

}  // namespace tesmir_ps5
