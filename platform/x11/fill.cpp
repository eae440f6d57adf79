/*
 * Picks the monitor a window belongs to and asks for the window to cover it and stay on top.
 * fill_monitor reads the window's rectangle and the monitor list, lets nearest_monitor choose by
 * plain arithmetic, then queues the move and the mapping. set_keep_above sends the last request
 * and flushes the whole queue.
 */
#include "x11/fill.h"

#include <algorithm>
#include <cstdint>

#include "x11/foreground.h"
#include "x11/monitors.h"

namespace x11 {

namespace {

// The length of the stretch [a0, a1) shares with [b0, b1) (positive), or minus the gap between them (0 when they touch).
std::int64_t shared(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  // [0, 100) and [60, 160) give 100 - 60 = 40; [0, 100) and [150, 250) give 100 - 150 = -50.
  return std::min(a1, b1) - std::max(a0, b0);
}

}  // namespace

std::optional<Rect> nearest_monitor(const Rect& window, const std::vector<Rect>& monitors) {
  std::optional<Rect> best;
  std::int64_t best_area = 0;
  std::int64_t best_distance = 0;  // squared, of the best monitor when none overlaps
  for (const Rect& m : monitors) {
    // The ends are summed in 64 bits, so a position near the 32-bit limit can't overflow.
    const std::int64_t w = shared(window.x, std::int64_t{window.x} + window.w, m.x, std::int64_t{m.x} + m.w);
    const std::int64_t h = shared(window.y, std::int64_t{window.y} + window.h, m.y, std::int64_t{m.y} + m.h);
    if (w > 0 && h > 0) {
      // best_area starts at 0, so the first overlapping monitor replaces one chosen by distance
      // before it.
      if (w * h > best_area) {
        best_area = w * h;
        best = m;
      }
      continue;
    }
    if (best_area > 0) continue;
    // An axis that overlaps counts as distance 0. A window starting at x 2000 beside a monitor
    // ending at 1920 has w = -80, so dx is 80 and, with the rows overlapping, the squared distance
    // 6400.
    const std::int64_t dx = std::max<std::int64_t>(0, -w);
    const std::int64_t dy = std::max<std::int64_t>(0, -h);
    if (!best || dx * dx + dy * dy < best_distance) {
      best_distance = dx * dx + dy * dy;
      best = m;
    }
  }
  return best;
}

void set_keep_above(Connection& c, WindowId w, bool on) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = c.atom("_NET_WM_STATE");
  ev.data.data32[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD / _NET_WM_STATE_REMOVE
  ev.data.data32[1] = c.atom("_NET_WM_STATE_ABOVE");
  ev.data.data32[2] = 0;
  ev.data.data32[3] = 2;  // a pager's request
  // Sent to the root with these masks, the message reaches the window manager, which decides
  // whether to follow it.
  xcb_send_event(c.get(), 0, c.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  c.flush();
}

bool fill_monitor(Connection& c, WindowId w) {
  const std::optional<Rect> at = window_rect_on_screen(c, w);
  const auto monitors = list_monitors(c);
  // The check for an empty list is what makes the dereference of nearest_monitor's result valid
  // below.
  if (!at || !monitors || monitors->empty()) return false;
  std::vector<Rect> rects;
  rects.reserve(monitors->size());
  for (const Monitor& m : *monitors) rects.push_back(m.rect);
  const Rect target = *nearest_monitor(*at, rects);
  // A monitor left of the origin has a negative x; the cast keeps its bits. The values must follow
  // the order of the mask bits: x, y, width, height.
  const std::uint32_t values[] = {static_cast<std::uint32_t>(target.x), static_cast<std::uint32_t>(target.y),
                                  static_cast<std::uint32_t>(target.w), static_cast<std::uint32_t>(target.h)};
  xcb_configure_window(c.get(), w,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  xcb_map_window(c.get(), w);
  set_keep_above(c, w, true);
  return true;
}

}  // namespace x11
