// Test helper: opens one top-level window with a title and a known picture, then obeys commands on standard input,
// one a line, answering "ok" once the server has carried each out:
//   title <text> | seed <n> | solid <RRGGBB> | resize <w> <h> | move <x> <y> | activate | minimize | map | unmap | quit
//   presses (answers "ok <count> <x> <y>": the button presses the window received and where the last one was)
// Options: --title T --size WxH --pos X,Y --seed N --solid RRGGBB --type utility --child-title T --unmapped
//          --animate (repaint with a new seed as fast as the server takes it)
//          --closable (ends on a WM_DELETE_WINDOW close request; without it the request is ignored)
//          --no-commands (standard input is not read; the window stays until it is closed or the helper is ended)
// Prints "ready 0x<id>" when the window is shown and painted.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "pattern.h"

namespace {

// State shared by the drawing, event and command code. width and height follow the size the server
// reports, and paint reads them together with seed.
xcb_connection_t* c;
xcb_screen_t* screen;
xcb_window_t win = 0;
xcb_window_t child = 0;
xcb_gcontext_t gc = 0;
// Holds either a pattern seed or a colour offset by kSolid: "--solid FF8000" stores 0x1FF8000.
// Setting one therefore replaces the other.
std::uint32_t seed = 1;
std::uint16_t width = 320, height = 240;
// The position is relative to the window and stays -1, -1 until the first press.
int presses = 0, press_x = -1, press_y = -1;
bool closable = false;
bool close_requested = false;

xcb_atom_t atom(const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

void set_title(const std::string& t) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, t.size(),
                      t.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, t.size(), t.data());
}

// Redraws the whole window in strips of at most 256 KiB of pixel data. At 320 x 240 a row takes
// 1280 bytes, so 204 rows go first and the remaining 36 follow. The requests are only queued;
// callers flush them or make a round trip.
void paint() {
  const std::uint32_t max_bytes = 256 * 1024;
  const std::uint32_t rows_per_put = std::max<std::uint32_t>(1, max_bytes / (width * 4u));
  std::vector<std::uint8_t> buf;
  for (std::uint32_t y0 = 0; y0 < height; y0 += rows_per_put) {
    const std::uint32_t rows = std::min<std::uint32_t>(rows_per_put, height - y0);
    buf.assign(static_cast<std::size_t>(rows) * width * 4, 0);
    for (std::uint32_t y = 0; y < rows; ++y)
      for (std::uint32_t x = 0; x < width; ++x) {
        // y0 + y is the row in the window, not in the strip, so the pattern runs on across strip
        // borders.
        const x11_test::Rgb p = x11_test::window_pixel(x, y0 + y, seed);
        std::uint8_t* d = &buf[(static_cast<std::size_t>(y) * width + x) * 4];
        d[0] = p.b;
        d[1] = p.g;
        d[2] = p.r;
        d[3] = 0;
      }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, win, gc, width, rows, 0, static_cast<std::int16_t>(y0), 0,
                  screen->root_depth, buf.size(), buf.data());
  }
}

// The server handles a client's requests in order, so the reply to this harmless query shows that
// everything sent before it has been processed. Waiting for the reply also flushes the queue.
void round_trip() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

// Sends a request about this window to the root window with the substructure masks, which is how a
// window manager gets to see it. Without a window manager listening, nothing happens.
void client_message(xcb_atom_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = win;
  ev.type = type;
  ev.data.data32[0] = d0;
  ev.data.data32[1] = d1;
  ev.data.data32[2] = d2;
  xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
}

