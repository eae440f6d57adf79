// Monitor and window capture on a private Xvfb with openbox: the main path (a window's own picture, a monitor's part
// of the screen), the compatibility path, the failure texts, the one-shot grab, and the lookups around them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>

#include "capture/state.h"
#include "capture/vcam.h"
#include "capture_x11/capture.h"
#include "capture_x11/texts.h"
#include "capture_x11/windows.h"
#include "capture_x11/wiring.h"
#include "pattern.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;
using capture::RunningCapture;
using x11_test::TestWindow;
using x11_test::wait_until;

using WindowCapture = x11_test::XTest;

// Both intervals are 16 ms here so a redraw shows up in the stored pictures quickly. Tests that
// need another pace overwrite capture_interval_ms after this call and before they start the
// capture.
std::shared_ptr<capture::CaptureState> new_state() {
  auto s = capture::new_state_default();
  s->capture_interval_ms.store(16);
  s->preview_interval_ms.store(16);
  return s;
}

// Pixels of an RGBA picture (rows w * 4 bytes) at (x0, y0) that differ from the window's known picture.
std::size_t mismatches(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t x0, std::uint32_t y0,
                       std::uint32_t pw, std::uint32_t ph, std::uint32_t seed) {
  // The caller must make sure the rectangle lies inside the picture, as nothing here checks x0 +
  // pw against w or y0 + ph against the row count. Alpha counts too: a pixel with the right colour
  // but an alpha other than 255 is a mismatch.
  std::size_t bad = 0;
  for (std::uint32_t y = 0; y < ph; ++y)
    for (std::uint32_t x = 0; x < pw; ++x) {
      // With w = 960 and the rectangle at (40, 40), its first pixel is at byte (40 * 960 + 40) * 4
      // = 153760. The size_t factor does the product in the wider type.
      const std::uint8_t* p = &rgba[((y0 + y) * std::size_t{w} + x0 + x) * 4];
      const x11_test::Rgb e = x11_test::window_pixel(x, y, seed);
      if (p[0] != e.r || p[1] != e.g || p[2] != e.b || p[3] != 255) ++bad;
    }
  return bad;
}

bool frame_shows(const capture::CaptureState& s, std::uint32_t seed, std::uint32_t w, std::uint32_t h) {
  // One snapshot is taken and used for both the size and the pixels, so the two belong to the same
  // frame even while the capture stores new ones.
  capture::FramePtr f = capture::latest_frame(s);
  // The size is compared before the pixels, which keeps mismatches() from indexing past the end of
  // a smaller frame. The exact match also means no border or title bar may be part of the picture.
  return f && f->w == w && f->h == h && mismatches(f->pixels, w, 0, 0, w, h, seed) == 0;
}

// A main path that never starts, counting its attempts (optionally doing something on each).
struct FailingBackend {
  // The counters are also read by the hooks, which see the running attempt already counted: 1
  // during the first attempt, 2 during the second.
  int window_attempts = 0;
  int monitor_attempts = 0;
  bool no_item = false;
  std::function<void()> on_attempt;
  // The returned functions hold a pointer to this object, so it must outlive every start that uses
  // them and must not be moved in between.
  capture_windows::CaptureBackend backend() {
    return {[this](std::uint64_t, const capture_windows::StatePtr&, int attempt) {
              // Attempts are numbered from 0 without gaps, so the number passed in equals the
              // attempts counted before this one.
              EXPECT_EQ(attempt, window_attempts);
              ++window_attempts;
              // The hook runs before the failure is returned. What it does, such as closing the
              // window, is therefore done before the capture chooses its next step.
              if (on_attempt) on_attempt();
              return capture::capture_failed("no picture here", no_item);
            },
            [this](const std::string&, const capture_windows::StatePtr&, int) {
              ++monitor_attempts;
              return capture::capture_failed("no screen here");
            }};
  }
};

