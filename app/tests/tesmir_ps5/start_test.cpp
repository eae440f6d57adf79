// The client start against a stand-in client program that the test writes: a script that records its arguments,
// environment and standard input, answers the wake-up and writes the session log it is told to.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app_records/client_console.h"
#include "base/base64.h"
#include "support/files.h"
#include "tesmir_ps5/client_install.h"
#include "tesmir_ps5/client_start.h"
#include "tesmir_ps5/client_window.h"
#include "windows.h"
#include "xserver.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tesmir_ps5::DiscoveredConsole;

// The explicit length 16 is needed because the text holds zero bytes: built from the bare literal,
// the string would stop after "0badcafe" at 8 characters. The 16 bytes are those 8 letters, seven
// zeros and a final 1.
const std::string kRegist("0badcafe\0\0\0\0\0\0\0\x01", 16);
const std::string kMorning = base::base64_encode(std::string_view("0123456789abcdef"));
// The same 16 bytes as kRegist in hex, two digits a byte: "0badcafe" gives 3062616463616665, then
// come seven zero bytes and 01. Settings hold the key as base64 while the client gets this form,
// so the two constants must be changed together.
const std::string kRegistHex = "3062616463616665" "0000000000000001";

TEST(ClientArguments, StreamCommandLines) {
  // The field order is host, nickname, one left empty here, account name, key in hex, morning,
  // account id. WholeStartWakesTheMovedConsoleAndStreams expects the same layout from the saved
  // record.
  tesmir_ps5::ClientConsoleRecord r{"10.0.0.5", "Den", "", "me", kRegistHex, kMorning, "AAECAwQFBgc="};
  struct Case {
    bool full;
    std::optional<std::pair<int, int>> screen;
    std::uint32_t height, fps;
    // A wide screen gets --fullscreen and others --zoom: 2560/1080 is about 2.37, above the 1.95
    // limit, 1920/1080 is about 1.78, and 1950/1000 sits on the limit and still zooms. A zero
    // height or an unknown screen zooms too, so no ratio may be taken from a zero height. Without
    // full there is no flag, whatever the screen. Sizes and rates outside the client's set come
    // out as 1080 and 60: 1440 at 120 does, and so does 0 at 0.
    std::string flag, resolution, rate;
  } cases[] = {
      {true, std::pair{2560, 1080}, 720, 30, "--fullscreen", "720", "30"},
      {true, std::pair{1920, 1080}, 1080, 60, "--zoom", "1080", "60"},
      {true, std::pair{3840, 2160}, 1440, 120, "--zoom", "1080", "60"},
      {true, std::pair{1950, 1000}, 0, 0, "--zoom", "1080", "60"},  // exactly 1.95
      {true, std::pair{1920, 0}, 720, 60, "--zoom", "720", "60"},
      {true, std::nullopt, 720, 60, "--zoom", "720", "60"},
      {false, std::pair{2560, 1080}, 720, 30, "", "720", "30"},
  };
  for (const Case& c : cases) {
    const std::string flag = tesmir_ps5::display_mode_flag(c.full, c.screen);
    EXPECT_EQ(flag, c.flag);
    // Both secrets appear as "-" on the command line and travel over standard input instead, in
    // the order of these options, as stream_input gives them.
    std::vector<std::string> want = {"--profile", "tesmir", "--ps5",  "--registkeyhex", "-",  "--morning",
                                     "-",         "--resolution", c.resolution, "--fps", c.rate,
                                     "--exit-app-on-stream-exit"};
    if (!c.flag.empty()) want.push_back(c.flag);
    for (const char* s : {"stream", "Den", "10.0.0.5"}) want.push_back(s);
    EXPECT_EQ(tesmir_ps5::stream_args(r, c.height, c.fps, flag), want);
    // Twelve fixed words and the three of "stream", name and host make 15; the display flag is the
    // sixteenth.
    EXPECT_EQ(want.size(), c.full ? 16u : 15u);
  }
  r.nickname.clear();
  // Without a flag, index 12 is "stream" and 13 the name, so an empty nickname is replaced by
  // "PS5" and the host keeps its place.
  EXPECT_EQ(tesmir_ps5::stream_args(r, 720, 30, "").at(13), "PS5");
  r.host.clear();
  // An empty host is still passed as an empty argument; leaving it out would make --host swallow
  // --registkeyhex.
  EXPECT_EQ(tesmir_ps5::wakeup_args(r), (std::vector<std::string>{"--ps5", "--host", "", "--registkeyhex", "-", "wakeup"}));
  EXPECT_EQ(tesmir_ps5::stream_input(r), (std::vector<std::string>{kRegistHex, kMorning}));
  EXPECT_EQ(tesmir_ps5::wakeup_input(r), (std::vector<std::string>{kRegistHex}));
}

