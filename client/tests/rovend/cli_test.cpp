// The client program's command line as one table (arguments -> exit code, output, settings written), run as child
// processes of the entry with recording windows; the headless commands end to end: `wakeup` against a UDP listener on
// the console's port, `regist` against a refusing and a silent console, `list` in MAC order.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "rovend/keys.h"
#include "rovend/netconfig.h"
#include "settings/settings.h"
#include "support/regist_console.h"
#include "xserver.h"

namespace {

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs `program` with the arguments, the extra environment (without the `unset` names) and `input` on standard input;
// standard output captured.
Result run(const std::string& program, const std::vector<std::string>& args,
           const std::vector<std::pair<std::string, std::string>>& env, const std::string& input = "",
           const std::vector<std::string>& unset = {}) {
  int out_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(in_pipe) != 0) return {};
  char err_path[] = "/tmp/rovend-cli-err-XXXXXX";
  const int err_fd = mkstemp(err_path);
  if (err_fd < 0) return {};
  unlink(err_path);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(in_pipe[0], 0);
    dup2(err_fd, 2);
    close(out_pipe[0]);
    close(in_pipe[1]);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    for (const auto& name : unset) unsetenv(name.c_str());
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(in_pipe[0]);
  if (!input.empty()) (void)!write(in_pipe[1], input.data(), input.size());
  close(in_pipe[1]);
  Result r;
  char buf[4096];
  ssize_t n;
  while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  lseek(err_fd, 0, SEEK_SET);
  while ((n = read(err_fd, buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
  close(err_fd);
  return r;
}

// Gives the child `name` = `value` in place of the value `env` holds for it, or, for an empty value, no `name` at all.
void set_or_unset(std::vector<std::pair<std::string, std::string>>& env, std::vector<std::string>& unset,
                  const std::string& name, const std::string& value) {
  env.erase(std::remove_if(env.begin(), env.end(), [&](const auto& kv) { return kv.first == name; }), env.end());
  if (value.empty())
    unset.push_back(name);
  else
    env.emplace_back(name, value);
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-cli-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  // A fresh configuration for one case.
  std::vector<std::pair<std::string, std::string>> env(const std::string& name) const {
    const auto dir = root_ / name;
    std::filesystem::create_directories(dir / "config");
    return {{"XDG_CONFIG_HOME", (dir / "config").string()},
            {"XDG_DATA_HOME", (dir / "data").string()},
            {"XDG_RUNTIME_DIR", dir.string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"ROVEND_KEYS_FILE", P3_KEYS_FILE}};
  }
  std::string conf(const std::string& name, const std::string& app) const {
    std::ifstream in(root_ / name / "config" / "Rovend" / (app + ".conf"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Registers consoles in a case's default store through the settings object (secrets sealed as the program reads).
  void register_consoles(const std::string& name, const std::vector<std::pair<std::uint8_t, const char*>>& consoles,
                         const std::string& current = "") {
    const auto e = env(name);
    const pid_t pid = fork();
    if (pid == 0) {
      for (const auto& [k, v] : e) setenv(k.c_str(), v.c_str(), 1);
      int argc = 1;
      char arg0[] = "setup";
      char* argv[] = {arg0, nullptr};
      QCoreApplication app(argc, argv);
      QCoreApplication::setOrganizationName("Rovend");
      QCoreApplication::setApplicationName("Rovend");
      {
        Settings settings;
        for (const auto& [mac, nickname] : consoles) {
          rovend_registered_host_t r{};
          r.target = 1000100;
          r.server_mac[0] = mac;
          std::memcpy(r.server_nickname, nickname, std::strlen(nickname));
          std::memcpy(r.rp_regist_key, "abcd1234", 8);
          for (int i = 0; i < 16; ++i) r.rp_key[i] = static_cast<std::uint8_t>(i + 1);
          settings.AddRegisteredHost(RegisteredHost(r));
        }
        if (!current.empty()) {
          settings.SetCurrentProfile(QString::fromStdString(current));
          Settings named(QString::fromStdString(current));
          named.SetAudioVolume(7);
        }
        settings.Sync();
      }
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::filesystem::path root_;
};

const std::string kHost = QV_CLI_HOST;
const std::string kMorning = QByteArray("0123456789abcdef").toBase64().toStdString();
const std::string kKeyHex = QByteArray("9a7b3c4d").toHex().toStdString() + "0000000000000000";

TEST_F(ProgramTest, CommandLineTable) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;  // expected in standard output
    std::string err = "";  // expected in standard error
    std::string input = "";
  } cases[] = {
      {"help", {"--help"}, 0, "Usage:"},
      {"version", {"--version"}, 0, "rovend 1.10.1\n"},
      {"upper-case command", {"LIST"}, 1, "", "rovend: unknown command 'LIST'"},
      {"unknown command", {"play"}, 1, "", "rovend: unknown command 'play'"},
      {"stream without host", {"stream"}, 1, "",
       "rovend: stream needs the console's address as its last argument\nUsage:"},
      {"stream host without keys", {"stream", "192.168.1.20"}, 1, "", "rovend: stream needs the console's keys: "},
      {"stream with an empty host", {"--registkey", "k", "--morning", kMorning, "stream", ""}, 1, "",
       "rovend: stream needs the console's address as its last argument, and it is empty\n"},
      {"stream with extra arguments", {"--registkey", "k", "--morning", kMorning, "stream", "PS5", "h", "more"}, 1, "",
       "rovend: stream takes a nickname and the console's address, not 3 arguments\n"},
      {"nickname nobody registered", {"stream", "PS9", "h"}, 1, "",
       "rovend: no registered console named 'PS9' (rovend list prints the nicknames)\n"},
      // a terminal would obey the escape sequence: it is written out
      {"nickname with control characters", {"stream", "P\x1b[2J\x07S", "h"}, 1, "",
       "rovend: no registered console named 'P\\x1b[2J\\x07S'"},
      {"list with an argument", {"list", "PS5"}, 1, "", "rovend: list takes no arguments (its values are options), not 'PS5'\n"},
      {"wakeup with an argument", {"--host", "127.0.0.1", "--registkeyhex", kKeyHex, "wakeup", "now"}, 2,
       "{\"ok\":false,\"error\":\"args\"}\n", "rovend: wakeup takes no arguments"},
      {"regist with an argument", {"--host", "127.0.0.1", "--pin", "12345678", "regist", "x"}, 2,
       "{\"error\":\"args\",\"ok\":false}\n", "rovend: regist takes no arguments"},
      {"main program's line",
       {"--profile", "tesmir", "--ps5", "--registkeyhex", kKeyHex, "--morning", kMorning, "--resolution", "720",
        "--fps", "30", "--exit-app-on-stream-exit", "--zoom", "stream", "PS5", "192.168.1.20"},
       0,
       "STREAM target=1000100 host=192.168.1.20 key=" + QByteArray("9a7b3c4d").toHex().toStdString() +
           "0000000000000000 morning=" + kMorning +
           " pin= nickname= fullscreen=0 zoom=1 stretch=0 title=rovend-ng:tesmir resolution=3 fps=30 profile=tesmir exit=1"},
      {"registkey and host only",
       {"--registkey", "abc", "--morning", kMorning, "stream", "192.168.1.20"},
       0,
       "STREAM target=1000 host=192.168.1.20 key=61626300000000000000000000000000"},
      {"options after the command are read",
       {"stream", "--zoom", "10.0.0.9", "--registkey", "abc", "--morning", kMorning},
       0,
       "host=10.0.0.9 key=61626300000000000000000000000000 morning=" + kMorning + " pin= nickname= fullscreen=0 zoom=1"},
      {"-- ends the options", {"--registkey", "abc", "--morning", kMorning, "stream", "--", "--odd-name", "h"}, 0,
       "STREAM target=1000 host=h "},
      {"resolution 1080p", {"--registkey", "abc", "--morning", kMorning, "--resolution", "1080p", "stream", "h"}, 0,
       "resolution=4 fps=60"},
      {"resolution 4k", {"--registkey", "abc", "--morning", kMorning, "--resolution", "4k", "stream", "h"}, 1, "",
       "rovend: --resolution must be 720 or 1080, not '4k'\n"},
      {"fps 144", {"--registkey", "abc", "--morning", kMorning, "--fps", "144", "stream", "h"}, 1, "",
       "rovend: --fps must be 30 or 60, not '144'\n"},
      {"fps 25", {"--registkey", "abc", "--morning", kMorning, "--fps", "25", "stream", "h"}, 1, "",
       "rovend: --fps must be 30 or 60"},
      {"passcode of four digits", {"--registkey", "k", "--morning", kMorning, "--passcode", "0123", "stream", "h"}, 0,
       "pin=0123"},
      {"passcode of four letters", {"--registkey", "k", "--morning", kMorning, "--passcode", "abcd", "stream", "h"}, 1,
       "", "rovend: --passcode must be the console's 4-digit login passcode (digits only)\n"},
      {"passcode of five digits", {"--registkey", "k", "--morning", kMorning, "--passcode", "12345", "stream", "h"}, 1,
       "", "rovend: --passcode must be the console's 4-digit login passcode, not 5 characters\n"},
      {"16-byte key", {"--registkey", "ABCDEFGHIJKLMNOP", "--morning", kMorning, "stream", "h"}, 0,
       "key=4142434445464748494a4b4c4d4e4f50 "},
      {"17-byte key", {"--registkey", "ABCDEFGHIJKLMNOPQ", "--morning", kMorning, "stream", "h"}, 1,
       "", "rovend: --registkey must be a regist key of 1 to 16 bytes, not 17 bytes\n"},
      {"key that is not hex", {"--registkeyhex", "zz", "--morning", kMorning, "stream", "h"}, 1, "",
       "rovend: --registkeyhex must be the regist key in hex as regist prints it"},
      {"key of half a byte", {"--registkeyhex", "abc", "--morning", kMorning, "stream", "h"}, 1, "",
       "rovend: --registkeyhex must be the regist key in hex"},
      {"no key beside the morning", {"--morning", kMorning, "stream", "h"}, 1, "",
       "rovend: --registkey must be a regist key of 1 to 16 bytes, not 0 bytes\n"},
      {"trailing zero bytes fill the 16",
       {"--registkeyhex", "41424344454600", "--morning", kMorning, "stream", "h"}, 0,
       "key=41424344454600000000000000000000 "},
      {"bad morning first", {"--registkey", "k", "--morning", "AAAA", "--zoom", "--fullscreen", "stream", "h"}, 1,
       "", "rovend: --morning must be the console's 16-byte morning key in Base64, not 3 bytes\n"},
      {"conflicting display switches",
       {"--registkey", "k", "--morning", kMorning, "--zoom", "--fullscreen", "--passcode", "1", "stream", "h"}, 1,
       "", "rovend: --fullscreen, --zoom and --stretch exclude each other: choose one\n"},
      {"dualsense changes nothing", {"--dualsense", "--registkey", "k", "--morning", kMorning, "stream", "h"}, 0,
       "STREAM target=1000 host=h"},
      {"keys from standard input",
       {"--ps5", "--registkeyhex", "-", "--morning", "-", "stream", "h"}, 0,
       "STREAM target=1000100 host=h key=" + QByteArray("9a7b3c4d").toHex().toStdString() + "0000000000000000 morning=" + kMorning,
       "", kKeyHex + "\n" + kMorning + "\n"},
      {"interface", {"--exit-app-on-stream-exit"}, 0, "INTERFACE profile= exit=1 title=rovend-ng volume="},
      {"interface with a new profile", {"--profile", "fresh"}, 0, "INTERFACE profile=fresh exit=0 title=rovend-ng:fresh"},
      {"unknown option", {"--bogus"}, 1, "", "rovend: Unknown option 'bogus'.\n"},
      {"unknown option after a command", {"list", "--bogus"}, 1, "", "rovend: Unknown option 'bogus'."},
      {"missing option value", {"--profile"}, 1, "", "rovend: Missing value after '--profile'."},
      {"profile name with a slash", {"--profile", "../x", "list"}, 1, "", "rovend: '../x' is not a profile name"},
      {"list of a profile that does not exist", {"--profile", "nosuch", "list"}, 1, "",
       "rovend: no profile named 'nosuch' (there are none)\n"},
      {"regist with its options after the command",
       {"regist", "--host", "127.0.0.1", "--accountid", QByteArray("12345678").toBase64().toStdString(), "--pin",
        "12ab5678"},
       2, "{\"error\":\"args\",\"ok\":false}\n", "rovend: --pin must be the 8 digits the console shows\n"},
      {"regist without host", {"regist", "--pin", "12345678"}, 2, "{\"error\":\"args\",\"ok\":false}\n",
       "rovend: regist needs --host, the console's address\n"},
      {"regist to a folder that does not exist",
       {"regist", "--host", "127.0.0.1", "--accountid", QByteArray("12345678").toBase64().toStdString(), "--pin",
        "12345678", "--out", "/nonexistent-rovend-folder/r.json"},
       2, "{\"error\":\"args\",\"ok\":false}\n", "rovend: cannot write the --out file /nonexistent-rovend-folder/r.json"},
      {"wakeup without key", {"wakeup", "--host", "127.0.0.1"}, 2, "{\"ok\":false,\"error\":\"args\"}\n",
       "rovend: --registkeyhex must be the regist key in hex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run(kHost, c.args, env(c.name), c.input);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "no escape code reaches a pipe";
    if (c.code == 0) {
      EXPECT_EQ(r.err.find("rovend: "), std::string::npos) << r.err;
    }
    // a wrong stream line is told on standard error alone, each line whole
    if (c.code == 1 && std::find(c.args.begin(), c.args.end(), "stream") != c.args.end()) {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(!r.err.empty() && r.err.back() == '\n') << r.err;
    }
  }
  // --profile of the window creates the profile and makes it current (the main program's "tesmir" relies on it)
  EXPECT_NE(conf("interface with a new profile", "Rovend").find("current_profile=fresh"), std::string::npos);
  EXPECT_EQ(conf("list of a profile that does not exist", "Rovend").find("nosuch"), std::string::npos);
  // settings written by the main program's line and by --opengl before a command
  EXPECT_NE(conf("main program's line", "Rovend-tesmir").find("resolution_local_ps5=720p"), std::string::npos);
  EXPECT_NE(conf("main program's line", "Rovend-tesmir").find("fps_remote_ps5=30"), std::string::npos);
  EXPECT_NE(conf("main program's line", "Rovend").find("current_profile=tesmir"), std::string::npos);
  const Result gl = run(kHost, {"--opengl", "list"}, env("opengl"));
  EXPECT_EQ(gl.code, 0);
  EXPECT_NE(conf("opengl", "Rovend").find("render_backend=opengl"), std::string::npos);
  EXPECT_NE(conf("opengl", "Rovend").find("vulkan_startup_pending=false"), std::string::npos);
}

// On a machine without a display (no DISPLAY, no WAYLAND_DISPLAY, no platform chosen) the commands that open no
// window still run to their end, and those that open one say in one line that they need a display; a display that
// cannot be reached is named.
TEST_F(ProgramTest, WindowlessCommandsRunWithoutADisplay) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err = "";
    std::string display = "";
    std::string wayland = "";
  } cases[] = {
      {"help", {"--help"}, 0, "Usage:"},
      {"version", {"--version"}, 0, "rovend 1.10.1\n"},
      {"bad option", {"--bogus"}, 1, "", "rovend: Unknown option 'bogus'.\n"},
      {"list", {"list"}, 0, ""},
      {"list with a switch after it", {"list", "--opengl"}, 0, ""},
      {"regist", {"--host", "127.0.0.1", "--pin", "1", "regist"}, 2, "{\"error\":\"args\",\"ok\":false}\n"},
      {"wakeup", {"--registkeyhex", kKeyHex, "wakeup"}, 2, "{\"ok\":false,\"error\":\"args\"}\n"},
      {"unknown command", {"play"}, 1, "", "Usage:"},
      {"interface", {}, 1, "", "rovend: the window needs a display and none is set"},
      {"stream", {"--registkey", "k", "--morning", kMorning, "stream", "h"}, 1, "",
       "rovend: the window needs a display and none is set"},
      {"stream to a display that is not there", {"--registkey", "k", "--morning", kMorning, "stream", "h"}, 1, "",
       "rovend: cannot open the display ':1999'\n", ":1999"},
      {"list beside a display that is not there", {"list"}, 0, "", "", ":1999"},
      // WAYLAND_DISPLAY naming a compositor that is not there (no such socket in the runtime folder), DISPLAY unset
      {"list beside a Wayland display that is not there", {"list"}, 0, "", "", "", "wayland-nosuch"},
      {"regist beside a Wayland display that is not there", {"--host", "127.0.0.1", "--pin", "1", "regist"}, 2,
       "{\"error\":\"args\",\"ok\":false}\n", "", "", "wayland-nosuch"},
      {"wakeup beside a Wayland display that is not there", {"--registkeyhex", kKeyHex, "wakeup"}, 2,
       "{\"ok\":false,\"error\":\"args\"}\n", "", "", "wayland-nosuch"},
      {"interface on a Wayland display that is not there", {}, 1, "", "rovend: cannot open the display 'wayland-nosuch'\n",
       "", "wayland-nosuch"},
      {"stream on a Wayland display that is not there", {"--registkey", "k", "--morning", kMorning, "stream", "h"}, 1,
       "", "rovend: cannot open the display 'wayland-nosuch'\n", "", "wayland-nosuch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = env(c.name);
    std::vector<std::string> unset;
    set_or_unset(e, unset, "QT_QPA_PLATFORM", "");
    set_or_unset(e, unset, "DISPLAY", c.display);
    set_or_unset(e, unset, "WAYLAND_DISPLAY", c.wayland);
    const Result r = run(kHost, c.args, e, "", unset);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("qt.qpa"), std::string::npos) << "no abort in Qt's platform plugin: " << r.err;
    if (c.err.rfind("rovend: cannot open the display", 0) == 0)
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
  }
}

// A Qt platform forced by QT_QPA_PLATFORM without the display it needs (X without DISPLAY or with a dead one,
// Wayland beside a working X display and no compositor, or a compositor this Qt has no plugin for): the commands
// without a window run to their end on the offscreen platform, and the window says in one line why it cannot open
// and ends with 1; no start is aborted by Qt.
TEST_F(ProgramTest, AForcedPlatformWithoutItsDisplay) {
  x11_test::XServer::Options options;
  options.window_manager = false;
  options.composite = false;
  auto server = x11_test::XServer::start(options);
  ASSERT_TRUE(server) << server.error().text();
  struct Platform {
    const char* name;
    std::string platform;
    std::string display;  // empty: none set
    bool compositor;      // a socket that takes connections as "wayland-0" in the runtime folder
    std::string window_says;
  } platforms[] = {
      {"xcb without DISPLAY", "xcb", "", false,
       "rovend: the window needs a display: the Qt platform 'xcb' was chosen and DISPLAY is not set\n"},
      {"xcb with a dead DISPLAY", "xcb", ":1999", false, "rovend: cannot open the display ':1999'\n"},
      {"wayland beside a working DISPLAY", "wayland", server.value()->display(), false,
       "rovend: cannot open the display 'wayland-0'\n"},
      {"wayland with a compositor and no plugin for it", "wayland", server.value()->display(), true,
       "rovend: the window cannot open: the Qt platform 'wayland' did not start ("},
  };
  const std::string account = QByteArray("12345678").toBase64().toStdString();
  struct Command {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;
    bool window;
  } commands[] = {
      {"list", {"list"}, 0, "", false},
      {"wakeup", {"--host", "127.0.0.1", "--registkeyhex", kKeyHex, "wakeup"}, 0, "{\"ok\":true}\n", false},
      {"regist", {"--host", "127.0.0.1", "--accountid", account, "--pin", "1234567", "regist"}, 2,
       "{\"error\":\"args\",\"ok\":false}\n", false},
      {"stream", {"--registkey", "k", "--morning", kMorning, "stream", "h"}, 1, "", true},
      {"window", {}, 1, "", true},
  };
  for (const Platform& p : platforms) {
    for (const Command& c : commands) {
      SCOPED_TRACE(std::string(p.name) + ", " + c.name);
      const std::string folder = std::string(p.name) + " " + c.name;
      auto e = env(folder);
      std::vector<std::string> unset;
      set_or_unset(e, unset, "QT_QPA_PLATFORM", p.platform);
      set_or_unset(e, unset, "DISPLAY", p.display);
      set_or_unset(e, unset, "WAYLAND_DISPLAY", "");
      int listener = -1;
      if (p.compositor) {
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (root_ / folder / "wayland-0").string();
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size());
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 8), 0);
      }
      const Result r = run(kHost, c.args, e, "", unset);
      if (listener >= 0) close(listener);
      EXPECT_EQ(r.code, c.code) << r.out << r.err;
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
      EXPECT_EQ(r.err.find("qt.qpa"), std::string::npos) << r.err;
      if (c.window) {
        EXPECT_EQ(r.err.rfind(p.window_says, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        EXPECT_EQ(r.out.find("INTERFACE"), std::string::npos);
        EXPECT_EQ(r.out.find("STREAM"), std::string::npos);
      } else {
        EXPECT_EQ(r.err.find("display"), std::string::npos) << "no display is reached for: " << r.err;
        EXPECT_EQ(r.err.find("platform"), std::string::npos) << r.err;
      }
    }
  }
}

// A configuration folder that cannot be written is named before anything is done (a regular file stands where the
// folder would be: refused even to root).
TEST_F(ProgramTest, ConfigurationFolderThatCannotBeWritten) {
  auto e = env("readonly");
  const auto blocker = root_ / "readonly" / "blocker";
  std::ofstream(blocker) << "x";
  for (auto& [k, v] : e)
    if (k == "XDG_CONFIG_HOME") v = (blocker / "config").string();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--opengl", "list"},
                                               std::vector<std::string>{},
                                               std::vector<std::string>{"--profile", "x"}}) {
    const Result r = run(kHost, args, e);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("rovend: cannot write the settings folder " + (blocker / "config" / "Rovend").string()),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("INTERFACE"), std::string::npos);
  }
  // a command that writes nothing still runs
  EXPECT_EQ(run(kHost, {"list"}, e).code, 0);
}

// Results that cannot be written (standard output on a full disk) fail the command with the reason, never exit 0.
TEST_F(ProgramTest, AnOutputThatCannotBeWrittenFailsTheCommand) {
  register_consoles("full", {{0x10, "Living"}});
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"},
                                               std::vector<std::string>{"--help"},
                                               std::vector<std::string>{"list"},
                                               std::vector<std::string>{"--registkey", "k", "--morning", kMorning,
                                                                        "stream", "h"}}) {
    SCOPED_TRACE(args.front());
    char err_path[] = "/tmp/rovend-cli-full-XXXXXX";
    const int err_fd = mkstemp(err_path);
    ASSERT_GE(err_fd, 0);
    unlink(err_path);
    const auto e = env("full");
    const pid_t pid = fork();
    if (pid == 0) {
      const int full = open("/dev/full", O_WRONLY);
      if (full < 0) _exit(126);
      dup2(full, 1);
      dup2(err_fd, 2);
      for (const auto& [k, v] : e) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(kHost.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(kHost.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::string err(4096, '\0');
    err.resize(static_cast<size_t>(std::max<ssize_t>(0, pread(err_fd, err.data(), err.size(), 0))));
    close(err_fd);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_NE(err.find("rovend: cannot write standard output: No space left on device\n"), std::string::npos) << err;
  }
}

TEST_F(ProgramTest, ConsolesByNicknameAndTheCurrentProfile) {
  register_consoles("consoles", {{0x30, "Zed"}, {0x10, "Living"}, {0x20, "Attic"}}, "other");
  // list reads the default profile's consoles in MAC order although "other" is current
  const Result list = run(kHost, {"list"}, env("consoles"));
  EXPECT_EQ(list.code, 0);
  EXPECT_EQ(list.out, "Host: Living \nHost: Attic \nHost: Zed \n");
  // the interface works on the current profile
  const Result ui = run(kHost, {}, env("consoles"));
  EXPECT_NE(ui.out.find("INTERFACE profile=other exit=0 title=rovend-ng:other volume=7"), std::string::npos) << ui.out;
  // stream without keys: the nickname is the second argument, the host the last
  const Result stream = run(kHost, {"stream", "Living", "192.168.1.20"}, env("consoles"));
  EXPECT_EQ(stream.code, 0);
  EXPECT_NE(stream.out.find("STREAM target=1000100 host=192.168.1.20 key=6162636431323334" + std::string(16, '0') +
                            " morning=" + QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10").toBase64().toStdString()),
            std::string::npos)
      << stream.out;
  const Result missing = run(kHost, {"stream", "Nobody", "h"}, env("consoles"));
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("rovend: no registered console named 'Nobody' (rovend list prints the nicknames)\n"),
            std::string::npos)
      << missing.err;
  EXPECT_EQ(run(kHost, {"list"}, env("empty")).out, "");
}

// A UDP socket bound to a loopback address of its own on the console's wake-up port.
struct UdpConsole {
  int fd = -1;
  std::string address;
  explicit UdpConsole(std::uint16_t port) {
    std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
      address = "127.61." + std::to_string(rng() % 250 + 1) + "." + std::to_string(rng() % 250 + 1);
      fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(port);
      inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
      if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        fd = -1;
      }
    }
  }
  ~UdpConsole() {
    if (fd >= 0) close(fd);
  }
  std::string receive(int timeout_ms = 10000) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return {};
    char buf[2048];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
};

