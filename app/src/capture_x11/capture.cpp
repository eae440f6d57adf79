#include "capture_x11/capture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "capture/convert.h"
#include "capture/frame_handler.h"
#include "capture/thread_name.h"
#include "capture_x11/texts.h"
#include "capture_x11/windows.h"
#include "config/text.h"
#include "x11/screen_capture.h"
#include "x11/window_capture.h"

namespace capture_windows {

namespace texts {
std::string fill(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "{}") == 0 && arg != args.end()) {
      out.append(*arg++);
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}
}  // namespace texts

namespace {

using capture::CaptureStart;
using capture::capture_failed;
using capture::FrameHandler;
using capture::PixelRows;
using capture::RunningCapture;
using namespace std::chrono_literals;

constexpr const char* kGdiThreadName = "quorvel-gdi-capture";  // named "qv-gdi-capture" (15-byte limit)

// A capture that runs on one thread, stopped through a halt flag and a descriptor that wakes its waits.
class ThreadCapture : public RunningCapture {
 public:
  ThreadCapture(Kind kind, std::uint64_t window) : kind_(kind), window_(window) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }
  ~ThreadCapture() override {
    halt_and_join();
    if (wake_ >= 0) close(wake_);
  }
  Kind kind() const override { return kind_; }
  std::uint64_t window() const override { return window_; }
  bool finished() const override { return done_.load(); }
  void stop() override { halt_and_join(); }

  bool halted() const { return halt_.load(); }
  // Waits until the descriptor is readable, a halt, or the time is up.
  void wait(int fd, int timeout_ms) {
    pollfd p[2] = {{wake_, POLLIN, 0}, {fd, POLLIN, 0}};
    poll(p, fd >= 0 ? 2 : 1, timeout_ms);
  }

  std::thread thread_;
  std::atomic<bool> done_{false};

 protected:
  void halt_and_join() {
    halt_.store(true);
    if (wake_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto n = write(wake_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  Kind kind_;
  std::uint64_t window_;
  int wake_ = -1;
  std::atomic<bool> halt_{false};
};

// The compatibility path: clears gdi_capture once its thread has ended.
class GdiCapture : public ThreadCapture {
 public:
  GdiCapture(std::uint64_t window, StatePtr state) : ThreadCapture(Kind::Gdi, window), state_(std::move(state)) {}
  ~GdiCapture() override { stop(); }
  void stop() override {
    halt_and_join();
    state_->gdi_capture.store(false);
  }

 private:
  StatePtr state_;
};

// The main path's frame handler; with QUORVEL_DEBUG set it tells the display's HDR white factor (none on X11).
FrameHandler new_frame_handler(const StatePtr& state, std::optional<float> white) {
  if (std::getenv("QUORVEL_DEBUG") != nullptr) {
    if (white)
      std::fprintf(stderr, "[capture] HDR screen: Some(%g)\n", static_cast<double>(*white));
    else
      std::fprintf(stderr, "[capture] HDR screen: None\n");
  }
  return FrameHandler(state);
}

PixelRows rows_of(const x11::ImageView& v) { return PixelRows{v.data, v.w, v.h, v.pitch, true}; }

// The part of a rectangle that lies on the screen (empty when none).
x11::Rect on_screen(const capture::ScreenRect& r, const x11::Rect& bounds) {
  const std::int64_t x0 = std::max<std::int64_t>(r.x, bounds.x), y0 = std::max<std::int64_t>(r.y, bounds.y);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.x} + r.w, std::int64_t{bounds.x} + bounds.w);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.y} + r.h, std::int64_t{bounds.y} + bounds.h);
  if (x0 >= x1 || y0 >= y1) return {};
  return x11::Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
                   static_cast<std::int32_t>(y1 - y0)};
}

// Which slots have not yet had the picture as it is now: a change makes both stale; a read clears what it stored.
struct Stale {
  bool main = true;
  bool full = true;
  void changed() { main = full = true; }
  bool any() const { return main || full; }
  // What to read now: a stale slot whose picture is due.
  FrameHandler::Due wanted(const FrameHandler::Due& due) const { return {due.main && main, due.full && full}; }
  void stored(const FrameHandler::Due& d) {
    if (d.main) main = false;
    if (d.full) full = false;
  }
  // How long to wait: until a stale slot comes due, or for events when none can.
  int timeout(const FrameHandler& h, std::uint64_t now) const {
    const std::uint64_t w = h.wait_ms(now, 250, {main, full});
    return static_cast<int>(std::max<std::uint64_t>(1, w));
  }
};