// Handles the events that have arrived without waiting for more. Returns false once the connection
// has failed, which the poll call alone can't tell from an empty queue. `mapped` may be null when
// the caller doesn't care about the window being shown.
bool handle_events(bool* mapped) {
  while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
    // The top bit marks events sent by another client; masking it lets those match the same types,
    // which close requests need.
    const std::uint8_t t = ev->response_type & 0x7f;
    if (t == XCB_EXPOSE) {
      auto* e = reinterpret_cast<xcb_expose_event_t*>(ev);
      // count is the number of expose events still to follow. Painting covers the whole window, so
      // one repaint at the last of them is enough.
      if (e->window == win && e->count == 0) paint();
    } else if (t == XCB_BUTTON_PRESS) {
      auto* e = reinterpret_cast<xcb_button_press_event_t*>(ev);
      ++presses;
      press_x = e->event_x;
      press_y = e->event_y;
    } else if (t == XCB_CLIENT_MESSAGE) {
      auto* e = reinterpret_cast<xcb_client_message_event_t*>(ev);
      if (closable && e->window == win && e->type == atom("WM_PROTOCOLS") &&
          e->data.data32[0] == atom("WM_DELETE_WINDOW")) {
        // Only noted here; the main loop ends the program after the event queue has been handled.
        close_requested = true;
      }
    } else if (t == XCB_MAP_NOTIFY) {
      if (reinterpret_cast<xcb_map_notify_event_t*>(ev)->window == win && mapped) *mapped = true;
    } else if (t == XCB_CONFIGURE_NOTIFY) {
      auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
      // This event also reports plain moves, which need no repaint. The new size must be stored
      // before paint, which takes its dimensions from the globals.
      if (e->window == win && (e->width != width || e->height != height)) {
        width = e->width;
        height = e->height;
        paint();
      }
    }
    std::free(ev);
  }
  // Sends the repaints queued above; otherwise they could sit in the client's buffer while the
  // main loop waits.
  xcb_flush(c);
  return xcb_connection_has_error(c) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = "qv test window", type, child_title;
  int px = 0, py = 0;
  bool unmapped = false, animate = false, commands = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option at the end of the line gets an empty value: for --size and --pos, sscanf then
    // matches nothing and the defaults stay.
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--title") title = v, ++i;
    else if (a == "--size") std::sscanf(v, "%hux%hu", &width, &height), ++i;
    else if (a == "--pos") std::sscanf(v, "%d,%d", &px, &py), ++i;
    else if (a == "--seed") seed = std::strtoul(v, nullptr, 10), ++i;
    else if (a == "--solid") seed = x11_test::kSolid + std::strtoul(v, nullptr, 16), ++i;
    else if (a == "--type") type = v, ++i;
    else if (a == "--child-title") child_title = v, ++i;
    else if (a == "--unmapped") unmapped = true;
    else if (a == "--animate") animate = true;
    else if (a == "--closable") closable = true;
    else if (a == "--no-commands") commands = false;
  }
  c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "window helper: no display\n");
    return 2;
  }
  screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  win = xcb_generate_id(c);
  // The values must stand in the order of their mask bits, background pixel before event mask.
  const std::uint32_t values[] = {screen->black_pixel,
                                  XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                      XCB_EVENT_MASK_BUTTON_PRESS};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, static_cast<std::int16_t>(px),
                    static_cast<std::int16_t>(py), width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, win, 0, nullptr);
  set_title(title);
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  // Ask the window manager to keep the requested position.
  std::uint32_t hints[18] = {};
  hints[0] = 1 | 4 | 8;  // USPosition | PPosition | PSize
  hints[1] = static_cast<std::uint32_t>(px);
  hints[2] = static_cast<std::uint32_t>(py);
  hints[3] = width;
  hints[4] = height;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                      hints);
  // Announces that close requests are understood; handle_events acts on them under the same flag.
  if (closable) {
    const xcb_atom_t del = atom("WM_DELETE_WINDOW");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, &del);
  }
  if (!type.empty()) {
    // Values other than "utility" are appended as given, so DIALOG yields
    // _NET_WM_WINDOW_TYPE_DIALOG. The property is set before the window is mapped, so a window
    // manager finds it there when the window appears.
    const std::string name = "_NET_WM_WINDOW_TYPE_" + std::string(type == "utility" ? "UTILITY" : type);
    const xcb_atom_t t = atom(name.c_str());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
  }
  // The child covers 100 x 80 pixels at 10,10 and stays white: drawing into the parent is clipped
  // by its children under the default graphics context.
  if (!child_title.empty()) {
    child = xcb_generate_id(c);
    const std::uint32_t cv[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, child, win, 10, 10, 100, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, cv);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, child, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        child_title.size(), child_title.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, child, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, child_title.size(),
                        child_title.data());
    xcb_map_window(c, child);
  }
  bool mapped = false;
  if (!unmapped) xcb_map_window(c, win);
  xcb_flush(c);
  // Wait (at most 5 s) until the window is shown, then paint it once more and report.
  for (int i = 0; i < 500 && !unmapped && !mapped; ++i) {
    handle_events(&mapped);
    if (!mapped) usleep(10000);
  }
  if (!unmapped && !mapped) {
    std::fprintf(stderr, "window helper: the window was never shown\n");
    return 3;
  }
  paint();
  // Whoever reads "ready" may capture at once, so the painting has to be finished on the server
  // first.
  round_trip();
  std::printf("ready 0x%x\n", win);
  std::fflush(stdout);

  // Keeps an incomplete command until the rest of its line arrives; one read may also bring
  // several commands.
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
    // With a count of 1, standard input is not watched. Animation doesn't wait at all. Otherwise
    // the one-second limit bounds how long an event that xcb has already read off the socket, and
    // poll can't see, stays unhandled.
    if (poll(fds, commands ? 2 : 1, animate ? 0 : 1000) < 0) break;
    if (!handle_events(nullptr)) return 4;
    if (close_requested) return 0;
    if (!commands) continue;
    if (animate) {
      ++seed;
      paint();
      // Waiting for the server here ties the repaint rate to its speed and keeps frames from
      // piling up.
      round_trip();
    }
    // A hang-up counts as input too: the read below then returns 0 and the helper ends with its
    // controlling program.
    if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
    char buf[512];
    const ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      const std::string cmd = line.substr(0, line.find(' '));
      // "resize 400 300" splits into "resize" and "400 300"; a command without a space gets an
      // empty argument.
      const std::string arg = line.size() > cmd.size() ? line.substr(cmd.size() + 1) : "";
      if (cmd == "quit") return 0;
      if (cmd == "title") set_title(arg);
      else if (cmd == "seed") seed = std::strtoul(arg.c_str(), nullptr, 10), paint();
      else if (cmd == "solid") seed = x11_test::kSolid + std::strtoul(arg.c_str(), nullptr, 16), paint();
      else if (cmd == "resize") {
        unsigned w = 0, h = 0;
        std::sscanf(arg.c_str(), "%u %u", &w, &h);
        const std::uint32_t v[] = {w, h};
        // width and height are left alone here; they change when handle_events receives the
        // resulting ConfigureNotify, which also repaints.
        xcb_configure_window(c, win, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, v);
      } else if (cmd == "move") {
        int x = 0, y = 0;
        std::sscanf(arg.c_str(), "%d %d", &x, &y);
        const std::uint32_t v[] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
        xcb_configure_window(c, win, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, v);
      } else if (cmd == "activate") client_message(atom("_NET_ACTIVE_WINDOW"), 2, XCB_CURRENT_TIME, 0);
      else if (cmd == "minimize") client_message(atom("WM_CHANGE_STATE"), 3, 0, 0);
      else if (cmd == "map") xcb_map_window(c, win);
      else if (cmd == "unmap") xcb_unmap_window(c, win);
      // The first round trip carries out the command and brings in the events it has caused,
      // handle_events repaints if the size changed, and the second waits for that repaint.
      // Answering earlier could let the caller capture the old picture.
      round_trip();
      handle_events(nullptr);
      round_trip();
      // Presses received during the round trips above are already counted. Any other line, even an
      // unknown command, is answered with a plain "ok".
      if (cmd == "presses")
        std::printf("ok %d %d %d\n", presses, press_x, press_y);
      else
        std::printf("ok\n");
      std::fflush(stdout);
    }
  }
  return 0;
}