TEST_F(ProgramTest, WakeupSendsTheCredentialToTheConsolesPort) {
  struct Case {
    bool ps5;
    std::uint16_t port;
  } cases[] = {{true, 9302}, {false, 987}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    UdpConsole console(c.port);
    ASSERT_GE(console.fd, 0);
    std::vector<std::string> args{"--host", console.address, "--registkeyhex", kKeyHex};
    if (c.ps5) args.insert(args.begin(), "--ps5");
    args.push_back("wakeup");
    const Result r = run(kHost, args, env("wakeup"));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out.substr(r.out.rfind('{')), "{\"ok\":true}\n");
    const std::string datagram = console.receive();
    EXPECT_EQ(datagram.rfind("WAKEUP * HTTP/1.1\n", 0), 0u) << datagram;
    EXPECT_NE(datagram.find("user-credential:" + std::to_string(0x9a7b3c4dull) + "\n"), std::string::npos) << datagram;
  }
  const std::vector<std::vector<std::string>> bad = {
      {"--registkeyhex", kKeyHex, "wakeup"},                                   // no host
      {"--host", "127.0.0.1", "--registkeyhex", "313233343536373839", "wakeup"},  // 9 key bytes
      {"--host", "127.0.0.1", "--registkeyhex", "7a7a", "wakeup"},              // "zz" is no hex number
  };
  for (const auto& args : bad) {
    const Result r = run(kHost, args, env("wakeup-bad"));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "{\"ok\":false,\"error\":\"args\"}\n");
  }
}