struct StartReport {
  std::string error;  // empty: started
  bool no_item = false;
};

// Starts `body` on the capture's thread and waits for its start report.
template <class Body>
CaptureStart start_thread(std::unique_ptr<ThreadCapture> cap, Body body) {
  std::promise<StartReport> started;
  std::future<StartReport> report = started.get_future();
  ThreadCapture* c = cap.get();
  try {
    cap->thread_ = std::thread([c, body = std::move(body), p = std::move(started)]() mutable {
      body(*c, p);
      c->done_.store(true);
    });
  } catch (const std::system_error& e) {
    return capture_failed(e.what());
  }
  StartReport r = report.get();
  if (!r.error.empty()) {
    cap->stop();
    return capture_failed(std::move(r.error), r.no_item);
  }
  return CaptureStart{std::move(cap)};
}

// Main path of a window: its own picture, read when it changed and a frame is due.
void window_loop(ThreadCapture& c, x11::WindowId id, const StatePtr& state, std::promise<StartReport>& started) {
  auto opened = x11::WindowSource::open(id);
  if (!opened) {
    const std::string error = opened.error().text();
    started.set_value({error.empty() ? "the window can't be captured" : error, true});
    return;
  }
  std::unique_ptr<x11::WindowSource> src = std::move(opened).value();
  FrameHandler handler = new_frame_handler(state, std::nullopt);
  // The first picture is stored before the start is reported, so a caller waiting for it finds it at once.
  Stale stale;
  src->pump();
  if (src->mapped()) {
    const std::uint64_t now = handler.now();
    if (auto v = src->grab()) stale.stored(handler.deliver(rows_of(*v), handler.due(now), now));
  }
  started.set_value({});
  while (!c.halted()) {
    if (!src->pump()) break;  // the window was closed
    if (src->changed()) stale.changed();
    const std::uint64_t now = handler.now();
    const FrameHandler::Due read = stale.wanted(handler.due(now));
    if (src->mapped() && read.any()) {
      if (auto v = src->grab()) stale.stored(handler.deliver(rows_of(*v), read, now));
      else stale.stored(read);  // a failed read waits for the next change
      continue;
    }
    c.wait(src->fd(), src->mapped() ? stale.timeout(handler, now) : 250);
  }
}

// Main path of a monitor: its part of the screen, read when something was drawn and a frame is due. Ends when the
// monitor is gone (looked up again every second).
void monitor_loop(ThreadCapture& c, const std::string& id, capture::ScreenRect rect, const StatePtr& state,
                  std::promise<StartReport>& started) {
  auto opened = x11::ScreenSource::open();
  if (!opened) {
    started.set_value({opened.error().text(), false});
    return;
  }
  std::unique_ptr<x11::ScreenSource> src = std::move(opened).value();
  FrameHandler handler = new_frame_handler(state, hdr_white_factor(id));
  Stale stale;
  src->pump();
  if (const x11::Rect part = on_screen(rect, src->bounds()); part.w > 0) {
    const std::uint64_t now = handler.now();
    if (auto v = src->grab(part)) stale.stored(handler.deliver(rows_of(*v), handler.due(now), now));
  }
  started.set_value({});
  std::uint64_t last_lookup = handler.now();
  while (!c.halted()) {
    if (!src->pump()) break;
    if (src->changed()) stale.changed();
    const std::uint64_t now = handler.now();
    if (now - last_lookup >= 1000) {
      last_lookup = now;
      auto r = find_monitor(id);
      if (!r) break;  // unplugged
      rect = *r;
    }
    const FrameHandler::Due read = stale.wanted(handler.due(now));
    if (read.any()) {
      const x11::Rect part = on_screen(rect, src->bounds());
      if (part.w <= 0) {  // off the screen: nothing to read until it moves
        c.wait(src->fd(), 250);
        continue;
      }
      if (auto v = src->grab(part)) stale.stored(handler.deliver(rows_of(*v), read, now));
      else stale.stored(read);  // a failed read waits for the next change
      continue;
    }
    c.wait(src->fd(), stale.timeout(handler, now));
  }
}

CaptureStart start_window_main(std::uint64_t window, const StatePtr& state, int) {
  if (window == 0 || window > 0xFFFFFFFFu) return capture_failed("no such window", true);
  auto cap = std::make_unique<ThreadCapture>(RunningCapture::Kind::Graphics, window);
  return start_thread(std::move(cap), [id = static_cast<x11::WindowId>(window), state](
                                          ThreadCapture& c, std::promise<StartReport>& p) {
    window_loop(c, id, state, p);
  });
}

