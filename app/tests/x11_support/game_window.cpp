// Test program "game": a window titled like a game that plays a script of subtitle frames over a moving scene and
// reports when each line appears and ends. The frames are rendered at run time (outlined and shadowed English lines,
// one or two lines, in the lower part of the picture) and scaled to the window.
//
// Options: --title T --size WxH --pos X,Y --fps N (scene frames a second, default 30)
//          --script FILE (one entry a line: "<lines> <outline> <shadow 0|1> <show ms> <gap ms> <seed>", '#' comments;
//                         a built-in script of eight entries without it)
//          --loops N (plays the script N times; 0 = until told to quit; default 1) --autoplay (plays at once)
// Prints "ready 0x<id>" once the window is shown, then "line <entry> <text>" for each entry of the script (its text as
// it will be drawn, lines joined by spaces). Commands on standard input, one a line: play | quit (with standard input
// closed it plays on until it gets a signal).
// Each frame is drawn off screen and copied to the window in one request, as a game presents a finished frame: a
// capture of the window sees the whole of one frame or of the next, never a frame half drawn.
// While playing it prints, after the X server has carried out the drawing:
//   shown <entry> <monotonic ms> <text>   (the entry's subtitle is on screen; text as drawn, lines joined by spaces)
//   cleared <entry> <monotonic ms>        (the subtitle is gone again)
//   done                                  (every loop played)
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "subtitle_frames/subtitle_frames.h"

namespace {

struct Entry {
  int lines = 1;
  int outline = 2;
  bool shadow = false;
  int show_ms = 2500;
  int gap_ms = 700;
  std::uint32_t seed = 1;
};

// One picture in the window's size, 4 bytes a pixel in the server's order (B, G, R, unused).
struct Picture {
  std::vector<std::uint8_t> bgrx;
  std::string text;
};

xcb_connection_t* c;
xcb_screen_t* screen;
xcb_window_t win = 0;
xcb_pixmap_t back = 0;  // the frame being drawn, off screen
xcb_gcontext_t gc = 0;
std::uint16_t width = 1280, height = 720;

xcb_atom_t atom(const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

void round_trip() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Scales a rendered frame to the window (bilinear) and turns it into the server's pixel order.
Picture scaled(const subtitle_frames::Frame& f) {
  Picture p;
  p.text = f.text;
  p.bgrx.resize(static_cast<std::size_t>(width) * height * 4);
  const double sx = static_cast<double>(f.width) / width, sy = static_cast<double>(f.height) / height;
  for (std::uint32_t y = 0; y < height; ++y) {
    const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(f.height - 1));
    const std::uint32_t y0 = static_cast<std::uint32_t>(fy), y1 = std::min(y0 + 1, f.height - 1);
    const double wy = fy - y0;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(f.width - 1));
      const std::uint32_t x0 = static_cast<std::uint32_t>(fx), x1 = std::min(x0 + 1, f.width - 1);
      const double wx = fx - x0;
      std::uint8_t* d = &p.bgrx[(static_cast<std::size_t>(y) * width + x) * 4];
      for (int ch = 0; ch < 3; ++ch) {
        auto at = [&](std::uint32_t xx, std::uint32_t yy) {
          return static_cast<double>(f.rgba[(static_cast<std::size_t>(yy) * f.width + xx) * 4 + ch]);
        };
        const double v = (at(x0, y0) * (1 - wx) + at(x1, y0) * wx) * (1 - wy) + (at(x0, y1) * (1 - wx) + at(x1, y1) * wx) * wy;
        d[2 - ch] = static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
      }
      d[3] = 0;
    }
  }
  return p;
}

// The moving part of the scene: a square that bounces through the upper half of the picture.
struct Square {
  int size = 0, x = 0, y = 0, dx = 0, dy = 0;
};

// Puts the rows [y0, y0 + rows) of the frame into the off-screen picture in pieces, then copies them to the window
// in one request (the server carries out one request at a time, so no other client sees the pieces).
void put_rows(const std::vector<std::uint8_t>& frame, int y0, int rows) {
  const std::uint32_t max_bytes = 256 * 1024;
  const int rows_per_put = std::max<int>(1, static_cast<int>(max_bytes / (width * 4u)));
  for (int y = y0; y < y0 + rows; y += rows_per_put) {
    const int n = std::min(rows_per_put, y0 + rows - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, back, gc, width, static_cast<std::uint16_t>(n), 0,
                  static_cast<std::int16_t>(y), 0, screen->root_depth, static_cast<std::uint32_t>(n) * width * 4,
                  &frame[static_cast<std::size_t>(y) * width * 4]);
  }
  xcb_copy_area(c, back, win, gc, 0, static_cast<std::int16_t>(y0), 0, static_cast<std::int16_t>(y0), width,
                static_cast<std::uint16_t>(rows));
}

