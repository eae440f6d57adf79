// The client program's window and SIGTERM or SIGINT: the program ends as when its window is closed, within two
// seconds, with what the window saves on closing in its settings (the renderer's start-up mark, the geometry); a
// direct stream that is still trying a console that refuses is stopped and ends as well; a signal while the program
// still starts ends it the same way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_environment.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;

bool window_shown(const std::string& display, const std::string& title) {
  bool found = false;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      xcb_get_property_reply_t* p = xcb_get_property_reply(
          c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
      if (p && xcb_get_property_value_length(p) > 0)
        found = std::string(static_cast<const char*>(xcb_get_property_value(p)),
                            static_cast<size_t>(xcb_get_property_value_length(p))) == title;
      free(p);
    }
    free(tree);
  }
  xcb_disconnect(c);
  return found;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string newest_log(const std::filesystem::path& folder) {
  std::filesystem::path newest;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (newest.empty() || e.path().filename() > newest.filename()) newest = e.path();
  return newest.empty() ? std::string() : read_text(newest);
}

// The threads of a running process (0 once it has ended).
int thread_count(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return 0;
}

// The window ends within two seconds of a signal (its own deadline is 1.5 s, checked without a display by the
// window's lifecycle tests). A sanitizer build on a loaded machine tears Qt, Mesa and Vulkan down several times slower,
// so there the limit only tells an ended program from one that goes on running.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::chrono::seconds kExitLimit{8};
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::chrono::seconds kExitLimit{8};
#else
constexpr std::chrono::seconds kExitLimit{2};
#endif
#else
constexpr std::chrono::seconds kExitLimit{2};
#endif

TEST(WindowSignals, TermAndIntEndTheWindowAsClosingItDoes) {
  x11_test::XServer::Options options;
  options.window_manager = false;
  options.composite = false;
  options.width = 1024;
  options.height = 640;
  auto server = x11_test::XServer::start(options);
  ASSERT_TRUE(server) << server.error().text();
  std::mt19937 rng(std::random_device{}());
  const std::string refusing = "127.64." + std::to_string(rng() % 250 + 1) + "." + std::to_string(rng() % 250 + 1);
  const std::string morning = "MDEyMzQ1Njc4OWFiY2RlZg==";  // 16 bytes
  struct Case {
    const char* name;
    int signal_number;
    std::vector<std::string> args;
    std::string ready;  // a line of the session log to wait for besides the window
  } cases[] = {
      {"interface, SIGTERM", SIGTERM, {}, ""},
      {"interface, SIGINT", SIGINT, {}, ""},
      {"stream still trying, SIGTERM", SIGTERM, {"--registkey", "abc", "--morning", morning, "stream", refusing},
       "Session did not start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-signal-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path root = tmpl;
    client_test::window_program_environment(root);
    // The renderer at its cheapest (the smallest stream, the fast preset): a close waits for the pass being drawn,
    // and this test is about the signal, not about how fast lavapipe draws under a sanitizer.
    std::filesystem::create_directories(root / "config" / "Rovend");
    std::ofstream(root / "config" / "Rovend" / "Rovend.conf")
        << "[settings]\nresolution_local_ps4=360p\nplacebo_preset=fast\n";
    std::vector<std::string> argv{QV_ROVEND_PROGRAM};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const std::filesystem::path err_path = root / "stderr.txt";
    const int err_fd = open(err_path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err_fd, 0);
    auto program = x11_test::Child::spawn(argv, server.value()->display(), false, err_fd, 2, true);
    close(err_fd);
    ASSERT_TRUE(program) << program.error().text();
    const auto log_folder = root / "data" / "Rovend" / "Rovend" / "log";
    const bool by_title = c.args.empty();
    // The window up, its first pass drawn (the start-up mark cleared), and a stream's first try behind it: a retry,
    // or the stream's end when its first refusal came after the session's retry window (a start on a loaded machine
    // can take those 20 s), whose failure the window keeps up until it is closed. Either may come first.
    const auto conf_path = root / "config" / "Rovend" / "Rovend.conf";
    // (a stream that never connected did not start: no stream began, so none "ended")
    const std::string ended_line = "rovend: the stream did not start: ";
    bool retried = false;
    ASSERT_TRUE(x11_test::wait_until(
        [&] {
          if (!window_shown(server.value()->display(), "rovend-ng") ||
              read_text(conf_path).find("vulkan_startup_pending=false") == std::string::npos)
            return false;
          if (by_title) return true;
          retried = newest_log(log_folder).find(c.ready) != std::string::npos;
          return retried || read_text(err_path).find(ended_line) != std::string::npos;
        },
        90s))
        << newest_log(log_folder) << read_text(err_path);
    if (!by_title && !retried) {
      // ended before a retry: as a refused start ends, with its lines
      std::printf("%s: the stream ended before a retry\n", c.name);
      const std::string log = newest_log(log_folder);
      EXPECT_NE(log.find("Session request connect failed eventually."), std::string::npos) << log;
      EXPECT_NE(log.find("Session has quit"), std::string::npos) << log;
      const std::string said = read_text(err_path);
      EXPECT_NE(said.find(ended_line + "Connection Refused in Session Request"), std::string::npos) << said;
    }
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(program.value().pid(), c.signal_number), 0);
    const std::optional<int> status = program.value().wait_exit(kExitLimit + 5s);
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(status.has_value()) << "still running " << (kExitLimit + 5s).count() << " s after the signal";
    std::printf("%s: ended %.2f s after the signal\n", c.name, std::chrono::duration<double>(took).count());
    EXPECT_LT(took, kExitLimit);
    // A direct stream that never connected has not happened: it ends with 1, whether still trying when the signal
    // came or with its tries run out before it (a slow start on a loaded machine can take its 20 s). Either way the
    // program exits: it is not ended by the signal itself.
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), by_title ? 0 : 1);
    const std::string conf = read_text(conf_path);
    if (by_title) {
      EXPECT_NE(conf.find("vulkan_startup_pending=false"), std::string::npos) << conf;
      EXPECT_NE(conf.find("geometry=@Rect("), std::string::npos) << conf;
    } else {
      EXPECT_NE(newest_log(log_folder).find("Session has quit"), std::string::npos);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
}