CaptureStart start_monitor_main(const std::string& id, const StatePtr& state, int) {
  auto rect = find_monitor(id);
  if (!rect) return capture_failed("the monitor is gone");
  auto cap = std::make_unique<ThreadCapture>(RunningCapture::Kind::Graphics, 0);
  return start_thread(std::move(cap), [id, r = *rect, state](ThreadCapture& c, std::promise<StartReport>& p) {
    monitor_loop(c, id, r, state, p);
  });
}

// Stores one screen copy at once, as the full picture and as the main frame.
void store_now(capture::CaptureState& state, std::vector<std::uint8_t>&& rgba, std::uint32_t w, std::uint32_t h) {
  capture::CapturedFrame full = capture::downscale_frame(rgba, w, h, std::size_t{w} * 4, false);
  if (full.w != 0) capture::store_full_frame(state, std::move(full));
  capture::store_frame(state, w, h, std::move(rgba));
}

std::optional<std::vector<std::uint8_t>> grab(const capture::ScreenRect& r) {
  return grab_screen_rect(r.x, r.y, r.w, r.h);
}

// One compatibility tick's hand-off: what is due, from an RGBA screen copy.
void deliver_copy(FrameHandler& h, const std::vector<std::uint8_t>& rgba, const capture::ScreenRect& r,
                  const FrameHandler::Due& due, std::uint64_t now) {
  h.deliver(PixelRows{rgba.data(), static_cast<std::uint32_t>(r.w), static_cast<std::uint32_t>(r.h),
                      std::size_t(r.w) * 4, false},
            due, now);
}

// One compatibility loop: a screen copy every tick in which a frame is due, of the rectangle `rect_now` gives (none
// skips the tick). Ends when stopped or when `still_there` says the source is gone.
template <class StillThere, class RectNow>
void gdi_loop(ThreadCapture& c, const StatePtr& state, StillThere still_there, RectNow rect_now) {
  capture::set_thread_name(kGdiThreadName);
  FrameHandler handler(state);
  handler.restart(handler.now());
  for (;;) {
    if (c.halted()) break;
    c.wait(-1, 33);
    if (c.halted() || !still_there()) break;
    const std::uint64_t now = handler.now();
    const FrameHandler::Due due = handler.due(now);
    if (!due.any()) continue;
    std::optional<capture::ScreenRect> rect = rect_now();
    if (!rect) continue;
    if (auto pic = grab(*rect)) deliver_copy(handler, *pic, *rect, due, now);
  }
  state->gdi_capture.store(false);
}

void gdi_monitor_loop(ThreadCapture& c, const std::string& id, const StatePtr& state) {
  gdi_loop(
      c, state, [&] { return find_monitor(id).has_value(); }, [&] { return find_monitor(id); });
}

// A window is copied only while it is the foreground window.
void gdi_window_loop(ThreadCapture& c, std::uint64_t window, const StatePtr& state) {
  gdi_loop(
      c, state, [&] { return is_window(window); },
      [&]() -> std::optional<capture::ScreenRect> {
        if (foreground_window() != window) return std::nullopt;
        return client_rect_on_screen(window);
      });
}

// Starts a compatibility loop; the thread-start failure text, or none.
template <class Loop>
std::optional<std::string> start_gdi(std::unique_ptr<GdiCapture>& cap, const StatePtr& state, Loop loop) {
  state->gdi_capture.store(true);
  GdiCapture* c = cap.get();
  try {
    cap->thread_ = std::thread([c, loop = std::move(loop)] {
      loop(*c);
      c->done_.store(true);
    });
  } catch (const std::system_error& e) {
    state->gdi_capture.store(false);
    return std::string(e.what());
  }
  return std::nullopt;
}

std::string combined(const std::string& first, const std::string& gdi_failure) {
  return first + "; GDI compatibility capture also failed: " + gdi_failure;
}

}  // namespace

const CaptureBackend& x11_backend() {
  static const CaptureBackend backend{start_window_main, start_monitor_main};
  return backend;
}