// --registkeyhex is read by one rule in every command: at most 16 bytes as given (a 17th is refused even when it is
// zero), the zero bytes that fill the 16 dropped.
TEST_F(ProgramTest, OneRuleForTheHexKeyInEveryCommand) {
  struct Case {
    const char* name;
    std::string hex;
    bool taken;
    std::string said;  // on standard error when refused
  } cases[] = {
      {"16 bytes", kKeyHex, true, ""},
      {"4 bytes", "39613762", true, ""},
      {"17 bytes, the last zero", kKeyHex + "00", false,
       "rovend: --registkeyhex must be a regist key of 1 to 16 bytes, not 17 bytes\n"},
      {"zero bytes only", "0000", false, "rovend: --registkeyhex must be a regist key of 1 to 16 bytes, not 0 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result stream = run(kHost, {"--registkeyhex", c.hex, "--morning", kMorning, "stream", "h"}, env("stream"));
    const Result wakeup = run(kHost, {"--host", "127.0.0.1", "--registkeyhex", c.hex, "wakeup"}, env("wakeup"));
    EXPECT_EQ(stream.code, c.taken ? 0 : 1) << stream.out << stream.err;
    EXPECT_EQ(wakeup.code, c.taken ? 0 : 2) << wakeup.out << wakeup.err;
    EXPECT_EQ(wakeup.out, c.taken ? "{\"ok\":true}\n" : "{\"ok\":false,\"error\":\"args\"}\n");
    if (!c.taken) {
      EXPECT_NE(stream.err.find(c.said), std::string::npos) << stream.err;
      EXPECT_NE(wakeup.err.find(c.said), std::string::npos) << wakeup.err;
    }
  }
}

// A headless command's failure at the console's address names the address, with its control characters written
// out in the library's lines as in the program's own.
TEST_F(ProgramTest, AnAddressThatFailsIsNamed) {
  const std::string account = QByteArray("12345678").toBase64().toStdString();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string said;
  } cases[] = {
      {"wakeup", {"--host", "nosuch.invalid", "--registkeyhex", kKeyHex, "wakeup"}, 1,
       "rovend: cannot wake the console at 'nosuch.invalid': "},
      {"wakeup, control characters", {"--host", "nosuch\x1b[2J.invalid", "--registkeyhex", kKeyHex, "wakeup"}, 1,
       "rovend: cannot wake the console at 'nosuch\\x1b[2J.invalid': "},
      {"regist, control characters",
       {"--host", "nosuch\x1b[2J\x07.invalid", "--accountid", account, "--pin", "12345678", "regist"}, 1,
       "[E] Regist failed to getaddrinfo on nosuch\\x1b[2J\\x07.invalid\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = run(kHost, c.args, env("address"));
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
  }
}

TEST_F(ProgramTest, RegistArgumentsRefusalAndTimeout) {
  const std::string account = QByteArray("12345678").toBase64().toStdString();
  const std::string out = (root_ / "result.json").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string last_line;
  } cases[] = {
      {{"--host", "127.0.0.1", "--accountid", account, "--pin", "1234567", "--out", out, "regist"}, 2,
       "{\"error\":\"args\",\"ok\":false}"},
      {{"--accountid", account, "--pin", "12345678", "regist"}, 2, "{\"error\":\"args\",\"ok\":false}"},
      {{"--host", "127.0.0.1", "--accountid", QByteArray("123456789").toBase64().toStdString(), "--pin", "12345678",
        "regist"},
       2, "{\"error\":\"args\",\"ok\":false}"},
  };
  for (const Case& c : cases) {
    const Result r = run(kHost, c.args, env("regist"));
    EXPECT_EQ(r.code, c.code) << r.out;
    EXPECT_EQ(r.out.substr(r.out.rfind('{')), c.last_line + "\n");
  }
  // the result file holds the printed object without a line break, readable by the user alone
  std::ifstream file(out);
  std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "{\"error\":\"args\",\"ok\":false}");
  struct stat st{};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // a console that never answers the search: the shortened wait ends with a time-out; a console that refuses
  // (nothing bound): failed, its library lines on standard error without colour codes (not a terminal)
  UdpConsole silent(9295);
  ASSERT_GE(silent.fd, 0);
  auto e = env("regist-timeout");
  e.emplace_back("QV_REGIST_WAIT_MS", "1000");
  e.emplace_back("ROVEND_KEYS_FILE", P3_KEYS_FILE);
  const Result timeout =
      run(kHost, {"--ps5", "--host", silent.address, "--accountid", account, "--pin", "87654321", "regist"}, e);
  EXPECT_EQ(timeout.code, 1) << timeout.out;
  EXPECT_EQ(timeout.out.substr(timeout.out.rfind('{')), "{\"error\":\"timeout\",\"ok\":false}\n") << timeout.out;
  const Result refused =
      run(kHost, {"--host", "127.61.0.254", "--accountid", account, "--pin", "12345678", "regist"}, e);
  EXPECT_EQ(refused.code, 1) << refused.out;
  EXPECT_EQ(refused.out.substr(refused.out.rfind('{')), "{\"error\":\"failed\",\"ok\":false}\n") << refused.out;
  EXPECT_EQ(refused.out.find("12345678"), std::string::npos);  // the PIN reaches no log line
  EXPECT_EQ(refused.err.find("12345678"), std::string::npos);
  EXPECT_EQ(refused.out.find("[E]"), std::string::npos) << "only the JSON result on standard output: " << refused.out;
  EXPECT_NE(refused.err.find("[E] "), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find('\x1b'), std::string::npos) << refused.err;
}