// Compares the stored frame with the window's known drawing pixel by pixel, first uncovered and
// then with a green window over it. Seed 12 is drawn only under the cover, so a copy taken from
// the screen could not match it.
TEST_F(WindowCapture, MainPathIsPixelExactAndKeepsReadingACoveredWindow) {
  auto game = TestWindow::open({.title = "Exact Game", .w = 640, .h = 480, .x = 100, .y = 80, .seed = 11});
  ASSERT_TRUE(game);
  auto state = new_state();
  capture::CaptureStart start = capture_windows::capture_window("Exact Game", state);
  ASSERT_TRUE(start.ok()) << start.error().text();
  EXPECT_EQ((*start)->kind(), RunningCapture::Kind::Graphics);
  EXPECT_EQ((*start)->window(), game->id());
  EXPECT_TRUE(capture::latest_frame(*state)) << "the first picture is there when the start returns";
  EXPECT_TRUE(wait_until([&] { return frame_shows(*state, 11, 640, 480); }));

  // Another window in front, over the whole game; the game draws a new picture underneath.
  auto cover = TestWindow::open({.title = "Cover", .w = 900, .h = 700, .x = 0, .y = 0, .solid = 0x00ff00});
  ASSERT_TRUE(cover && cover->command("activate"));
  ASSERT_TRUE(game->command("seed 12"));
  EXPECT_TRUE(wait_until([&] { return frame_shows(*state, 12, 640, 480); }));
  EXPECT_FALSE(state->gdi_capture.load());
  (*start)->stop();
  EXPECT_TRUE((*start)->finished());
}

// Nothing calls stop() before the check, so finished() can only turn true because the capture
// noticed the closed window.
TEST_F(WindowCapture, CaptureEndsWhenTheWindowCloses) {
  auto game = TestWindow::open({.title = "Closing Game"});
  ASSERT_TRUE(game);
  auto state = new_state();
  capture::CaptureStart start = capture_windows::capture_window("Closing Game", state);
  ASSERT_TRUE(start.ok()) << start.error().text();
  EXPECT_FALSE((*start)->finished());
  game->close();
  EXPECT_TRUE(wait_until([&] { return (*start)->finished(); }));
}

TEST_F(WindowCapture, StoresNoMoreOftenThanTheIntervals) {
  auto game = TestWindow::open({.title = "Busy Game", .w = 200, .h = 120, .animate = true});
  ASSERT_TRUE(game);
  auto state = new_state();
  // Set before the start, so the whole run is held to one main frame per 100 ms.
  state->capture_interval_ms.store(100);
  capture::CaptureStart start = capture_windows::capture_window("Busy Game", state);
  ASSERT_TRUE(start.ok()) << start.error().text();
  // The game draws all the time; the capture keeps storing, but no more often than its interval. Timed from the
  // pictures' own arrival, as a loaded machine may run the capture thread late.
  const auto since = std::chrono::steady_clock::now();
  // Counting starts from the counter's present value, since the start may have stored pictures
  // already.
  const std::uint64_t first = state->frame_counter.load();
  ASSERT_TRUE(wait_until([&] { return state->frame_counter.load() - first >= 4; }, 60000ms))
      << "the busy game's pictures are stored";
  // The time is taken before the counter is read again, so a frame stored between the two lines is
  // counted although its time is not. The bound below leaves room for that.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
  const std::uint64_t stored = state->frame_counter.load() - first;
  // If 430 ms passed, the limit is 430 / 100 + 2 = 6. The division rounds down; the extra 2 covers
  // a frame at the start of the span and one stored after the clock was read.
  EXPECT_LE(stored, static_cast<std::uint64_t>(took.count() / 100 + 2))
      << "at most one main frame every 100 ms: " << stored << " in " << took.count() << " ms";
  EXPECT_FALSE(state->full.get()) << "nobody asked for the full picture";
  // The full picture is made only on demand. Until this call there was none, which is why the
  // check above expects a null pointer; afterwards one must arrive.
  capture::note_full_picture_demand(*state, capture::process_ms());
  EXPECT_TRUE(wait_until([&] { return state->full.get() != nullptr; }));
}

