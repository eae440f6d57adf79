// Test support: a private X server (Xvfb with Composite and RandR) with a window manager, and test windows opened by
// the helper program. Every wait here is bounded.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "base/result.h"

namespace x11_test {

// How long a test waits for something that does come (a window, a picture, a focus change): it only bounds a
// failure, so it is long enough for a loaded machine that runs the X server and the program late.
inline constexpr std::chrono::milliseconds kComesWithin{30000};

// Waits until pred() holds, checking every 5 ms; false when the time runs out.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kComesWithin);

// Asks window `w` to close as a window manager does (WM_PROTOCOLS / WM_DELETE_WINDOW) and flushes the connection.
void send_close_request(xcb_connection_t* c, std::uint32_t w);

// A child process started with an argument vector (no shell), ended by its id.
class Child {
 public:
  Child() = default;
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  ~Child();
  // Starts argv[0] (looked up in PATH) with DISPLAY set to `display` (unchanged when empty). With pipes, the child's
  // standard input and output are connected to in_fd()/out_fd(). With `die_with_parent` the child is sent SIGTERM when
  // the calling thread ends, however it ends (a sanitizer's abort runs no destructor), so it never outlives the test
  // program holding the test runner's output; start such children from the main thread. The reason when it can't be
  // started.
  static base::Result<Child> spawn(const std::vector<std::string>& argv, const std::string& display, bool pipes,
                                   int keep_fd = -1, int keep_as = -1, bool die_with_parent = false);
  pid_t pid() const { return pid_; }
  int in_fd() const { return in_; }
  int out_fd() const { return out_; }
  // Sends SIGTERM, waits up to 2 s, then SIGKILL. Returns the exit status as waitpid gives it.
  int stop();
  // Waits up to `timeout` for the child to end by itself; none if it is still running.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

class XServer {
 public:
  struct Options {
    bool composite = true;
    bool window_manager = true;
    bool compositing_manager = false;  // xcompmgr, for windows with transparency
    int width = 1920;
    int height = 1080;
  };
  // Starts Xvfb on a free display number (-displayfd) and, when asked, openbox and xcompmgr; none with the reason on
  // failure. They end with the thread that starts them (see Child::spawn).
  static base::Result<std::unique_ptr<XServer>> start(const Options& options);
  ~XServer();
  const std::string& display() const { return display_; }
  pid_t server_pid() const { return xvfb_.pid(); }
  pid_t window_manager_pid() const { return wm_.pid(); }
  // Runs a program on this display and waits for it (at most 5 s); true when it exits with 0.
  bool run(const std::vector<std::string>& argv);
  // Starts xcompmgr on this display and waits until it owns the compositing manager's selection, or ends it and
  // waits until the selection has no owner; false when that did not come.
  bool start_compositing_manager();
  bool stop_compositing_manager();

 private:
  XServer() = default;
  std::string display_;
  Child xvfb_;
  Child wm_;
  Child cm_;
};

// The server of the whole test program, started on first use (which also points DISPLAY at it) and stopped when the
// program's tests end; null when it can't start (the reason is reported as a test failure). Call it before the test
// starts threads of its own.
XServer* server();
// Installs the environment that stops the server at the end (call from a static initialiser of the test program).
void install_environment(XServer::Options options = {});

// RandR monitors set with `xrandr --setmonitor` for one test, deleted again at its end. Each entry is a name and a
// geometry such as "960/254x1080/286+0+0".
class ScopedMonitors {
 public:
  explicit ScopedMonitors(std::vector<std::pair<std::string, std::string>> monitors);
  ~ScopedMonitors();
  bool ok() const { return ok_; }

 private:
  std::vector<std::pair<std::string, std::string>> monitors_;
  bool ok_ = true;
};

// A test that needs the X server: starts it (once per program) before the test body.
class XTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(server(), nullptr); }
};

// A window of the helper program.
class TestWindow {
 public:
  struct Options {
    std::string title = "qv test window";
    int w = 320;
    int h = 240;
    int x = 0;
    int y = 0;
    std::uint32_t seed = 1;
    std::optional<std::uint32_t> solid;  // 0xRRGGBB
    std::string type;                    // "utility" for a tool window
    std::string child_title;             // a titled child window inside it
    bool unmapped = false;
    bool animate = false;
  };
  // Opens the window on DISPLAY and waits (at most 5 s) until it is shown and painted.
  static std::unique_ptr<TestWindow> open(const Options& o);
  ~TestWindow();
  std::uint32_t id() const { return id_; }
  pid_t pid() const { return child_.pid(); }
  // Sends a command and waits (at most 5 s) for its "ok"; false when none came.
  bool command(const std::string& line);
  // The button presses the window received so far and where (window coordinates) the last one was; none when the
  // helper did not answer.
  struct Presses {
    int count = 0;
    int x = -1;
    int y = -1;
  };
  std::optional<Presses> presses();
  // Closes the window (the helper ends) and waits for it.
  void close();

 private:
  TestWindow() = default;
  Child child_;
  std::uint32_t id_ = 0;
  std::string buffered_;
  bool read_line(std::string* line, std::chrono::milliseconds timeout);
};

}  // namespace x11_test
