// The client program's `stream` command when the stream fails: the real program on a private X server (Mesa's CPU
// drivers) against an address that does not resolve and a console address that refuses. The failure is said on
// standard error, Enter or Escape pressed on the window (real key events through the X server) end the program, and
// with --exit-app-on-stream-exit it ends by itself; the exit code is 1 each time.
#include <gtest/gtest.h>

// Before Xlib, whose macros (Status, …) would rename its names.
#include "support/program_environment.h"
#include "xserver.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program's shown top-level window (its class "rovend"), or 0.
Window find_window(Display* d) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XClassHint hint{};
    XWindowAttributes attributes{};
    if (XGetClassHint(d, children[i], &hint) && hint.res_name && std::string(hint.res_name) == "rovend" &&
        XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.width > 1)
      found = children[i];
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (children) XFree(children);
  return found;
}

// Gives `window` the keyboard focus and presses and releases the key, as a user at the keyboard does.
void press_key(Display* d, Window window, KeySym key) {
  XSetInputFocus(d, window, RevertToParent, CurrentTime);
  XSync(d, False);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, 0);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, 0);
  XSync(d, False);
}

TEST(StreamFailure, SaidOnStandardErrorAndEndedByTheKeysTheScreenNames) {
  x11_test::XServer::Options options;
  options.window_manager = false;
  options.composite = false;
  options.width = 1024;
  options.height = 640;
  auto server = x11_test::XServer::start(options);
  ASSERT_TRUE(server) << server.error().text();
  Display* display = XOpenDisplay(server.value()->display().c_str());
  ASSERT_NE(display, nullptr);
  std::mt19937 rng(std::random_device{}());
  const std::string refusing = "127.65." + std::to_string(rng() % 250 + 1) + "." + std::to_string(rng() % 250 + 1);
  const std::string morning = "MDEyMzQ1Njc4OWFiY2RlZg==";  // 16 bytes
  struct Case {
    const char* name;
    std::string host;
    bool exit_flag;
    KeySym key;  // pressed once the failure is said (none with the exit flag)
    std::string said;
    // Qt's platform left to the program, with WAYLAND_DISPLAY naming a compositor that is gone beside the X display
    bool dead_wayland = false;
  } cases[] = {
      {"address that does not resolve, Enter", "nosuch.invalid", false, XK_Return,
       "rovend: the stream did not start: The console's address 'nosuch.invalid' could not be found\n"},
      // (the escape sequence in the address is written out, never sent to the terminal)
      {"address with control characters that does not resolve, --exit-app-on-stream-exit, dead Wayland display",
       "nosuch\x1b[2J.invalid", true, NoSymbol, "The console's address 'nosuch\\x1b[2J.invalid' could not be found",
       true},
      // (it never connected: no stream began, so none "ended")
      {"console that refuses, Escape", refusing, false, XK_Escape, "rovend: the stream did not start: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-failure-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path root = tmpl;
    client_test::window_program_environment(root);
    std::vector<std::string> argv{QV_ROVEND_PROGRAM, "--registkey", "abc", "--morning", morning};
    if (c.exit_flag) argv.emplace_back("--exit-app-on-stream-exit");
    argv.insert(argv.end(), {"stream", c.host});
    const std::filesystem::path err_path = root / "stderr.txt";
    const int err_fd = open(err_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err_fd, 0);
    if (c.dead_wayland) {
      unsetenv("QT_QPA_PLATFORM");
      setenv("WAYLAND_DISPLAY", "wayland-nosuch", 1);
    }
    auto program = x11_test::Child::spawn(argv, server.value()->display(), false, err_fd, 2, true);
    close(err_fd);
    ASSERT_TRUE(program) << program.error().text();
    // A refusing console is tried again for a while before the session gives up.
    const bool said = x11_test::wait_until(
        [&] { return read_text(err_path).find(c.said) != std::string::npos; }, 120s);
    ASSERT_TRUE(said) << read_text(err_path);
    std::optional<int> status;
    if (c.exit_flag) {
      status = program.value().wait_exit(60s);
    } else {
      Window window = 0;
      ASSERT_TRUE(x11_test::wait_until([&] { return (window = find_window(display)) != 0; }, 60s));
      EXPECT_FALSE(program.value().wait_exit(0ms).has_value()) << "the failure stays up until a key or the close";
      press_key(display, window, c.key);
      status = program.value().wait_exit(60s);
    }
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string said_all = read_text(err_path);
    EXPECT_EQ(said_all.find('\x1b'), std::string::npos) << said_all;
    if (c.dead_wayland) {
      // the window went to X without Qt trying the compositor first (which prints its plugin warning)
      EXPECT_EQ(said_all.find("qt.qpa"), std::string::npos) << said_all;
      // and a command without a window reaches for no display at all
      const int list_err = open(err_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(list_err, 0);
      auto list = x11_test::Child::spawn({QV_ROVEND_PROGRAM, "list"}, server.value()->display(), false, list_err, 2,
                                         true);
      close(list_err);
      ASSERT_TRUE(list) << list.error().text();
      const std::optional<int> listed = list.value().wait_exit(60s);
      ASSERT_TRUE(listed.has_value() && WIFEXITED(*listed));
      EXPECT_EQ(WEXITSTATUS(*listed), 0);
      EXPECT_EQ(read_text(err_path), "");
      unsetenv("WAYLAND_DISPLAY");
      setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  XCloseDisplay(display);
}

}  // namespace