// The stand-in client: each run records into {dir}/{command}.args, .env and .in; the wake-up touches {dir}/woken;
// the stream copies {dir}/log-cue (when there is one) into a session log and stays until it is ended, showing the
// client's window when {dir}/window names the window helper.
constexpr const char* kFakeClient = R"sh(#!/bin/sh
d="$(dirname "$0")/runs"
mkdir -p "$d"
for a in "$@"; do last="$a"; done
case " $* " in *" wakeup "*) cmd=wakeup ;; *) cmd=stream ;; esac
printf '%s\n' "$@" > "$d/$cmd.args"
env > "$d/$cmd.env"
cat > "$d/$cmd.in"
if [ "$cmd" = wakeup ]; then touch "$d/woken"; echo '{"ok":true}' > "$d/wakeup.out"; exit 0; fi
echo $$ > "$d/stream.pid"
logs="$XDG_DATA_HOME/Rovend/Rovend/log"
mkdir -p "$logs"
[ -f "$d/log-cue" ] && cp "$d/log-cue" "$logs/rovend_session_$$.log"
[ -f "$d/window" ] && exec "$(cat "$d/window")" --title rovend-ng:tesmir --no-commands
exec sleep 30
)sh";

// Runs the real start against files under a temporary root. The default ports are kept except for
// those replaced in SetUp, and the script's records in runs() show what the client was given.
class ClientStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables point below root, so the client's configuration and the script's session logs
    // land there and not in the home folder of whoever runs the tests.
    setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    fs::create_directories(root / "config" / "Rovend");
    // Settings that a start has no business with; WholeStartWakesTheMovedConsoleAndStreams checks
    // that they outlive the rewrite of this file.
    test_support::write_file(root / "config" / "Rovend" / "Rovend-tesmir.conf",
                             "[settings]\naudio_volume=77\n\n[keymap]\ncross=Return\n");
    exe = root / "client" / "rovend";
    // runs() is derived from exe, so exe must be set first. Creating it also creates the client
    // folder that the script is written into.
    fs::create_directories(runs());
    test_support::write_file(exe, kFakeClient);
    fs::permissions(exe, fs::perms::owner_all);
    settings.account_id = "AAECAwQFBgc=";
    settings.account_name = "me";
    // The last field is not base64 and the starts still succeed, so a start must not depend on
    // decoding it.
    settings.console = ps5::Console{"10.0.0.5", "Den", base::base64_encode(kRegist), kMorning, "not base64!"};
    // The getter reads the fixture's settings when it is called, so a test can change them after
    // SetUp and the next start sees the change.
    ports = tesmir_ps5::default_ports([this] { return settings; });
    ports.client_exe = [this](const fs::path&) { return exe; };
    ports.vulkan = [](const fs::path&) { return true; };
    ports.screen = [] { return std::optional<std::pair<int, int>>(std::pair{1920, 1080}); };
    // Returning false says that no window was closed, so the hour-long close_pause below is not
    // waited; a start that paused anyway would hang.
    ports.close_window = [this] {
      ++closes;
      return false;
    };
    ports.watch = [this](std::uint64_t g, bool full) {
      watched_generation = g;
      watched_full = full;
    };
    // The console's state follows the script: once the wake-up has touched "woken", answers gets
    // true. searched is filled under m, and the tests take m before they read it.
    ports.search = [this](std::string_view known) {
      std::lock_guard<std::mutex> g(m);
      searched.emplace_back(known);
      return answers(fs::exists(runs() / "woken"));
    };
    ports.wake_wait = 2s;
    ports.close_pause = std::chrono::hours(1);  // only after a window was asked to close
    ports.log_limits = {20ms, 20s};
  }
  void TearDown() override {
    // The stand-in keeps running like the real client; the test ends the one it started.
    if (fs::exists(runs() / "stream.pid")) {
      // The script writes its own process number and then uses exec, so the sleep or the window
      // helper that replaces the shell still has this number.
      const pid_t pid = std::stoi(test_support::read_file(runs() / "stream.pid"));
      // Zero or a negative number would make kill signal a whole group of processes, the test's
      // own among them.
      if (pid > 0) ::kill(pid, SIGKILL);
    }
    fs::remove_all(root);
  }
  fs::path runs() const { return exe.parent_path() / "runs"; }
  // The script prints each argument on a line of its own, so an empty argument comes back as an
  // empty string and still counts.
  std::vector<std::string> lines(const std::string& name) {
    std::vector<std::string> out;
    std::istringstream in(test_support::read_file(runs() / name));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  // Must be called before start_client: the script copies this file once, as it starts. Without it
  // no session log is written.
  void cue(const std::string& log) { test_support::write_file(runs() / "log-cue", log); }

  // Members are initialised in the order they are declared, so root has to stay above data, which
  // is built from it.
  fs::path root = test_support::appdata_dir("tesmir-ps5-start");
  fs::path data = root / "data";
  fs::path exe;
  ps5::Ps5Settings settings;
  tesmir_ps5::StartPorts ports;
  std::mutex m;
  std::vector<std::string> searched;
  // By default the search finds nothing.
  std::function<std::vector<DiscoveredConsole>(bool woken)> answers = [](bool) {
    return std::vector<DiscoveredConsole>{};
  };
  std::atomic<int> closes{0};
  std::uint64_t watched_generation = 0;
  bool watched_full = false;
};

