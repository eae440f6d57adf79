/*
 * Runs a private Xvfb with its helpers as child processes and drives test windows through a line
 * protocol on pipes. Child owns one process and its pipe ends, and the other classes build on it:
 * XServer holds the display, window manager and compositing manager, and TestWindow holds one
 * helper program. server() starts the shared XServer on first use and sets DISPLAY, which
 * TestWindow::open relies on for its helper. Being started is not taken as being ready: the code
 * waits for a display number, a managed probe window, a selection owner or a "ready" line.
 */
#include "xserver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/eventually.h"

extern char** environ;

namespace x11_test {

using namespace std::chrono_literals;

// This is only a request: the window stays until its own program acts on the message.
void send_close_request(xcb_connection_t* c, std::uint32_t w) {
  auto atom = [&](const char* n) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(n)), n), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  };
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = atom("WM_PROTOCOLS");
  ev.data.data32[0] = atom("WM_DELETE_WINDOW");
  ev.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events that client selected.
  xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  return test_support::eventually(pred, timeout, 5ms);
}

// The source is left with -1 in all three fields, so its destructor neither signals the process
// nor closes the pipes that now belong to this object.
Child::Child(Child&& o) noexcept : pid_(o.pid_), in_(o.in_), out_(o.out_) { o.pid_ = o.in_ = o.out_ = -1; }
Child& Child::operator=(Child&& o) noexcept {
  // The process held so far is ended before the new one is taken over. Without the self check, an
  // assignment to itself would stop the child it should keep.
  if (this != &o) {
    stop();
    pid_ = o.pid_;
    in_ = o.in_;
    out_ = o.out_;
    o.pid_ = o.in_ = o.out_ = -1;
  }
  return *this;
}
Child::~Child() { stop(); }

namespace {

// argv0 looked up in PATH as execvp would; argv0 itself when it holds a slash or is not found.
std::string find_program(const std::string& argv0) {
  if (argv0.find('/') != std::string::npos) return argv0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    // An empty PATH entry means the current directory. For "/a::/b" the second round has start and
    // end both 3 and tries "."; the `<=` in the loop lets a trailing colon count the same way.
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + argv0;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return argv0;
}

// fork and exec with the parent-death signal set in the child (posix_spawn has no attribute for it). Only
// async-signal-safe calls run between fork and exec; an exec failure comes back through a close-on-exec pipe.
int spawn_bound(pid_t* pid, const std::string& program, char* const* argv, char* const* envp, int in_fd, int out_fd,
                int keep_fd, int keep_as) {
  int report[2];
  // A successful exec closes the child's write end, so the parent reads end of file; a failure
  // sends the errno value instead. This is how the parent tells the two apart.
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  // Taken before the fork, so the child can compare it with getppid(). If the parent ended before
  // prctl took effect, no signal would ever come, and the changed parent id is the only sign.
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    const int e = errno;
    close(report[0]);
    close(report[1]);
    return e;
  }
  if (child == 0) {
    int e = 0;
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) e = ESRCH;  // the parent already went
    if (e == 0 && in_fd >= 0 && dup2(in_fd, 0) < 0) e = errno;
    if (e == 0 && out_fd >= 0 && dup2(out_fd, 1) < 0) e = errno;
    if (e == 0 && keep_fd >= 0) {
      // dup2 clears close-on-exec on the new descriptor, but does nothing when both numbers are
      // equal. The flag must then be cleared by hand, or exec would close the descriptor.
      if ((keep_fd == keep_as ? fcntl(keep_fd, F_SETFD, 0) : dup2(keep_fd, keep_as)) < 0) e = errno;
    }
    if (e == 0) {
      execve(program.c_str(), argv, envp);
      e = errno;
    }
    [[maybe_unused]] const ssize_t n = write(report[1], &e, sizeof e);
    // _exit skips the exit handlers and the flushing of stdio buffers, both copied from the parent
    // by fork.
    _exit(127);
  }
  // The parent's own copy must go before the read, or a successful exec would never show as end of
  // file.
  close(report[1]);
  int e = 0;
  ssize_t n;
  do {
    n = read(report[0], &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  // A whole int means the program never ran. The child is reaped here because the caller gets no
  // pid to wait for.
  if (n == static_cast<ssize_t>(sizeof e)) {
    waitpid(child, nullptr, 0);
    return e;
  }
  *pid = child;
  return 0;
}

}  // namespace