TEST_F(WindowCapture, AChangeReadForTheFullPictureStillReachesTheMainFrame) {
  auto game = TestWindow::open({.title = "Still Game", .w = 160, .h = 120, .seed = 71});
  ASSERT_TRUE(game);
  auto state = new_state();
  state->capture_interval_ms.store(400);  // main frames seldom, full pictures often
  // A registered client is a standing demand, so full pictures are taken during the whole test
  // without further calls.
  state->full_picture_clients.store(1);
  capture::CaptureStart start = capture_windows::capture_window("Still Game", state);
  ASSERT_TRUE(start.ok()) << start.error().text();
  // The old picture must have arrived before the change is made, or seed 72 could already be in
  // the first frame and the test would show nothing.
  ASSERT_TRUE(wait_until([&] { return frame_shows(*state, 71, 160, 120); }));
  // One change, then nothing: the full picture takes it at once, the main frame when its turn comes.
  ASSERT_TRUE(game->command("seed 72"));
  // The window does not draw again, so no later change can bring the main frame up to date. A
  // change already used for the full picture has to be kept for it.
  EXPECT_TRUE(wait_until([&] { return frame_shows(*state, 72, 160, 120); }));
  (*start)->stop();
}

// Forces the compatibility path with a main path that always fails, then moves the focus away and
// back. Frames may be stored only while the game is the foreground window.
TEST_F(WindowCapture, CompatibilityPathReadsOnlyWhileTheWindowIsInFront) {
  auto game = TestWindow::open({.title = "Front Game", .w = 300, .h = 200, .x = 200, .y = 150, .seed = 21});
  ASSERT_TRUE(game && game->command("activate"));
  ASSERT_TRUE(wait_until([&] { return capture_windows::foreground_window() == game->id(); }));
  FailingBackend failing;
  auto state = new_state();
  capture::CaptureStart start = capture_windows::capture_window("Front Game", state, failing.backend());
  ASSERT_TRUE(start.ok()) << start.error().text();
  // The main path is tried twice for an ordinary window before the compatibility path takes over.
  EXPECT_EQ(failing.window_attempts, 2);
  EXPECT_EQ((*start)->kind(), RunningCapture::Kind::Gdi);
  EXPECT_TRUE(state->gdi_capture.load());
  // The window was in front: its client area was copied at once.
  EXPECT_TRUE(frame_shows(*state, 21, 300, 200));

  // This window is placed far from the game and covers none of it, so reading has to stop because
  // of the focus and not because the game's pixels are hidden.
  auto other = TestWindow::open({.title = "Other", .w = 100, .h = 100, .x = 1500, .y = 900});
  ASSERT_TRUE(other && other->command("activate"));
  ASSERT_TRUE(wait_until([&] { return capture_windows::foreground_window() == other->id(); }));
  // A tick that began before the switch may still store its frame, however late; no tick after it does (at 16 ms a
  // tick, reading on would store a frame many times over).
  const std::uint64_t before = state->frame_counter.load();
  // 400 ms is room for about 25 ticks of 16 ms, so a loop that went on reading would go far past
  // the one late frame allowed below.
  std::this_thread::sleep_for(400ms);
  EXPECT_LE(state->frame_counter.load(), before + 1) << "nothing is read while another window is in front";

  // The new picture is drawn while the game is still behind, so seeing it later proves that
  // reading resumed once the game came back to the front.
  ASSERT_TRUE(game->command("seed 22"));
  ASSERT_TRUE(game->command("activate"));
  EXPECT_TRUE(wait_until([&] { return frame_shows(*state, 22, 300, 200); }));
  (*start)->stop();
  EXPECT_FALSE(state->gdi_capture.load());
}