// A signal that comes while the program is still starting (its libraries, the window's Vulkan device, the first pass)
// ends it as closing the window does: a normal exit with what closing saves (the start-up mark cleared), never by the
// signal's default action. Starts at delays spread over the first 1.5 s, four at a time.
TEST(WindowSignals, EarlySignalsEndTheProgramAsClosingDoes) {
  x11_test::XServer::Options options;
  options.window_manager = false;
  options.composite = false;
  auto server = x11_test::XServer::start(options);
  ASSERT_TRUE(server) << server.error().text();
  std::mt19937 rng(std::random_device{}());
  constexpr int kStarts = 16, kAtOnce = 4;
  for (int round = 0; round < kStarts / kAtOnce; ++round) {
    struct Start {
      std::filesystem::path root;
      std::chrono::milliseconds delay;
      x11_test::Child program;
      std::chrono::steady_clock::time_point spawned;
    };
    std::vector<Start> starts;
    for (int i = 0; i < kAtOnce; ++i) {
      const int n = round * kAtOnce + i;
      std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-early-XXXXXX").string();
      ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
      Start start;
      start.root = tmpl;
      // 0 to 1.5 s, each start's slot shifted by up to 80 ms
      start.delay = std::chrono::milliseconds(n * 1500 / (kStarts - 1) + static_cast<int>(rng() % 80));
      client_test::window_program_environment(start.root);
      auto program = x11_test::Child::spawn({QV_ROVEND_PROGRAM}, server.value()->display(), false, -1, -1, true);
      ASSERT_TRUE(program) << program.error().text();
      start.spawned = std::chrono::steady_clock::now();
      start.program = std::move(program.value());
      starts.push_back(std::move(start));
    }
    std::vector<size_t> order(starts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return starts[a].spawned + starts[a].delay < starts[b].spawned + starts[b].delay;
    });
    for (size_t i : order) {
      // Not before the program's own code runs: the loader and the libraries' start-up before main take a busy
      // machine's time of their own, and a signal then has its default action. Its first line comes before the
      // first thread it starts.
      ASSERT_TRUE(x11_test::wait_until([&] { return thread_count(starts[i].program.pid()) >= 2; }, 60s));
      std::this_thread::sleep_until(starts[i].spawned + starts[i].delay);
      ASSERT_EQ(kill(starts[i].program.pid(), SIGTERM), 0);
    }
    for (Start& start : starts) {
      SCOPED_TRACE("SIGTERM " + std::to_string(start.delay.count()) + " ms after the start");
      // how long the close takes is the other test's matter: here only how the program ends
      const std::optional<int> status = start.program.wait_exit(120s);
      ASSERT_TRUE(status.has_value()) << "still running 120 s after the signal";
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
          << (WIFSIGNALED(*status) ? "ended by signal " + std::to_string(WTERMSIG(*status))
                                   : "exit code " + std::to_string(WEXITSTATUS(*status)));
      const std::string conf = read_text(start.root / "config" / "Rovend" / "Rovend.conf");
      EXPECT_NE(conf.find("vulkan_startup_pending=false"), std::string::npos) << conf;
      std::error_code ec;
      std::filesystem::remove_all(start.root, ec);
    }
  }
}

}  // namespace