CaptureStart capture_monitor(const std::string& id, const StatePtr& state, const CaptureBackend& backend) {
  if (!find_monitor(id)) return capture_failed("Screen \"" + id + "\" not found (unplugged?). Pick another source.");
  (void)hdr_white_factor(id);  // no HDR output state on X11
  std::string last;
  for (int attempt = 0; attempt < 2; ++attempt) {
    CaptureStart r = backend.start_monitor(id, state, attempt);
    if (r.ok()) return r;
    last = "Capture failed: " + r.error().text();
  }
  std::fprintf(stderr, "Quorvel: native screen capture failed for %s: %s; trying GDI\n", id.c_str(), last.c_str());

  auto rect = find_monitor(id);
  if (!rect) return capture_failed(combined(last, "GDI fallback: the target is gone"));
  auto pic = grab(*rect);
  if (!pic) return capture_failed(combined(last, "GDI fallback: could not read pixels from the screen"));
  store_now(*state, std::move(*pic), static_cast<std::uint32_t>(rect->w), static_cast<std::uint32_t>(rect->h));
  auto cap = std::make_unique<GdiCapture>(0, state);
  if (auto err = start_gdi(cap, state, [id, state](ThreadCapture& c) { gdi_monitor_loop(c, id, state); }))
    return capture_failed(combined(last, *err));
  return CaptureStart{std::move(cap)};
}

CaptureStart capture_window(const std::string& title, const StatePtr& state, const CaptureBackend& backend) {
  if (config::text::trim(title).empty()) return capture_failed(std::string(texts::kNoWindowChosen));
  const std::optional<std::uint64_t> found = find_window(title);
  if (!found) {
    if (title == "rovend-ng:tesmir") return capture_failed(std::string(texts::kGameNotStarted));
    return capture_failed(texts::fill(texts::kWindowNotOpen, {title}));
  }
  const std::uint64_t window = *found;
  // The remote-play client's own window gets one attempt only.
  const int attempts = title.find("rovend-ng:tesmir") != std::string::npos ? 1 : 2;
  std::string last;
  std::optional<std::string> no_item;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    CaptureStart r = backend.start_window(window, state, attempt);
    if (r.ok()) return r;
    last = "Capture failed: " + r.error().text();
    if (r.error().no_item) no_item = r.error().text();
  }
  std::fprintf(stderr, "Quorvel: native window capture failed for %s: %s; trying GDI\n", title.c_str(),
               last.c_str());

  auto fail = [&](const std::string& gdi_failure) {
    std::string first = last;
    const std::optional<std::uint32_t> pid = window_process_id(window);
    if (pid && process_is_elevated(*pid) && !process_is_elevated(static_cast<std::uint32_t>(getpid())))
      first = texts::fill(texts::kElevated, {title});
    else if (no_item)
      first = texts::fill(texts::kNoItem, {title, *no_item});
    return capture_failed(combined(first, gdi_failure));
  };
  if (!is_window(window)) return fail("GDI fallback: the target is gone");
  if (foreground_window() == window) {
    if (auto rect = client_rect_on_screen(window)) {
      auto pic = grab(*rect);
      if (!pic) return fail("GDI fallback: could not read pixels from the screen");
      store_now(*state, std::move(*pic), static_cast<std::uint32_t>(rect->w), static_cast<std::uint32_t>(rect->h));
    }
  }
  auto cap = std::make_unique<GdiCapture>(window, state);
  if (auto err = start_gdi(cap, state, [window, state](ThreadCapture& c) { gdi_window_loop(c, window, state); }))
    return fail(*err);
  return CaptureStart{std::move(cap)};
}

}  // namespace capture_windows

namespace capture {

std::shared_ptr<CaptureState> new_state_default() { return std::make_shared<CaptureState>(new_shared_state()); }

GrabResult grab_once(const std::string& source, std::chrono::milliseconds limit,
                     const capture_windows::CaptureBackend& backend) {
  std::shared_ptr<CaptureState> state = new_state_default();
  const bool monitor = source.starts_with("screen:");
  CaptureStart start = monitor ? capture_windows::capture_monitor(source.substr(7), state, backend)
                               : capture_windows::capture_window(source, state, backend);
  if (!start.ok()) return std::move(start).error().error;
  const auto begin = std::chrono::steady_clock::now();
  FramePtr frame;
  for (;;) {
    if ((frame = latest_frame(*state))) break;
    if (std::chrono::steady_clock::now() - begin > limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop_message_thread(*start);
  if (!frame) {
    return base::Error(monitor ? "no picture from the screen within 5 s"
                               : "no frame within 5 s (is the window minimised?)");
  }
  return frame;
}

}  // namespace capture