TEST_F(WindowCapture, ServerWithoutCompositeGetsTheCompatibilityPath) {
  auto started = x11_test::XServer::start({.composite = false});
  ASSERT_TRUE(started) << started.error().text();
  // Declared outside the inner block so the server outlives the windows and the capture that are
  // connected to it.
  const auto plain = std::move(started).value();
  // Copied into a string because the pointer from getenv may stop being valid once setenv changes
  // the variable.
  const std::string previous = std::getenv("DISPLAY");
  // Must come before the window is opened and the capture started, as both find their server
  // through DISPLAY.
  setenv("DISPLAY", plain->display().c_str(), 1);
  {
    auto game = TestWindow::open({.title = "Plain Game", .w = 200, .h = 150, .x = 40, .y = 40, .seed = 61});
    ASSERT_TRUE(game && game->command("activate"));
    ASSERT_TRUE(wait_until([&] { return capture_windows::foreground_window() == game->id(); }));
    auto state = new_state();
    // No backend is passed, so the real main path is tried. The Gdi kind below therefore comes
    // from the server's lack of Composite and not from a simulated failure.
    capture::CaptureStart start = capture_windows::capture_window("Plain Game", state);
    ASSERT_TRUE(start.ok()) << start.error().text();
    EXPECT_EQ((*start)->kind(), RunningCapture::Kind::Gdi);
    EXPECT_TRUE(frame_shows(*state, 61, 200, 150));
    ASSERT_TRUE(game->command("seed 62"));
    EXPECT_TRUE(wait_until([&] { return frame_shows(*state, 62, 200, 150); }));
    (*start)->stop();
  }
  setenv("DISPLAY", previous.c_str(), 1);
}

// A test program that ends without running destructors (as a sanitizer's abort ends it) takes its private X server
// and window manager with it: left running they would hold the test runner's output open.
TEST(PrivateServer, EndsWithTheProgramThatStartedIt) {
  // The pipe carries the two process ids from the forked program to the test, which could not
  // learn them otherwise.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    close(report[0]);
    auto started = x11_test::XServer::start({.composite = false});
    pid_t pids[2] = {-1, -1};
    if (started) pids[0] = (*started)->server_pid(), pids[1] = (*started)->window_manager_pid();
    // Written even when the start failed, with both ids at -1, so the parent reads a full record
    // and reports the failure from the exit status.
    [[maybe_unused]] const ssize_t n = write(report[1], pids, sizeof pids);
    // _exit runs no destructors and no exit handlers, so the XServer object gets no chance to stop
    // its processes. Returning normally would test the ordinary cleanup instead.
    _exit(started ? 0 : 1);
  }
  // While the parent held its own write end open, the read below would wait forever if the child
  // died without writing.
  close(report[1]);
  pid_t pids[2] = {-1, -1};
  const ssize_t n = read(report[0], pids, sizeof pids);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(program, &status, 0), program);
  ASSERT_EQ(n, static_cast<ssize_t>(sizeof pids));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the server did not start";
  // Gone, or a zombie waiting for the reaper it was handed to.
  auto ended = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // A stat file that cannot be read means the process is gone and already reaped.
    if (!std::getline(stat, line)) return true;
    // The program name stands in parentheses and may itself contain spaces or a parenthesis, so
    // the last one is searched for. In "123 (Xvfb) Z" it is at index 9 and the state letter at 11.
    const std::size_t close_paren = line.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < line.size() && line[close_paren + 2] == 'Z';
  };
  for (const pid_t pid : pids) {
    // This guard also protects the kill below: a pid of -1 would signal every process the user may
    // signal, and 0 the test's own process group.
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_until([&] { return ended(pid); }, 20s)) << pid;
    if (!ended(pid)) kill(pid, SIGKILL);
  }
}

TEST_F(WindowCapture, CompatibilityPathStartsForAWindowBehindWithoutAPicture) {
  auto game = TestWindow::open({.title = "Behind Game", .x = 10, .y = 10});
  auto front = TestWindow::open({.title = "Front", .x = 900, .y = 500});
  ASSERT_TRUE(game && front && front->command("activate"));
  ASSERT_TRUE(wait_until([&] { return capture_windows::foreground_window() == front->id(); }));
  FailingBackend failing;
  auto state = new_state();
  // The start succeeds although there is nothing to read yet: on the compatibility path a window
  // in the background is no error, only a capture without a frame.
  capture::CaptureStart start = capture_windows::capture_window("Behind Game", state, failing.backend());
  ASSERT_TRUE(start.ok()) << start.error().text();
  EXPECT_EQ((*start)->kind(), RunningCapture::Kind::Gdi);
  EXPECT_FALSE(capture::latest_frame(*state));
  // The loop ends by itself when the window closes, and lets go of the flag.
  game->close();
  EXPECT_TRUE(wait_until([&] { return (*start)->finished(); }));
  // Checked without waiting, so the flag has to be cleared before finished() reports true.
  EXPECT_FALSE(state->gdi_capture.load());
}

