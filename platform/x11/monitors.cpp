/*
 * Asks RandR for the monitors, then requests all their names before waiting for the first, so the
 * names cost about one round trip together.
 */
#include "x11/monitors.h"

#include <xcb/randr.h>

namespace x11 {

std::optional<std::vector<Monitor>> list_monitors(Connection& c) {
  if (!c.ok()) return std::nullopt;
  std::vector<Monitor> out;
  xcb_connection_t* x = c.get();
  if (!c.has_randr_monitors()) {
    const xcb_screen_t& s = c.screen();
    out.push_back(Monitor{"", Rect{0, 0, s.width_in_pixels, s.height_in_pixels}, true});
    return out;
  }
  // The final 1 asks for active monitors only.
  Reply<xcb_randr_get_monitors_reply_t> r(
      xcb_randr_get_monitors_reply(x, xcb_randr_get_monitors(x, c.root(), 1), nullptr));
  if (!r) return std::nullopt;
  std::vector<xcb_get_atom_name_cookie_t> names;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
    Monitor m;
    m.rect = Rect{it.data->x, it.data->y, it.data->width, it.data->height};
    m.primary = it.data->primary != 0;
    out.push_back(std::move(m));
    names.push_back(xcb_get_atom_name(x, it.data->name));
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    Reply<xcb_get_atom_name_reply_t> n(xcb_get_atom_name_reply(x, names[i], nullptr));
    // names[i] belongs to out[i]. A failed lookup leaves the name empty and keeps the monitor; the
    // length is passed because the text has no terminating null.
    if (n) out[i].name.assign(xcb_get_atom_name_name(n.get()), xcb_get_atom_name_name_length(n.get()));
  }
  return out;
}

}  // namespace x11