// Draws the base picture with the square on it into `frame` for the rows [y0, y0 + rows).
void compose(const Picture& base, const Square& sq, std::vector<std::uint8_t>& frame, int y0, int rows) {
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::memcpy(&frame[y0 * row], &base.bgrx[y0 * row], rows * row);
  for (int y = std::max(y0, sq.y); y < std::min(y0 + rows, sq.y + sq.size); ++y)
    for (int x = std::max(0, sq.x); x < std::min<int>(width, sq.x + sq.size); ++x) {
      std::uint8_t* d = &frame[y * row + x * 4];
      d[0] = 40, d[1] = 90, d[2] = 200;
    }
}

std::vector<Entry> builtin_script() {
  // One and two lines, outlined, shadowed and both, with gaps between them.
  return {{1, 2, false, 2500, 700, 11}, {2, 2, true, 3000, 700, 12}, {1, 3, true, 2200, 600, 13},
          {2, 0, true, 2800, 800, 14},  {1, 1, false, 2000, 700, 15}, {2, 3, false, 3000, 700, 16},
          {1, 2, true, 2400, 900, 17},  {2, 2, false, 2600, 700, 18}};
}

bool read_script(const std::string& path, std::vector<Entry>* out) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Entry e;
    int shadow = 0;
    if (!(s >> e.lines >> e.outline >> shadow >> e.show_ms >> e.gap_ms >> e.seed)) return false;
    e.lines = std::clamp(e.lines, 1, 2);
    e.outline = std::clamp(e.outline, 0, 3);
    e.shadow = shadow != 0;
    out->push_back(e);
  }
  return !out->empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = "Harbor of Embers", script_path;
  int px = 0, py = 0, fps = 30, loops = 1;
  bool playing = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "";
    if (a == "--title") title = v, ++i;
    else if (a == "--size") std::sscanf(v, "%hux%hu", &width, &height), ++i;
    else if (a == "--pos") std::sscanf(v, "%d,%d", &px, &py), ++i;
    else if (a == "--fps") fps = std::clamp(std::atoi(v), 1, 120), ++i;
    else if (a == "--loops") loops = std::max(0, std::atoi(v)), ++i;
    else if (a == "--script") script_path = v, ++i;
    else if (a == "--autoplay") playing = true;
  }
  std::vector<Entry> script = builtin_script();
  if (!script_path.empty()) {
    script.clear();
    if (!read_script(script_path, &script)) {
      std::fprintf(stderr, "game: can't read the script %s\n", script_path.c_str());
      return 2;
    }
  }
  // Every entry's picture with and without its subtitle (the same backdrop).
  std::vector<Picture> with_text, without_text;
  for (const Entry& e : script) {
    subtitle_frames::Spec spec;
    spec.lines = e.lines;
    spec.outline = e.outline;
    spec.shadow = e.shadow;
    spec.seed = e.seed;
    with_text.push_back(scaled(subtitle_frames::render(spec)));
    spec.text = false;
    without_text.push_back(scaled(subtitle_frames::render(spec)));
  }

  c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "game: no display\n");
    return 2;
  }
  screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  win = xcb_generate_id(c);
  const std::uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, static_cast<std::int16_t>(px),
                    static_cast<std::int16_t>(py), width, height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  back = xcb_generate_id(c);
  xcb_create_pixmap(c, screen->root_depth, back, win, width, height);
  gc = xcb_generate_id(c);
  // No GraphicsExpose events for the copies: the off-screen picture is always whole.
  const std::uint32_t no_exposures = 0;
  xcb_create_gc(c, gc, win, XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, title.size(),
                      title.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, title.size(),
                      title.data());
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  std::uint32_t hints[18] = {};
  hints[0] = 1 | 4 | 8 | 16 | 32;  // USPosition | PPosition | PSize | PMinSize | PMaxSize: a fixed-size game window
  hints[1] = static_cast<std::uint32_t>(px);
  hints[2] = static_cast<std::uint32_t>(py);
  hints[3] = hints[5] = hints[7] = width;
  hints[4] = hints[6] = hints[8] = height;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                      hints);
  xcb_map_window(c, win);
  xcb_flush(c);

  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
  Square sq;
  sq.size = std::max(8, height / 8);
  sq.dx = std::max(2, width / 160);
  sq.dy = std::max(1, height / 240);
  const Picture* base = &without_text[0];
  compose(*base, sq, frame, 0, height);

  bool mapped = false;
  for (int i = 0; i < 500 && !mapped; ++i) {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY) mapped = true;
      std::free(ev);
    }
    if (!mapped) usleep(10000);
  }
  if (!mapped) {
    std::fprintf(stderr, "game: the window was never shown\n");
    return 3;
  }
  put_rows(frame, 0, height);
  round_trip();
  std::printf("ready 0x%x\n", win);
  for (std::size_t i = 0; i < with_text.size(); ++i) std::printf("line %zu %s\n", i, with_text[i].text.c_str());
  std::fflush(stdout);

  // The script's clock: entry `entry` shows from `phase_start` (when its picture is on screen) for show_ms, then a gap
  // of gap_ms from when the cleared picture is.
  // Playing starts with the first entry's gap.
  std::size_t entry = 0;
  int loop = 0;
  bool showing = false, done = false;
  long long phase_start = now_ms();
  const long long frame_ms = 1000 / fps;
  long long next_frame = now_ms();
  std::string pending;
  bool input_open = true;  // standard input closed (or /dev/null): play on until ended by a signal
  for (;;) {
    const long long wait = std::max(0LL, next_frame - now_ms());
    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(fds, input_open ? 2 : 1, static_cast<int>(wait)) < 0) break;
    bool full = false;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      if ((ev->response_type & 0x7f) == XCB_EXPOSE) full = true;
      std::free(ev);
    }
    if (xcb_connection_has_error(c)) return 4;
    if (input_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      char buf[256];
      const ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0) input_open = false;
      if (n <= 0) continue;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        const std::string cmd = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (cmd == "quit") return 0;
        if (cmd == "play" && !playing) {
          playing = true;
          done = false;
          entry = 0;
          loop = 0;
          showing = false;
          phase_start = now_ms();  // the script starts with the first entry's gap
        }
      }
    }
    const long long now = now_ms();
    if (now < next_frame && !full) continue;
    next_frame = std::max(next_frame + frame_ms, now);

    // Advance the script.
    std::string report;
    if (playing && !done) {
      const Entry& e = script[entry];
      if (!showing && now - phase_start >= e.gap_ms) {
        showing = true;
        phase_start = now;
        base = &with_text[entry];
        full = true;
        report = "shown " + std::to_string(entry) + " ";
      } else if (showing && now - phase_start >= e.show_ms) {
        showing = false;
        phase_start = now;
        full = true;
        report = "cleared " + std::to_string(entry) + " ";
        const std::size_t finished = entry;
        entry = (entry + 1) % script.size();
        if (entry == 0 && ++loop == loops && loops != 0) done = true;
        base = &without_text[finished];
      }
    }

    // Move the square and repaint what changed.
    const int old_y = sq.y;
    sq.x += sq.dx;
    sq.y += sq.dy;
    if (sq.x < 0 || sq.x + sq.size > width) sq.dx = -sq.dx, sq.x = std::clamp(sq.x, 0, width - sq.size);
    if (sq.y < 0 || sq.y + sq.size > height / 2) sq.dy = -sq.dy, sq.y = std::clamp(sq.y, 0, height / 2 - sq.size);
    if (full) {
      compose(*base, sq, frame, 0, height);
      put_rows(frame, 0, height);
    } else {
      const int y0 = std::min(old_y, sq.y), y1 = std::max(old_y, sq.y) + sq.size;
      compose(*base, sq, frame, y0, y1 - y0);
      put_rows(frame, y0, y1 - y0);
    }
    round_trip();
    if (!report.empty()) {
      const bool shown = report[0] == 's';
      // The phase runs from when its picture is on screen, not from when it was begun: on a loaded machine putting a
      // whole frame can take a good part of a showing, which would leave the line on screen for less than its time.
      const long long on_screen = now_ms();
      phase_start = on_screen;
      std::printf("%s%lld%s%s\n", report.c_str(), on_screen, shown ? " " : "", shown ? base->text.c_str() : "");
      if (done) std::printf("done\n");
      std::fflush(stdout);
    }
  }
  return 0;
}