TEST_F(WindowCapture, FailureTexts) {
  auto state = new_state();
  // No such window.
  EXPECT_EQ(capture_windows::capture_window("No Such Game", state).error().text(),
            capture_windows::texts::fill(capture_windows::texts::kWindowNotOpen, {"No Such Game"}));
  // This title has its own text for a missing window instead of the general one filled with the
  // title.
  EXPECT_EQ(capture_windows::capture_window("rovend-ng:tesmir", state).error().text(),
            std::string(capture_windows::texts::kGameNotStarted));
  // The last case holds a tab and an ideographic space, so trimming ASCII spaces alone would not
  // make it blank.
  for (const char* blank : {"", "   ", "\t\u3000"})
    EXPECT_EQ(capture_windows::capture_window(blank, state).error().text(), "No window chosen: pick a source first.")
        << "a blank title finds no window";

  // The remote-play client's window gets one main-path attempt; the window is gone before the compatibility path,
  // and the window system would not hand over its picture.
  auto client = TestWindow::open({.title = "rovend-ng:tesmir"});
  ASSERT_TRUE(client);
  FailingBackend failing;
  failing.no_item = true;
  failing.on_attempt = [&] {
    const std::uint32_t id = client->id();
    client->close();
    // The window does not vanish from the server the moment close() is called. Without this wait
    // the compatibility path could still find it and start.
    wait_until([&] { return !capture_windows::is_window(id); });
  };
  capture::CaptureStart r = capture_windows::capture_window("rovend-ng:tesmir", state, failing.backend());
  EXPECT_FALSE(r.ok());
  // One attempt only, where an ordinary title gets two.
  EXPECT_EQ(failing.window_attempts, 1);
  EXPECT_EQ(r.error().text(), capture_windows::texts::fill(capture_windows::texts::kNoItem, {"rovend-ng:tesmir", "no picture here"}) +
                         "; GDI compatibility capture also failed: GDI fallback: the target is gone");

  // A plain failure keeps the last attempt's text.
  auto game = TestWindow::open({.title = "Vanishing Game"});
  ASSERT_TRUE(game);
  FailingBackend plain;
  plain.on_attempt = [&] {
    // The counter is raised before the hook runs, so the window stays open through the first
    // attempt and closes during the second. The compatibility path then finds its target gone.
    if (plain.window_attempts < 2) return;
    const std::uint32_t id = game->id();
    game->close();
    wait_until([&] { return !capture_windows::is_window(id); });
  };
  r = capture_windows::capture_window("Vanishing Game", state, plain.backend());
  EXPECT_EQ(plain.window_attempts, 2);
  EXPECT_EQ(r.error().text(), "Capture failed: no picture here; GDI compatibility capture also failed: GDI fallback: the "
                     "target is gone");
}