// Without the protocol's key material, registration and streams say which material is missing and which variable
// names it; a bad key file is named with its line, and what needs no keys still runs.
TEST_F(ProgramTest, KeyMaterialMissingOrBad) {
  const std::string account = QByteArray("12345678").toBase64().toStdString();
  const std::string bad_file = (root_ / "bad-keys.txt").string();
  std::ofstream(bad_file) << "# keys\n\nno_such_entry 00\n";
  const std::vector<std::string> regist = {"regist", "--host", "127.0.0.1", "--accountid", account, "--pin", "12345678"};
  const std::vector<std::string> stream = {"--registkey", "k", "--morning", kMorning, "stream", "h"};
  const std::string missing =
      "rovend: The protocol's key material is missing: set ROVEND_KEYS_FILE to the file that holds it and start rovend "
      "again.\n";
  const std::string bad = "rovend: The protocol's key material could not be loaded from the file named by "
                          "ROVEND_KEYS_FILE: Key file " + bad_file + " line 3 has an unknown entry\n";
  const std::string absent = "rovend: The protocol's key material could not be loaded from the file named by "
                             "ROVEND_KEYS_FILE: Failed to open key file /nonexistent/keys.txt: No such file or "
                             "directory\n";
  struct Case {
    const char* name;
    std::string keys;  // empty: the variable is not set
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  } cases[] = {
      {"regist without keys", "", regist, 1, "{\"error\":\"start\",\"ok\":false}\n", missing},
      {"stream without keys", "", stream, 1, "", missing},
      {"regist with a bad file", bad_file, regist, 1, "{\"error\":\"start\",\"ok\":false}\n", bad + bad},
      {"list with a bad file", bad_file, {"list"}, 0, "", bad},
      {"regist with a file that is not there", "/nonexistent/keys.txt", regist, 1,
       "{\"error\":\"start\",\"ok\":false}\n", absent + absent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = env(c.name);
    std::vector<std::string> unset;
    set_or_unset(e, unset, "ROVEND_KEYS_FILE", c.keys);
    const Result r = run(kHost, c.args, e, "", unset);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_EQ(r.out, c.out);
    std::string ours;  // the program's own lines (Qt may add its own warnings)
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("rovend: ", 0) == 0) ours += line + "\n";
    EXPECT_EQ(ours, c.err);
  }
}

