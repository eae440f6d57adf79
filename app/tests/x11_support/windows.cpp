/*
 * Walks the window tree of an X server over xcb to find windows by title, and asks for the active
 * window, a raise or a rectangle of pixels. A search starts at the first screen's root, reads each
 * title through title_of and gathers the place of the windows that match. Requests wait for their
 * reply, except the event that activate sends. A failed reply becomes an empty or zero result, so
 * callers see no separate error.
 */
#include "windows.h"

#include <cstdint>

namespace x11_test {
namespace {

// Depth first, and `w` itself is not tested. The search goes down only through windows that don't
// match, so a titled window inside a match is not listed.
void find_all(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, const std::string& title, bool prefix,
              std::vector<Box>* out) {
  Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr)};
  if (!tree.p) return;
  const xcb_window_t* kids = xcb_query_tree_children(tree.p);
  for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i) {
    const std::string t = title_of(c, kids[i]);
    if (prefix ? t.starts_with(title) : t == title) {
      Freed<xcb_get_window_attributes_reply_t> a{
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr)};
      Freed<xcb_get_geometry_reply_t> g{xcb_get_geometry_reply(c, xcb_get_geometry(c, kids[i]), nullptr)};
      Freed<xcb_translate_coordinates_reply_t> at{
          xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, kids[i], root, 0, 0), nullptr)};
      // A window can vanish between the tree query and these requests, so it is listed only when
      // all three answered. Its own geometry is relative to its parent, perhaps a window manager's
      // frame; translating its (0, 0) to the root gives the place on the screen.
      if (a.p && g.p && at.p)
        out->push_back({kids[i], at.p->dst_x, at.p->dst_y, g.p->width, g.p->height,
                        a.p->map_state == XCB_MAP_STATE_VIEWABLE});
    } else {
      find_all(c, root, kids[i], title, prefix, out);
    }
  }
}

xcb_window_t root_of(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

}  // namespace

xcb_atom_t atom(xcb_connection_t* c, const std::string& name) {
  Freed<xcb_intern_atom_reply_t> r{
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr)};
  return r.p ? r.p->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string title_of(xcb_connection_t* c, xcb_window_t w) {
  // The length counts 32-bit units, so at most 1024 bytes of a title come back. A missing
  // property, or one of another type, has an empty value.
  Freed<xcb_get_property_reply_t> r{xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 0, 256), nullptr)};
  if (!r.p) return {};
  return std::string(static_cast<const char*>(xcb_get_property_value(r.p)), xcb_get_property_value_length(r.p));
}

std::vector<Box> windows_titled(xcb_connection_t* c, const std::string& title, bool prefix) {
  const xcb_window_t root = root_of(c);
  std::vector<Box> out;
  find_all(c, root, root, title, prefix, &out);
  return out;
}

xcb_window_t active_window(xcb_connection_t* c) {
  Freed<xcb_get_property_reply_t> r{xcb_get_property_reply(
      c, xcb_get_property(c, 0, root_of(c), atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr)};
  // The length is in bytes and one window id takes 4; an absent property has length 0.
  if (!r.p || xcb_get_property_value_length(r.p) < 4) return 0;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(r.p));
}

void activate(xcb_connection_t* c, xcb_window_t w) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = atom(c, "_NET_ACTIVE_WINDOW");
  ev.data.data32[0] = 2;
  // The window manager listens for this message on the root window, through these two masks.
  // Nothing here waits for the effect; active_window shows it once the manager has acted.
  xcb_send_event(c, 0, root_of(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

std::vector<std::uint8_t> pixels(xcb_connection_t* c, xcb_drawable_t d, int x, int y, int w, int h) {
  Freed<xcb_get_image_reply_t> r{xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, d, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                    static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), ~0u),
      nullptr)};
  // The server refuses an unmapped window or a rectangle that reaches off the screen, and the
  // reply is then null.
  if (!r.p) return {};
  const std::uint8_t* p = xcb_get_image_data(r.p);
  return std::vector<std::uint8_t>(p, p + xcb_get_image_data_length(r.p));
}

}  // namespace x11_test