TEST_F(ClientStartTest, WholeStartWakesTheMovedConsoleAndStreams) {
  answers = [](bool woken) {
    return std::vector<DiscoveredConsole>{{"10.0.0.7", "Den", woken ? "on" : "standby", "C3"}};
  };
  cue("[I] StreamConnection successfully received streaminfo\n");
  const std::uint64_t before = tesmir_ps5::START_GENERATION.load();
  auto r = tesmir_ps5::start_client(data, 720, 30, true, ports);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, "10.0.0.7");
  // A start raises the generation by exactly one and hands that number to the watcher, which can
  // then tell its own start from a later one.
  EXPECT_EQ(watched_generation, before + 1);
  EXPECT_TRUE(watched_full);
  EXPECT_EQ(closes.load(), 1) << "only the look for a window left open";

  const auto saved = tesmir_ps5::load_client_console(data, data_protect::Vault(data / "user.key"));
  EXPECT_EQ(saved, (tesmir_ps5::ClientConsoleRecord{"10.0.0.7", "Den", "", "me", kRegistHex, kMorning, "AAECAwQFBgc="}));
  EXPECT_EQ(lines("wakeup.args"), (std::vector<std::string>{"--ps5", "--host", "10.0.0.7", "--registkeyhex", "-", "wakeup"}));
  EXPECT_EQ(lines("wakeup.in"), (std::vector<std::string>{kRegistHex}));
  EXPECT_EQ(lines("stream.args"),
            (std::vector<std::string>{"--profile", "tesmir", "--ps5", "--registkeyhex", "-", "--morning", "-",
                                      "--resolution", "720", "--fps", "30", "--exit-app-on-stream-exit", "--zoom",
                                      "stream", "Den", "10.0.0.7"}));
  EXPECT_EQ(lines("stream.in"), (std::vector<std::string>{kRegistHex, kMorning}));
  // The key and the morning may reach the client through standard input only, since arguments show
  // up in process listings.
  for (const char* f : {"wakeup.args", "wakeup.env", "stream.args", "stream.env"}) {
    const std::string text = test_support::read_file(runs() / f);
    EXPECT_EQ(text.find(kRegistHex), std::string::npos) << f;
    EXPECT_EQ(text.find(kMorning), std::string::npos) << f;
  }
  const std::string conf = test_support::read_file(root / "config" / "Rovend" / "Rovend-tesmir.conf");
  // The start adds its own setting to the client's file and must leave the user's volume and key
  // map as they were.
  EXPECT_NE(conf.find("disconnect_action=nothing"), std::string::npos) << conf;
  EXPECT_NE(conf.find("audio_volume=77"), std::string::npos) << conf;
  EXPECT_NE(conf.find("cross=Return"), std::string::npos) << conf;
  std::lock_guard<std::mutex> g(m);
  ASSERT_GE(searched.size(), 2u);
  EXPECT_EQ(searched[0], "10.0.0.5");
  EXPECT_EQ(searched[1], "10.0.0.7");
}

TEST_F(ClientStartTest, TwoOtherConsolesKeepTheOldAddressAndCountAsNotSeen) {
  answers = [](bool) {
    return std::vector<DiscoveredConsole>{{"10.0.0.8", "A", "on", ""}, {"10.0.0.9", "B", "standby", ""}};
  };
  cue("[E] Session request connect failed eventually.\n");
  auto r = tesmir_ps5::start_client(data, 1080, 60, false, ports);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), tesmir_ps5::failure_message(tesmir_ps5::log_failure_text("connect failed"), false));
  EXPECT_EQ(lines("stream.args").back(), "10.0.0.5");
  EXPECT_EQ(lines("stream.args").size(), 15u);
  EXPECT_FALSE(fs::exists(runs() / "wakeup.args"));
  EXPECT_EQ(closes.load(), 2) << "before the start and after the failure";
}