// Builds the argument and environment arrays before starting anything, then takes one of two
// routes that both return 0 or an errno value. `argv` must hold at least the program's name.
base::Result<Child> Child::spawn(const std::vector<std::string>& argv, const std::string& display, bool pipes,
                                 int keep_fd, int keep_as, bool die_with_parent) {
  std::vector<std::string> env_store;
  // The inherited DISPLAY is left out when a new one is given, so the child doesn't get two
  // entries for the name.
  for (char** e = environ; *e; ++e)
    if (display.empty() || std::strncmp(*e, "DISPLAY=", 8) != 0) env_store.emplace_back(*e);
  if (!display.empty()) env_store.push_back("DISPLAY=" + display);
  std::vector<char*> envp;
  // The pointers lead into env_store's strings, so it must be complete by now: a later push_back
  // could move them.
  for (auto& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& s : args) cargv.push_back(s.data());
  cargv.push_back(nullptr);

  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (pipes) {
    // Close-on-exec keeps the parent's ends out of this child and of others started later. The
    // copies made by dup2 as descriptors 0 and 1 don't carry the flag, so they survive the exec.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
      return base::Error("pipe failed");
    }
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  }
  if (keep_fd >= 0) posix_spawn_file_actions_adddup2(&fa, keep_fd, keep_as);
  pid_t pid = -1;
  const int rc = die_with_parent ? spawn_bound(&pid, find_program(argv[0]), cargv.data(), envp.data(),
                                               pipes ? in_pipe[0] : -1, pipes ? out_pipe[1] : -1, keep_fd, keep_as)
                                 : posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The child has its own copies. If the parent kept the write end of the output pipe, reading
  // out_fd() would not reach end of file when the child ends.
  if (pipes) {
    close(in_pipe[0]);
    close(out_pipe[1]);
  }
  if (rc != 0) {
    if (pipes) {
      close(in_pipe[1]);
      close(out_pipe[0]);
    }
    return base::Error("can't start " + argv[0] + ": " + std::strerror(rc));
  }
  Child c;
  c.pid_ = pid;
  c.in_ = pipes ? in_pipe[1] : -1;
  c.out_ = pipes ? out_pipe[0] : -1;
  return c;
}

// Polls every 2 ms without blocking, and looks at least once even with a zero timeout. The result
// is the raw wait status, so an exit code of 1 comes back as 256. With no child to wait for it
// returns 0 at once.
std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return 0;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || r < 0) {
      // Once reaped, the process id may be given to another process. Forgetting it keeps stop()
      // from signalling that one.
      pid_ = -1;
      return status;
    }
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(2ms);
  }
}

// May be called repeatedly: later calls find no descriptors and no process, and return 0. The
// pipes close first, so a child that reads its standard input sees the end of it even before the
// signal.
int Child::stop() {
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  in_ = out_ = -1;
  if (pid_ <= 0) return 0;
  kill(pid_, SIGTERM);
  if (auto st = wait_exit(2000ms)) return *st;
  kill(pid_, SIGKILL);
  int status = 0;
  // This wait has no time limit of its own, but SIGKILL can't be caught or ignored.
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t atom = a ? a->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(a);
  return atom;
}

// Whether the window manager lists the window among its clients.
bool managed(xcb_connection_t* c, xcb_window_t root, xcb_atom_t list, xcb_window_t w) {
  // Reads up to 4096 window ids, since the length counts 32-bit units.
  xcb_get_property_reply_t* p =
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr);
  bool found = false;
  // An absent property is answered with format 0 and so counts as an empty list.
  if (p && p->format == 32) {
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(p));
    for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i) found = found || ids[i] == w;
  }
  std::free(p);
  return found;
}

