// The client program's `stream` command end to end: the real program, started as the main program starts it (keys on
// standard input), streams from the protocol tests' fake console on a private X server, and ends when the console
// goes away. The test runs in a network namespace of its own, so the console's fixed ports are free and the
// program's LAN discovery reaches no other machine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "rovend/base64.h"
#include "support/fake_console3.h"
#include "support/program_environment.h"
#include "support/session_util.h"
#include "support/video_util.h"
#include "xserver.h"

namespace {

using namespace std::chrono_literals;

// Moves this process into a network namespace of its own with the loopback interface up; false without root.
bool enter_own_network() {
  if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return false;
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
  ifr.ifr_flags |= IFF_UP;
  up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
  close(s);
  return up;
}

// Everything the program writes on one of its outputs, read on a thread of its own so that the program never blocks
// on a full pipe.
class OutputReader {
 public:
  explicit OutputReader(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~OutputReader() {
    stop_ = true;
    thread_.join();
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(m_);
    return text_;
  }
  bool wait_for(const std::regex& re, std::chrono::milliseconds timeout) {
    return x11_test::wait_until([&] { return std::regex_search(text(), re); }, timeout);
  }

 private:
  void run() {
    char buf[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return;
      std::lock_guard<std::mutex> lock(m_);
      text_.append(buf, static_cast<size_t>(n));
    }
  }
  int fd_;
  std::mutex m_;
  std::string text_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The names (WM_NAME) of the top-level windows on the display.
std::vector<std::string> window_names(const std::string& display) {
  std::vector<std::string> names;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return names;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_property_reply_t* p = xcb_get_property_reply(
          c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
      if (p && xcb_get_property_value_length(p) > 0)
        names.emplace_back(static_cast<const char*>(xcb_get_property_value(p)),
                           static_cast<size_t>(xcb_get_property_value_length(p)));
      free(p);
    }
    free(tree);
  }
  xcb_disconnect(c);
  return names;
}

std::string base64(const uint8_t* data, size_t size) {
  char out[64] = {};
  rovend_base64_encode(data, size, out, sizeof out);
  return out;
}

const p3::Clip& TestClip() {
  static const p3::Clip clip = p3::encode_h264(24, 40);
  return clip;
}

TEST(StreamCommand, StreamsTheConsoleInItsWindowAndEndsWhenTheConsoleGoesAway) {
  if (!enter_own_network()) GTEST_SKIP() << "a network namespace of its own needs root";
  std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-stream-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::filesystem::path root = tmpl;
  struct Cleanup {
    std::filesystem::path root;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(root, ec);
    }
  } cleanup{root};

  x11_test::XServer::Options options;
  options.window_manager = false;
  options.composite = false;
  options.width = 1280;
  options.height = 720;
  auto server = x11_test::XServer::start(options);
  ASSERT_TRUE(server) << server.error().text();

  ASSERT_TRUE(p3::load_test_keys());
  rovend_net_config_reset();  // the program uses the protocol's own ports too
  p3::FakeConsole console("127.0.0.1", ROVEND_TARGET_PS5_1, p3::test_morning());
  ASSERT_TRUE(console.ok());
  console.stream.set_resolutions({{p3::kClipWidth, p3::kClipHeight, TestClip().header}});

  // The program's environment (fresh folders, no sound device, Mesa's CPU drivers, the protocol tests' key
  // material), and the frame path's statistics in the log.
  client_test::window_program_environment(root);
  setenv("ROVEND_VERBOSE_LOG_NOISE", "1", 1);
  setenv("QT_LOGGING_RULES", "rovend.gui.debug=true", 1);
  // The console's clips are H.264; the smallest stream keeps the window's drawing on the CPU cheap.
  std::filesystem::create_directories(root / "config" / "Rovend");
  std::ofstream(root / "config" / "Rovend" / "Rovend-tesmir.conf")
      << "[settings]\ncodec_local_ps5=h264\ncodec_remote_ps5=h264\nresolution_local_ps5=360p\n"
         "resolution_remote_ps5=360p\nfps_local_ps5=30\nfps_remote_ps5=30\n";