// The answers ignore the wake-up, so the wait runs out and the stream is started all the same. A
// pause of 100 ms within 600 ms allows about six searches besides the first, hence the upper bound
// of 8.
TEST_F(ClientStartTest, StandbyThatNeverWakesStillStreams) {
  answers = [](bool) { return std::vector<DiscoveredConsole>{{"10.0.0.5", "Den", "standby", ""}}; };
  ports.wake_wait = 600ms;
  ports.wake_idle = 100ms;
  cue("[I] StreamConnection successfully received streaminfo\n");
  auto r = tesmir_ps5::start_client(data, 1080, 60, false, ports);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(fs::exists(runs() / "woken"));
  std::lock_guard<std::mutex> g(m);
  // Searches that return at once pause between them instead of spinning.
  EXPECT_GE(searched.size(), 2u);
  EXPECT_LE(searched.size(), 8u);
}

// The steps build on each other: each repairs the last cause before adding the next.
TEST_F(ClientStartTest, Failures) {
  settings.console.reset();
  EXPECT_EQ(tesmir_ps5::start_client(data, 0, 0, false, ports).error().message(), tesmir_ps5::msg::kPairFirst);
  // A key that can't be decoded counts as no pairing at all.
  settings.console = ps5::Console{"10.0.0.5", "Den", "!!", kMorning, ""};
  EXPECT_EQ(tesmir_ps5::start_client(data, 0, 0, false, ports).error().message(), tesmir_ps5::msg::kPairFirst);
  settings.console->regist_key = base::base64_encode(kRegist);

  ports.vulkan = [](const fs::path&) { return false; };
  EXPECT_EQ(tesmir_ps5::start_client(data, 0, 0, false, ports).error().message(), tesmir_ps5::msg::kNoVulkan);
  ports.vulkan = [](const fs::path&) { return true; };
  // Without an execute bit the file exists but can't be started, even by root. The message must
  // begin with the general text and carry something more after it.
  fs::permissions(exe, fs::perms::owner_read | fs::perms::owner_write);
  auto spawn = tesmir_ps5::start_client(data, 0, 0, false, ports);
  ASSERT_FALSE(spawn);
  EXPECT_EQ(spawn.error().message().rfind(tesmir_ps5::msg::kClientNotOpened, 0), 0u);
  EXPECT_GT(spawn.error().message().size(), tesmir_ps5::msg::kClientNotOpened.size());
  fs::remove(exe);
  // The client_exe port still names the path, so the missing file itself must lead to this
  // message.
  EXPECT_EQ(tesmir_ps5::start_client(data, 0, 0, false, ports).error().message(), tesmir_ps5::msg::kNoClient);
  EXPECT_FALSE(fs::exists(runs() / "stream.args"));
}

TEST_F(ClientStartTest, WholeStartPlacesTheClientsWindow) {
  ASSERT_NE(x11_test::server(), nullptr);
  // The script reads the helper's path from this file and becomes that program, which opens a
  // window under the client's title.
  test_support::write_file(runs() / "window", QV_X11_WINDOW_HELPER);
  cue("[I] StreamConnection successfully received streaminfo\n");
  answers = [](bool) { return std::vector<DiscoveredConsole>{{"10.0.0.5", "Den", "on", ""}}; };
  const auto defaults = tesmir_ps5::default_ports({});
  ports.watch = defaults.watch;
  ports.close_window = defaults.close_window;
  // The real close_window can report a closed window, and the fixture's hour would then be waited
  // in full.
  ports.close_pause = 10ms;
  auto r = tesmir_ps5::start_client(data, 1080, 60, false, ports);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, "10.0.0.5");
  EXPECT_FALSE(fs::exists(runs() / "wakeup.args")) << "an awake console is not woken";
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  EXPECT_TRUE(x11_test::wait_until(
      [&] {
        const auto boxes = x11_test::windows_titled(c, std::string(tesmir_ps5::kClientWindowTitle));
        // A window of 960x540 centred on 1920x1080: (1920 - 960) / 2 = 480 and (1080 - 540) / 2 =
        // 270.
        return boxes.size() == 1 && boxes[0].x == 480 && boxes[0].y == 270 && boxes[0].w == 960 && boxes[0].h == 540;
      },
      20s));
  xcb_disconnect(c);
  // The next start closes the window of this one: the stand-in ignores the request and, being ours, is ended.
  EXPECT_TRUE(tesmir_ps5::close_client_window());
  EXPECT_FALSE(tesmir_ps5::find_client_window());
  ++tesmir_ps5::START_GENERATION;  // the watcher of this start ends
}

// An empty file is enough here, and the client's own path needn't exist: the loader is looked for
// in that path's folder.
TEST(ClientVulkan, LoaderBesideTheClient) {
  const fs::path dir = test_support::appdata_dir("tesmir-ps5-vulkan");
  fs::create_directories(dir);
  test_support::write_file(dir / "libvulkan.so.1", "");
  EXPECT_TRUE(tesmir_ps5::vulkan_present(dir / "rovend"));
  fs::remove_all(dir);
}

}  // namespace
