/*
 * Answers questions about the window in front and about single windows by asking the server anew
 * on each call, with nothing cached but atoms. active_window trusts the window manager's property
 * when it is there and otherwise starts from the input focus, which client_of maps to a client
 * window. A window may vanish between two requests, so a null reply is treated as an ordinary
 * answer.
 */
#include "x11/foreground.h"

#include <algorithm>

namespace x11 {

namespace {

// Presence alone counts, whatever state the property holds.
bool has_wm_state(Connection& c, xcb_window_t w) {
  return get_property32(c, w, c.atom("WM_STATE"), c.atom("WM_STATE")).has_value();
}

// The client window that a focused window belongs to: up to the child of the root, then down to the window with
// WM_STATE (or that child itself when no window manager marks its clients).
std::optional<WindowId> client_of(Connection& c, xcb_window_t w) {
  xcb_connection_t* x = c.get();
  // Focus often sits on an inner window, so the climb goes parent by parent and stops at the first
  // window with WM_STATE; the bound keeps it finite.
  for (int depth = 0; depth < 64; ++depth) {
    if (has_wm_state(c, w)) return w;
    Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(x, xcb_query_tree(x, w), nullptr));
    if (!t) return std::nullopt;
    if (t->parent == c.root() || t->parent == XCB_WINDOW_NONE) break;
    w = t->parent;
  }
  // w is now a child of the root: look below it for the managed client.
  Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(x, xcb_query_tree(x, w), nullptr));
  if (t) {
    const xcb_window_t* kids = xcb_query_tree_children(t.get());
    // The server lists children from bottom to top, so counting down finds the topmost client
    // first. Only direct children are looked at.
    for (int i = xcb_query_tree_children_length(t.get()) - 1; i >= 0; --i)
      if (has_wm_state(c, kids[i])) return kids[i];
  }
  return w;
}

}  // namespace

std::optional<WindowId> active_window(Connection& c) {
  if (auto v = get_property32(c, c.root(), c.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW)) {
    // A property that is present but names no window means nothing is active, and the focus is not
    // consulted.
    if (v->empty() || (*v)[0] == XCB_WINDOW_NONE) return std::nullopt;
    return (*v)[0];
  }
  xcb_connection_t* x = c.get();
  Reply<xcb_get_input_focus_reply_t> f(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  // Pointer root is a special focus value and not a window, so it can't be passed to client_of.
  if (!f || f->focus == XCB_WINDOW_NONE || f->focus == XCB_INPUT_FOCUS_POINTER_ROOT || f->focus == c.root())
    return std::nullopt;
  return client_of(c, f->focus);
}

bool window_exists(Connection& c, WindowId w) {
  if (w == XCB_WINDOW_NONE) return false;
  xcb_connection_t* x = c.get();
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, w), nullptr));
  // For a window that is gone the server answers with an error, which leaves the reply null; a
  // lost connection looks the same.
  return a != nullptr;
}

bool window_iconic(Connection& c, WindowId w) {
  if (auto st = get_property32(c, w, c.atom("WM_STATE"), c.atom("WM_STATE")); st && !st->empty() && (*st)[0] == 3)
    return true;
  if (auto states = get_property32(c, w, c.atom("_NET_WM_STATE"), XCB_ATOM_ATOM)) {
    const xcb_atom_t hidden = c.atom("_NET_WM_STATE_HIDDEN");
    if (std::find(states->begin(), states->end(), hidden) != states->end()) return true;
  }
  return false;
}

std::optional<Rect> window_rect_on_screen(Connection& c, WindowId w) {
  if (w == XCB_WINDOW_NONE) return std::nullopt;
  xcb_connection_t* x = c.get();
  // Both requests go out before either reply is awaited, which costs one round trip instead of
  // two.
  auto gc = xcb_get_geometry(x, w);
  auto tc = xcb_translate_coordinates(x, w, c.root(), 0, 0);
  Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(x, gc, nullptr));
  Reply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(x, tc, nullptr));
  if (!g || !t) return std::nullopt;
  // The geometry's own x and y are relative to the parent, often a window manager's frame, so the
  // origin comes from the translated point (0, 0) and only the size from the geometry.
  return Rect{t->dst_x, t->dst_y, g->width, g->height};
}

}  // namespace x11