// Waits until the window manager has taken a probe window under its care, so it is past its start-up and the
// tests' windows are shown at once.
// Whether a compositing manager redirects the screen's windows: it then owns the selection _NET_WM_CM_S0.
// Waits until the compositing manager's selection has an owner (or, with `owned` false, none).
bool cm_ready(const std::string& display, std::chrono::milliseconds timeout, bool owned = true) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  // The number in the name is the screen's, here the screen 0 that XServer::start gives Xvfb.
  const xcb_atom_t sel = intern(c, "_NET_WM_CM_S0");
  const bool ok = wait_until([&] {
    xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, sel), nullptr);
    const bool has = r && r->owner != XCB_NONE;
    std::free(r);
    return has == owned;
  }, timeout);
  xcb_disconnect(c);
  return ok;
}

// Connects, maps a small probe window and polls the client list until the window manager has added
// it. The timeout applies separately to connecting, to the probe's appearing and to its going
// away, so the whole call can take up to three times as long. A probe that stays listed doesn't
// change the result.
bool wm_ready(const std::string& display, std::chrono::milliseconds timeout) {
  xcb_connection_t* c = nullptr;
  const bool connected = wait_until([&] {
    // xcb_connect returns an object even when it fails, and that object must be released too, so
    // each try first drops the one before.
    if (c) xcb_disconnect(c);
    c = xcb_connect(display.c_str(), nullptr);
    return xcb_connection_has_error(c) == 0;
  }, timeout);
  if (!connected) {
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_atom_t list = intern(c, "_NET_CLIENT_LIST");
  const xcb_window_t probe = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, s->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, 0, nullptr);
  xcb_map_window(c, probe);
  xcb_flush(c);
  const bool ok = wait_until([&] { return managed(c, s->root, list, probe); }, timeout);
  xcb_destroy_window(c, probe);
  xcb_flush(c);
  // Gone from the list again, so no test sees it.
  wait_until([&] { return !managed(c, s->root, list, probe); }, timeout);
  xcb_disconnect(c);
  return ok;
}

}  // namespace

// Starts the programs in the order they depend on each other: Xvfb first, then the window manager
// on the display number it reported, then the compositing manager.
base::Result<std::unique_ptr<XServer>> XServer::start(const Options& o) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return base::Error("pipe failed");
  const std::string screen = std::to_string(o.width) + "x" + std::to_string(o.height) + "x24";
  // The 3 after -displayfd must match the descriptor number passed to Child::spawn below. Without
  // -noreset the server would reset itself whenever its last client disconnects.
  std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "+extension", "RANDR",
                                   "-nolisten", "tcp", "-noreset"};
  argv.push_back(o.composite ? "+extension" : "-extension");
  argv.push_back("Composite");
  // Owns each child as soon as it is started, so an early return below ends them through the
  // destructor.
  std::unique_ptr<XServer> s(new XServer());
  auto xvfb = Child::spawn(argv, "", false, fds[1], 3, true);
  // With this copy closed, an Xvfb that ends early shows as end of file in the loop below instead
  // of using up the 60 s.
  close(fds[1]);
  if (!xvfb) {
    close(fds[0]);
    return std::move(xvfb).error();
  }
  s->xvfb_ = std::move(*xvfb);
  // The server writes its display number once it accepts connections; on a loaded machine that starts many servers
  // at once this can take long.
  std::string number;
  const auto end = std::chrono::steady_clock::now() + 60s;
  // The newline marks the number as complete, as it may arrive in pieces. Polling in steps of 100
  // ms brings the loop back to check the deadline.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    // Tells a server that ended, and has a status to report, from one that still runs but stayed
    // silent.
    const auto status = s->xvfb_.wait_exit(2000ms);
    if (!status) return base::Error("Xvfb did not start: no display number after 60 s");
    return base::Error("Xvfb did not start: it ended with status " + std::to_string(*status));
  }
  // "7\n" becomes the display name ":7".
  s->display_ = ":" + number.substr(0, number.find('\n'));
  if (o.window_manager) {
    auto wm = Child::spawn({"openbox", "--sm-disable", "--config-file", QV_OPENBOX_RC}, s->display_, false, -1, -1,
                           true);
    if (!wm) return std::move(wm).error();
    s->wm_ = std::move(*wm);
    // Generous waits: the test programs start many servers at once on a loaded machine.
    if (!wm_ready(s->display_, 60s)) return base::Error("openbox did not start");
  }
  if (o.compositing_manager && !s->start_compositing_manager()) return base::Error("xcompmgr did not start");
  return s;
}