TEST_F(WindowCapture, MonitorCaptureMainAndCompatibilityPaths) {
  // Two monitors of 960 x 1080 side by side on the 1920-wide screen. RIGHT begins at x = 960, so a
  // capture that ignored the offset would show the wrong half.
  x11_test::ScopedMonitors set({{"LEFT", "960/254x1080/286+0+0"}, {"RIGHT", "960/254x1080/286+960+0"}});
  ASSERT_TRUE(set.ok());
  auto game = TestWindow::open({.title = "Right Game", .w = 200, .h = 100, .x = 1000, .y = 40, .seed = 31});
  ASSERT_TRUE(game && game->command("activate"));
  ASSERT_TRUE(wait_until([&] { return capture_windows::foreground_window() == game->id(); }));
  auto rect = capture_windows::client_rect_on_screen(game->id());
  ASSERT_TRUE(rect);
  // The rectangle is in screen coordinates while the frame begins at the monitor's left edge: a
  // client area at x = 1000 is at column 40 of the picture.
  const std::uint32_t gx = static_cast<std::uint32_t>(rect->x - 960), gy = static_cast<std::uint32_t>(rect->y);

  auto state = new_state();
  capture::CaptureStart start = capture_windows::capture_monitor("\\\\.\\DISPLAY2", state);
  ASSERT_TRUE(start.ok()) << start.error().text();
  EXPECT_EQ((*start)->kind(), RunningCapture::Kind::Graphics);
  EXPECT_EQ((*start)->window(), 0u);
  // The lambda refers to the variable state and not to its present object. The later assignment of
  // compat_state therefore makes the same check look at the second capture.
  auto shows = [&](std::uint32_t seed) {
    capture::FramePtr f = capture::latest_frame(*state);
    return f && f->w == 960 && f->h == 1080 && mismatches(f->pixels, 960, gx, gy, 200, 100, seed) == 0;
  };
  EXPECT_TRUE(wait_until([&] { return shows(31); }));
  ASSERT_TRUE(game->command("seed 32"));
  EXPECT_TRUE(wait_until([&] { return shows(32); }));
  (*start)->stop();

  FailingBackend failing;
  auto compat_state = new_state();
  start = capture_windows::capture_monitor("\\\\.\\DISPLAY2", compat_state, failing.backend());
  ASSERT_TRUE(start.ok()) << start.error().text();
  EXPECT_EQ(failing.monitor_attempts, 2);
  EXPECT_EQ((*start)->kind(), RunningCapture::Kind::Gdi);
  state = compat_state;
  EXPECT_TRUE(shows(32)) << "the first copy is stored at once";
  EXPECT_TRUE(compat_state->full.get()) << "and as the full picture";
  (*start)->stop();
  EXPECT_FALSE(compat_state->gdi_capture.load());

  // The monitor is looked up before any backend is called, so the attempt counter stays at 2 from
  // the capture before.
  const capture::CaptureStart missing = capture_windows::capture_monitor("\\\\.\\DISPLAY9", new_state(), failing.backend());
  EXPECT_EQ(missing.error().text(), "Screen \"\\\\.\\DISPLAY9\" not found (unplugged?). Pick another source.");
  EXPECT_EQ(failing.monitor_attempts, 2) << "no start is tried for an unknown monitor";
}

TEST_F(WindowCapture, GrabOnceAnswersWithinItsTime) {
  auto game = TestWindow::open({.title = "Quick Game", .w = 160, .h = 90, .seed = 41});
  ASSERT_TRUE(game);
  auto t0 = std::chrono::steady_clock::now();
  capture::GrabResult r = capture::grab_once("Quick Game");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s) << "answers within its 5 s";
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ((*r)->w, 160u);

  ASSERT_TRUE(game->command("minimize"));
  // A minimised window has no client rectangle. Waiting for that makes sure the grab below starts
  // with no picture to be had.
  ASSERT_TRUE(wait_until([&] { return !capture_windows::client_rect_on_screen(game->id()); }));
  t0 = std::chrono::steady_clock::now();
  r = capture::grab_once("Quick Game", 300ms);
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r.ok());
  // The text names 5 s whatever limit was passed, here 300 ms.
  EXPECT_EQ(r.error().text(), "no frame within 5 s (is the window minimised?)");
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 4000ms) << "gives up after the time it was given, not the default 5 s";

  // The "screen:" prefix selects a monitor by its id instead of a window by its title.
  r = capture::grab_once("screen:\\\\.\\DISPLAY1");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ((*r)->w, 1920u);
  EXPECT_EQ(capture::grab_once("screen:nope").error().text(), "Screen \"nope\" not found (unplugged?). Pick another source.");
}