  // The main program's command line: the keys come on standard input, the address last. The session log goes to
  // standard error; standard output carries results alone (none here).
  int err_pipe[2];
  ASSERT_EQ(pipe2(err_pipe, O_CLOEXEC), 0);
  auto program = x11_test::Child::spawn({QV_ROVEND_PROGRAM, "--profile", "tesmir", "--ps5", "--registkeyhex", "-",
                                         "--morning", "-", "--exit-app-on-stream-exit",
                                         "stream", "PS5", "127.0.0.1"},
                                        server.value()->display(), true, err_pipe[1], 2);
  close(err_pipe[1]);
  ASSERT_TRUE(program) << program.error().text();
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } err_read{err_pipe[0]};  // (after the reader below has ended)
  OutputReader results(program.value().out_fd());
  OutputReader output(err_pipe[0]);
  const std::string key_hex = "6330666665653132" + std::string(16, '0');  // "c0ffee12" and zero bytes
  const std::string keys = key_hex + "\n" + base64(p3::test_morning(), 16) + "\n";
  ASSERT_EQ(write(program.value().in_fd(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));

  // The console sees the session, its control channel and the stream's handshake.
  ASSERT_TRUE(x11_test::wait_until([&] { return console.stream.bang_sent.load(); }, 90s)) << output.text();
  ASSERT_TRUE(x11_test::wait_until([&] { return console.stream.count(ROVEND_TAKION_MSG_STREAM_INFO_ACK) > 0; }, 30s))
      << output.text();
  EXPECT_TRUE(console.ctrl.ctrl_connected.load());
  {
    std::lock_guard<std::mutex> lock(console.stream.m);
    EXPECT_NE(console.stream.launchspec.find("\"width\":640"), std::string::npos) << console.stream.launchspec;
  }
  // Pictures for about four seconds, one of them lost beyond repair (two units gone, one for FEC). The client drops
  // what follows until the next key picture, so the loss is told with the first picture of the next round, and the
  // frame path's statistics print when a later one-second window closes.
  uint16_t index = 1;
  for (int round = 0; round < 5; ++round)
    for (size_t f = 0; f < TestClip().frames.size(); ++f) {
      const std::vector<size_t> drop =
          round == 1 && f == 5 ? std::vector<size_t>{0, 1} : std::vector<size_t>{};
      console.stream.send_video_frame(index++, p3::frame_units(TestClip().frames[f], 300, 1), 1, drop);
      std::this_thread::sleep_for(33ms);
    }
  // The frame path's statistics: pictures arrived on the frame thread, the lost one counted.
  const std::regex arrival(R"(\[decode\] arrival interval_us_min=\d+ interval_us_max=\d+ interval_us_avg=\d+ )"
                           R"(frames_lost=(\d+) recovered=\d+ samples=([1-9]\d*))");
  EXPECT_TRUE(output.wait_for(arrival, 30s)) << output.text();
  // The loss is told in the window that holds the next key picture, which may close after the first line printed.
  const auto lost_so_far = [&] {
    int lost = 0;
    const std::string text = output.text();
    for (auto it = std::sregex_iterator(text.begin(), text.end(), arrival); it != std::sregex_iterator(); ++it)
      lost += std::stoi((*it)[1]);
    return lost;
  };
  x11_test::wait_until([&] { return lost_so_far() >= 1; }, 30s);
  const std::string text = output.text();
  EXPECT_GE(lost_so_far(), 1) << text;
  EXPECT_EQ(text.find(key_hex), std::string::npos) << "the regist key reaches no log line";

  // The window shows under the profile's title.
  std::string listed;
  EXPECT_TRUE(x11_test::wait_until(
      [&] {
        const std::vector<std::string> names = window_names(server.value()->display());
        listed.clear();
        for (const std::string& name : names) listed += "'" + name + "' ";
        return std::find(names.begin(), names.end(), "rovend-ng:tesmir") != names.end();
      },
      30s))
      << listed;

  // The console goes silent with its sockets open: five seconds later the stream ends, says so on standard error,
  // and the program ends with 1 (--exit-app-on-stream-exit). (A console that says it shuts down ends it with 0, and
  // one whose port closes ends it at once: the window's and the session's own tests.)
  console.stream.peer.silent = true;
  const std::optional<int> status = program.value().wait_exit(180s);
  ASSERT_TRUE(status.has_value()) << output.text();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << "\n" << output.text();
  EXPECT_NE(output.text().find("Session has quit"), std::string::npos) << output.text();
  // (a console that only went quiet did not disconnect: the line says what was seen, and that the connection was lost)
  EXPECT_NE(output.text().find("rovend: the stream ended: Nothing arrived from the console for 5 seconds. The "
                               "connection to the console was lost. Check the network"),
            std::string::npos)
      << output.text();
  EXPECT_EQ(output.text().find("rovend: the stream ended: Remote has disconnected"), std::string::npos)
      << output.text();
  const std::string said = output.text();
  size_t failed_sends = 0;
  for (size_t at = said.find("Takion failed to send"); at != std::string::npos;
       at = said.find("Takion failed to send", at + 1))
    ++failed_sends;
  EXPECT_LE(failed_sends, 2u) << said;
  EXPECT_EQ(results.text(), "");
}

}  // namespace