bool XServer::start_compositing_manager() {
  auto cm = Child::spawn({"xcompmgr"}, display_, false, -1, -1, true);
  if (!cm) return false;
  cm_ = std::move(*cm);
  return cm_ready(display_, 30s);
}

// Waits for the selection to lose its owner, so a caller that goes on after true finds the screen
// without a compositing manager.
bool XServer::stop_compositing_manager() {
  cm_.stop();
  return cm_ready(display_, 30s, false);
}

// The clients end before the server, while their display still exists.
XServer::~XServer() {
  cm_.stop();
  wm_.stop();
  xvfb_.stop();
}

bool XServer::run(const std::vector<std::string>& argv) {
  auto c = Child::spawn(argv, display_, false);
  if (!c) return false;
  auto st = c->wait_exit(kComesWithin);
  // A program ended by a signal counts as failed. One still running at the time limit gives no
  // status, hence false, and is stopped when `c` goes out of scope.
  return st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0;
}

ScopedMonitors::ScopedMonitors(std::vector<std::pair<std::string, std::string>> monitors)
    : monitors_(std::move(monitors)) {
  // After the first failure ok_ stays false and the remaining monitors are not set.
  for (const auto& [name, geometry] : monitors_)
    ok_ = ok_ && server() && server()->run({"xrandr", "--setmonitor", name, geometry, "none"});
}

ScopedMonitors::~ScopedMonitors() {
  // Goes through all the names, also those that were never set after a failure, and ignores the
  // results.
  for (const auto& m : monitors_)
    if (server()) server()->run({"xrandr", "--delmonitor", m.first});
}

namespace {
std::unique_ptr<XServer> g_server;
// Read when server() starts the server, so options installed after that have no effect on the
// running one.
XServer::Options g_options;
// Makes a failed start final: later calls return null at once instead of going through the long
// waits again.
bool g_failed = false;

// Ends the server after the last test, while the program is still in normal running, rather than
// during the destruction of static objects.
class Environment : public ::testing::Environment {
 public:
  void TearDown() override { g_server.reset(); }
};
}  // namespace

XServer* server() {
  if (!g_server && !g_failed) {
    // A server that could not start is tried again: servers of other test programs come and go beside it, and one
    // that takes a display number another is just giving up can end at once.
    auto started = XServer::start(g_options);
    // Three starts at most, counting the one above.
    for (int attempt = 2; !started && attempt <= 3; ++attempt) {
      std::fprintf(stderr, "test X server: %s; attempt %d\n", started.error().text().c_str(), attempt);
      started = XServer::start(g_options);
    }
    if (!started) {
      g_failed = true;
      ADD_FAILURE() << "no test X server: " << started.error().text();
      return nullptr;
    }
    g_server = std::move(started).value();
    // Programs started later with an empty `display` inherit this. setenv is not safe beside
    // threads that read the environment, so the first call belongs before they start.
    setenv("DISPLAY", g_server->display().c_str(), 1);
  }
  return g_server.get();
}

void install_environment(XServer::Options options) {
  // Nothing is started here. The test framework takes ownership of the environment object and
  // deletes it.
  g_options = options;
  ::testing::AddGlobalTestEnvironment(new Environment());
}

