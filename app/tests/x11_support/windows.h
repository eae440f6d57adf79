// Test support: finding and raising top-level windows of a private X server by their title, as a user would, and
// reading a window's pixels.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace x11_test {

// An xcb reply, freed at the end of its scope.
template <class T>
struct Freed {
  T* p;
  ~Freed() { std::free(p); }
};

xcb_atom_t atom(xcb_connection_t* c, const std::string& name);

// The window's _NET_WM_NAME, or empty.
std::string title_of(xcb_connection_t* c, xcb_window_t w);

// A window's place on the screen.
struct Box {
  xcb_window_t id = 0;
  int x = 0, y = 0, w = 0, h = 0;
  bool viewable = false;
};

// Every window whose title is `title` (or starts with it, with `prefix`) anywhere in the tree, with its place.
std::vector<Box> windows_titled(xcb_connection_t* c, const std::string& title, bool prefix = false);

// The window manager's active window, or 0.
xcb_window_t active_window(xcb_connection_t* c);

// Asks the window manager to bring `w` to the front, as a user's click on it would.
void activate(xcb_connection_t* c, xcb_window_t w);

// A rectangle's pixels of a drawable as the server holds them (B, G, R, x for a 24-bit window), or empty when the
// server gave none.
std::vector<std::uint8_t> pixels(xcb_connection_t* c, xcb_drawable_t d, int x, int y, int w, int h);

}  // namespace x11_test
