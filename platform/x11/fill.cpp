#include "x11/fill.h"

#include <algorithm>
#include <cstdint>

#include "x11/foreground.h"
#include "x11/monitors.h"

namespace x11 {

std::optional<Rect> most_overlapping(const Rect& window, const std::vector<Rect>& monitors) {
  std::optional<Rect> best;
  std::int64_t best_area = 0;
  for (const Rect& m : monitors) {
    const std::int64_t w = std::int64_t{std::min(window.x + window.w, m.x + m.w)} - std::max(window.x, m.x);
    const std::int64_t h = std::int64_t{std::min(window.y + window.h, m.y + m.h)} - std::max(window.y, m.y);
    if (w <= 0 || h <= 0) continue;
    if (w * h > best_area) {
      best_area = w * h;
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
  xcb_send_event(c.get(), 0, c.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  c.flush();
}

bool fill_monitor(Connection& c, WindowId w) {
  const std::optional<Rect> at = window_rect_on_screen(c, w);
  const auto monitors = list_monitors(c);
  if (!at || !monitors || monitors->empty()) return false;
  std::vector<Rect> rects;
  rects.reserve(monitors->size());
  for (const Monitor& m : *monitors) rects.push_back(m.rect);
  // A window outside every monitor goes to the first one.
  const Rect target = most_overlapping(*at, rects).value_or(rects.front());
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