// Turns the options into the helper's arguments, starts it with pipes and waits for its first
// line, "ready " and the window id in hexadecimal. On failure it reports a test failure and
// returns null; a helper already started is closed by the destructor of `w`.
std::unique_ptr<TestWindow> TestWindow::open(const Options& o) {
  if (!server()) return nullptr;
  std::vector<std::string> argv = {QV_X11_WINDOW_HELPER, "--title", o.title, "--size",
                                   std::to_string(o.w) + "x" + std::to_string(o.h), "--pos",
                                   std::to_string(o.x) + "," + std::to_string(o.y), "--seed",
                                   std::to_string(o.seed)};
  if (o.solid) {
    char hex[16];
    // Six digits with leading zeros: 0x12 is passed as "000012".
    std::snprintf(hex, sizeof hex, "%06x", *o.solid);
    argv.insert(argv.end(), {"--solid", hex});
  }
  if (!o.type.empty()) argv.insert(argv.end(), {"--type", o.type});
  if (!o.child_title.empty()) argv.insert(argv.end(), {"--child-title", o.child_title});
  if (o.unmapped) argv.push_back("--unmapped");
  if (o.animate) argv.push_back("--animate");
  auto c = Child::spawn(argv, "", true);
  if (!c) {
    ADD_FAILURE() << c.error().text();
    return nullptr;
  }
  std::unique_ptr<TestWindow> w(new TestWindow());
  w->child_ = std::move(*c);
  std::string line;
  if (!w->read_line(&line, kComesWithin) || line.rfind("ready ", 0) != 0) {
    ADD_FAILURE() << "the test window did not open: " << line;
    return nullptr;
  }
  // Skips the 6 characters of "ready ", so "ready 400001" gives the id 0x400001.
  w->id_ = static_cast<std::uint32_t>(std::strtoul(line.c_str() + 6, nullptr, 16));
  return w;
}

TestWindow::~TestWindow() { close(); }

// Returns one line without its newline and keeps what was read beyond it for the next call: from
// "ok\nre" it returns "ok" and leaves "re" in buffered_. `line` is set only on success.
bool TestWindow::read_line(std::string* line, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = buffered_.find('\n'); nl != std::string::npos) {
      *line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || child_.out_fd() < 0) return false;
    pollfd p{child_.out_fd(), POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the time left decides whether to
    // give up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[256];
    const ssize_t n = read(child_.out_fd(), buf, sizeof buf);
    // End of file: the helper has closed its output, so no further line can come.
    if (n <= 0) return false;
    buffered_.append(buf, static_cast<std::size_t>(n));
  }
}

// Each line sent is matched with the next line read, so replies belong to commands purely by their
// order.
bool TestWindow::command(const std::string& line) {
  const std::string l = line + "\n";
  if (child_.in_fd() < 0 || write(child_.in_fd(), l.data(), l.size()) != static_cast<ssize_t>(l.size()))
    return false;
  std::string answer;
  // The helper answers after two round trips to the X server; a busy machine can keep it from that for seconds.
  return read_line(&answer, 20000ms) && answer == "ok";
}

std::optional<TestWindow::Presses> TestWindow::presses() {
  const std::string l = "presses\n";
  if (child_.in_fd() < 0 || write(child_.in_fd(), l.data(), l.size()) != static_cast<ssize_t>(l.size()))
    return std::nullopt;
  std::string answer;
  Presses p;
  // The answer "ok 2 15 40" means two presses, the last at (15, 40). All three numbers must be
  // there; a bare "ok" counts as no answer.
  if (!read_line(&answer, 20000ms) || std::sscanf(answer.c_str(), "ok %d %d %d", &p.count, &p.x, &p.y) != 3)
    return std::nullopt;
  return p;
}

void TestWindow::close() {
  // The destructor calls this again after an explicit close, and then there is nothing left to do.
  if (child_.pid() <= 0) return;
  if (child_.in_fd() >= 0) {
    const char q[] = "quit\n";
    // The size less 1 leaves out the string's terminating zero byte.
    [[maybe_unused]] auto n = write(child_.in_fd(), q, sizeof q - 1);
  }
  // The helper gets 2 s to end by itself after "quit"; stop() then signals it.
  if (!child_.wait_exit(2000ms)) child_.stop();
  child_.stop();  // closes the pipes
}

}  // namespace x11_test