TEST_F(WindowCapture, LookupsAndScreenCopies) {
  // The sizes 50 and 51 stand on either side of the limit: a client area has to be larger than 50
  // pixels to count.
  auto small = TestWindow::open({.title = "Small", .w = 50, .h = 50, .x = 0, .y = 0});
  auto just = TestWindow::open({.title = "Just Big Enough", .w = 51, .h = 51, .x = 600, .y = 300, .seed = 51});
  auto tool = TestWindow::open({.title = "Helper Palette", .type = "utility"});
  ASSERT_TRUE(small && just && tool);
  // Waited for: once, on a loaded machine, the new window read as on screen right after it opened (cause not found);
  // a 50 x 50 window that counted would never read as none.
  std::optional<capture::ScreenRect> seen;
  // The lambda stores each answer in seen, so after a timeout the message can print the last
  // rectangle. It is evaluated only on failure, when seen holds a value.
  EXPECT_TRUE(wait_until([&] { return !(seen = capture_windows::client_rect_on_screen(small->id())); }))
      << "50 x 50 is not enough; read as " << seen->x << "," << seen->y << " " << seen->w << " x " << seen->h;
  auto r = capture_windows::client_rect_on_screen(just->id());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->w, 51);
  EXPECT_FALSE(capture_windows::client_rect_on_screen(0));
  EXPECT_EQ(capture_windows::find_window("Just Big Enough"), just->id());
  // Spaces and tabs around the title are ignored, and the next line shows that a part of the title
  // is enough.
  EXPECT_EQ(capture_windows::find_window(" Just Big Enough\t"), just->id());
  EXPECT_EQ(capture_windows::find_window("Big Enough"), just->id());
  EXPECT_FALSE(capture_windows::find_window("Helper Palette")) << "tool windows are never matched";
  EXPECT_FALSE(capture_windows::find_window(""));
  EXPECT_EQ(capture_windows::window_process_id(just->id()), static_cast<std::uint32_t>(just->pid()));
  EXPECT_FALSE(capture_windows::process_is_elevated(0));
  // Elevated means running as root here, so the expected answer depends on who runs the tests.
  EXPECT_EQ(capture_windows::process_is_elevated(static_cast<std::uint32_t>(getpid())), geteuid() == 0);

  // A copy of the window's client area from the screen, and one reaching past the screen's corner.
  ASSERT_TRUE(just->command("activate"));
  ASSERT_TRUE(wait_until([&] { return capture_windows::foreground_window() == just->id(); }));
  auto pic = capture_windows::grab_screen_rect(r->x, r->y, r->w, r->h);
  ASSERT_TRUE(pic);
  EXPECT_EQ(mismatches(*pic, 51, 0, 0, 51, 51, 51), 0u);
  // The square runs to 1930 x 1090 on a 1920 x 1080 screen, so only its first 10 columns and 10
  // rows are on the screen. The full 20 x 20 picture is still returned.
  auto corner = capture_windows::grab_screen_rect(1910, 1070, 20, 20);
  ASSERT_TRUE(corner);
  ASSERT_EQ(corner->size(), 20u * 20 * 4);
  // Pixel (15, 15) of the copy is screen point (1925, 1085), past both edges. Such pixels are
  // opaque black.
  const std::uint8_t* outside = &(*corner)[(15 * 20 + 15) * 4];
  EXPECT_EQ(outside[0] + outside[1] + outside[2], 0);
  EXPECT_EQ(outside[3], 255);
  // Zero, negative and very large sizes give no picture at all instead of an empty or shortened
  // one.
  for (auto [w, h] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {10, -1}, {40000, 10}})
    EXPECT_FALSE(capture_windows::grab_screen_rect(0, 0, w, h)) << w << " x " << h;

  // The game rectangle follows the window only while it is in front.
  auto state = new_state();
  state->overlay_window.store(just->id());
  EXPECT_EQ(capture::game_rect_on_screen(*state), r);
  ASSERT_TRUE(small->command("activate"));
  ASSERT_TRUE(wait_until([&] { return !capture::game_rect_on_screen(*state); }));
  capture_windows::X11ScreenGrabber grabber;
  EXPECT_FALSE(grabber.game_rect_on_screen(*state));
  auto copy = grabber.grab_screen_rect(*r);  // the frame saver's screen copy: what is on the screen there now
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->w, 51u);
  EXPECT_EQ(copy->rgba.size(), 51u * 51 * 4);
}