// A console that answers the registration: the program prints the keys it handed out, in the object's fixed key
// order, and writes the same text to the --out file; the console saw the account id in the request it decrypted with
// the PIN.
TEST_F(ProgramTest, RegistSuccessPrintsTheConsolesKeys) {
  std::ifstream keys_in(P3_KEYS_FILE);
  const std::string keys((std::istreambuf_iterator<char>(keys_in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(rovend_keys_load_text(keys.data(), keys.size(), nullptr), ROVEND_ERR_SUCCESS);
  rovend_net_config_reset();
  // A loopback address of its own, so that the console's session port is free there.
  std::mt19937 rng(std::random_device{}());
  std::unique_ptr<rovend_test::FakeRegistConsole> console;
  std::string address;
  for (int attempt = 0; attempt < 20 && !console; ++attempt) {
    address = "127.62." + std::to_string(rng() % 250 + 1) + "." + std::to_string(rng() % 250 + 1);
    console = std::make_unique<rovend_test::FakeRegistConsole>(address, true, 12345678u);
    if (!console->udp.ok) console.reset();
  }
  ASSERT_TRUE(console);
  console->body =
      "AP-Ssid: ssid\r\nPS5-Mac: 0A1b2C3d4E5f\r\nPS5-RegistKey: 3132616263643334\r\nRP-KeyType: 0x10\r\n"
      "RP-Key: 00112233445566778899AABBCCDDEEFF\r\nPS5-Nickname: My-PS5\r\n";
  auto e = env("regist-ok");
  e.emplace_back("ROVEND_KEYS_FILE", P3_KEYS_FILE);
  const std::string out = (root_ / "ok.json").string();
  const std::string account = QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08").toBase64().toStdString();
  const Result r =
      run(kHost, {"--ps5", "--host", address, "--accountid", account, "--pin", "12345678", "--out", out, "regist"}, e);
  const std::string expected =
      "{\"mac\":\"0a:1b:2c:3d:4e:5f\",\"morning\":\"ABEiM0RVZneImaq7zN3u/w==\",\"nickname\":\"My-PS5\",\"ok\":true,"
      "\"ps5\":true,\"regist_key\":\"12abcd34\",\"regist_key_hex\":\"3132616263643334" + std::string(16, '0') +
      "\",\"rp_key_type\":16,\"target\":1000100}";
  EXPECT_EQ(r.code, 0) << r.out;
  ASSERT_NE(r.out.rfind('{'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(r.out.rfind('{')), expected + "\n");
  EXPECT_EQ(r.out.find("0011223344"), std::string::npos) << "the console's key reaches no log line";
  std::ifstream file(out);
  const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, expected);
  {
    std::lock_guard<std::mutex> g(console->m);
    EXPECT_NE(console->request_inner.find("Np-AccountId: " + account + "\r\n"), std::string::npos)
        << console->request_inner;
  }
  // The printed key and morning are what `stream` takes.
  const Result stream = run(kHost,
                            {"--ps5", "--registkeyhex", "3132616263643334" + std::string(16, '0'), "--morning",
                             "ABEiM0RVZneImaq7zN3u/w==", "stream", address},
                            e);
  EXPECT_EQ(stream.code, 0) << stream.out;
  EXPECT_NE(stream.out.find("key=3132616263643334" + std::string(16, '0') + " morning=ABEiM0RVZneImaq7zN3u/w=="),
            std::string::npos)
      << stream.out;
  rovend_keys_clear();
}

}  // namespace