TEST_F(WindowCapture, VirtualCameraShowsTheGameWindowWhileInFront) {
  // The solid colour 0xC8285A is red 200, green 40, blue 90, so one expected luma value holds for
  // the whole client area.
  auto game = TestWindow::open({.title = "Camera Game", .w = 320, .h = 180, .x = 300, .y = 300, .solid = 0xC8285A});
  ASSERT_TRUE(game && game->command("activate"));
  ASSERT_TRUE(wait_until([&] { return capture_windows::foreground_window() == game->id(); }));
  auto settings = std::make_shared<capture::SharedSettings>();
  settings->update([](config::Config& c) { c.virtual_camera = true; });
  auto state = new_state();
  // No capture is started in this test. The camera finds the game through this window id alone and
  // has no stored frame to fall back on.
  state->overlay_window.store(game->id());
  const std::string name = "/qv-vcam-x11-" + std::to_string(getpid());
  vcam::VirtualCamera cam(settings, state, capture_windows::make_screen_grabber(), name);
  cam.cycle();
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  void* m = mmap(nullptr, 9331392, PROT_READ, MAP_SHARED, fd, 0);
  // The mapping stays valid after the descriptor is closed, and munmap further down ends it.
  close(fd);
  ASSERT_NE(m, MAP_FAILED);
  const auto* base = static_cast<const std::uint8_t*>(m);
  std::uint32_t read_index = 0;
  std::memcpy(&read_index, base + 4, 4);
  EXPECT_EQ(read_index, 1u);
  // 320 x 180 fills the frame; its colour (200, 40, 90) in BT.709 limited range.
  const std::uint8_t* luma = base + 3110528 + 32;
  // 16 + 0.1826 * 200 + 0.6142 * 40 + 0.0620 * 90 = 82.67, which rounds to 83.
  EXPECT_EQ(luma[540 * 1920 + 960], 83);
  // The first pixel would be 16 if there were black bars. 320 x 180 scales by exactly 6 to 1920 x
  // 1080, so the picture reaches the corner.
  EXPECT_EQ(luma[0], 83);

  auto other = TestWindow::open({.title = "Not The Game", .x = 1200, .y = 700});
  ASSERT_TRUE(other && other->command("activate"));
  ASSERT_TRUE(wait_until([&] { return capture_windows::foreground_window() == other->id(); }));
  cam.cycle();
  std::memcpy(&read_index, base + 4, 4);
  EXPECT_EQ(read_index, 1u) << "no game in front and no captured frame: nothing new";
  munmap(m, 9331392);
  settings->update([](config::Config& c) { c.virtual_camera = false; });
  // Switching the setting off has no effect by itself; this cycle closes the camera and removes
  // its shared-memory name.
  cam.cycle();
}

TEST_F(WindowCapture, MonitorListHasDisplayIds) {
  // The first monitor's name is two spaces, to show that a blank name is listed as an empty one.
  x11_test::ScopedMonitors set({{"  ", "960/254x540/143+0+0"}, {"SIDE", "960/254x1080/286+960+0"}});
  ASSERT_TRUE(set.ok());
  const auto monitors = capture_windows::list_monitors();
  // The two monitors set above come first and keep their order; a third entry, 1920 pixels wide,
  // follows them.
  ASSERT_EQ(monitors.size(), 3u);
  EXPECT_EQ(monitors[0], (capture_windows::MonitorEntry{"\\\\.\\DISPLAY1", 1, "", 960, 540}));
  EXPECT_EQ(monitors[1], (capture_windows::MonitorEntry{"\\\\.\\DISPLAY2", 2, "SIDE", 960, 1080}));
  EXPECT_EQ(monitors[2].id, "\\\\.\\DISPLAY3");
  EXPECT_EQ(monitors[2].w, 1920u);
  EXPECT_EQ(capture_windows::find_monitor("\\\\.\\DISPLAY2"), (capture::ScreenRect{960, 0, 960, 1080}));
  // Ids are matched as text: "02" is not taken for 2.
  EXPECT_FALSE(capture_windows::find_monitor("\\\\.\\DISPLAY02"));
  EXPECT_FALSE(capture_windows::hdr_white_factor("\\\\.\\DISPLAY1"));
}

}  // namespace
