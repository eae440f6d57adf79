// The PS5 box's commands as the page calls them, through the real command table and dispatcher: the settings changes
// with their file and events, the status record, unlinking, the account lookup on a loopback stand-in of the maker's
// site, pairing with the fake registration console, the LAN search in a network namespace, and the two starts with a
// scripted client install and start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/tesmir_ps5_commands.h"
#include "app_records/client_console.h"
#include "app_records/prefs.h"
#include "capture/supervisor.h"
#include "config/defaults.h"
#include "config/load.h"
#include "fixture.h"
#include "json/writer.h"
#include "ps5/lib/lib.h"
#include "ps5/ps5_native/worker.h"
#include "rovend/netconfig.h"
#include "support/fake_console.h"
#include "support/http_server/server.h"
#include "support/regist_console.h"
#include "tesmir_ps5/link_text.h"
#include "test_calls.h"

namespace {

using namespace std::chrono_literals;
using account_test::kSiteToken;
using account_test::Rig;

// Read as a little-endian number these bytes are 0x0807060504030201, or 578437695752307201 in
// decimal, which is how the site would send the same account.
constexpr const char* kAccount = "AQIDBAUGBwg=";  // bytes 1..8
const std::string kPairFirst = "اول PS5 را با Pair Device وصل کنید.";

// 127.109.<process>.<host>: the registration port is fixed, so programs running side by side take addresses of their
// own.
std::string addr(int host) { return "127.109." + std::to_string(::getpid() % 250) + "." + std::to_string(host); }

// Joins the commands to real settings and PS5 state in a temporary folder, while the window
// events, the install, the start and the sleep are replaced by recorders. Tests change the state
// directly, send a command by name through call(), then compare the reply with the settings, the
// files and the recorded events.
class TesmirPs5Commands : public ::testing::Test {
 protected:
  TesmirPs5Commands() {
    // Set before the PS5 state is made, and again in the search test, which builds its own state
    // without this fixture.
    setenv("ROVEND_KEYS_FILE", PS5_KEYS_FILE, 1);
    state.config = std::make_shared<capture::SharedSettings>(config::Config{});
    state.account = std::make_shared<tesmir::AccountContext>(rig.generation, rig.options(site.origin()));
    ps5::Ps5Ports pp;
    // The recorders lock m, as log_lines() does, so a line may come from another thread while the
    // test reads.
    pp.emit = [this](const json::Value& v) {
      std::lock_guard l(m);
      ps5_events.push_back(v);
    };
    pp.log_line = [this](std::string_view line) {
      std::lock_guard l(m);
      log.emplace_back(line);
    };
    pp.error_line = [](std::string_view) {};
    pp.debug = [] { return false; };
    // The object is kept here as well as in the app state, so what a test sets on ps5 is what the
    // commands see.
    ps5 = state.ps5->init(std::make_shared<ps5::Ps5State>(rig.dir, std::move(pp)));
  }
  // The dispatcher goes first, because its commands use the account context; both end while the
  // site and the folder they point at still exist.
  ~TesmirPs5Commands() override {
    d.reset();
    state.account.reset();
  }

  // The ports of the test; a test changes `ports` before its first call.
  void bind() {
    app::Bindings b;
    app::TaskBindings t;
    app::bind_tesmir_ps5_commands(b, t, state, ports);
    d = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b), std::move(t)), runtime);
  }
  // The commands are bound at the first call and stay bound, so a later change to `ports` or a
  // replaced state.account has no promised effect. The values that the port functions read through
  // the fixture, such as install_error, can change between calls.
  app::test::Reply call(std::string_view name, std::string_view args = "{}", std::string_view label = "main") {
    if (!d) bind();
    return app::test::call(*d, name, args, label);
  }
  // Runs as the initialiser of `ports`, before the constructor's body. It copies events and
  // rig.dir, so both must be declared above `ports`.
  app::TesmirPs5Ports make_ports() {
    app::TesmirPs5Ports p;
    p.events = events;
    p.data_folder = rig.dir;
    p.config_path = rig.dir / "config.json";
    p.client_exe = [](const std::filesystem::path& data) { return data / "rovend" / "rovend"; };
    // Reports the scripted percentages, then either fails and leaves no file or writes the client
    // to the very path that client_exe names. After a success the next start therefore finds the
    // client installed.
    p.install = [this](const std::filesystem::path& data, const std::function<void(unsigned)>& progress) {
      for (unsigned pct : install_reports) progress(pct);
      if (!install_error.empty()) return base::Status(base::Error(install_error));
      std::filesystem::create_directories(data / "rovend");
      test_support::write_file(data / "rovend" / "rovend", "#!/bin/sh\n");
      return base::Status();
    };
    p.start = [this](const std::filesystem::path&, std::uint32_t h, std::uint32_t fps,
                     bool full) -> base::Result<std::string> {
      std::lock_guard l(m);
      starts.push_back({h, fps, full, slept});
      if (!start_error.empty()) return base::Error(start_error);
      return std::string("10.0.0.7");
    };
    // Adds up the time instead of waiting, so a two-second pause costs the tests nothing.
    p.sleep = [this](std::chrono::milliseconds ms) {
      std::lock_guard l(m);
      slept += ms;
    };
    p.log_line = [this](std::string_view line) {
      std::lock_guard l(m);
      log.emplace_back(line);
    };
    return p;
  }
  // Changes a copy of the current settings, so an account name stored earlier survives. The
  // console's keys stay empty, which will do because these tests replace the real start.
  void link(const std::string& host = "10.0.0.9") {
    auto s = ps5->settings();
    s.account_id = kAccount;
    s.console = ps5::Console{host, "Den", "", "", ""};
    ps5->save_settings(s);
  }
  config::Config settings() {
    // The copy is made inside with(), so what a test holds doesn't change under it when a command
    // updates the settings later.
    return state.config->with([](const config::Config& c) { return config::clone_settings(c); });
  }
  void set(const std::function<void(config::Config&)>& f) { state.config->update([&](config::Config& c) { f(c); }); }
  // The names of the events sent, in order ("*" for every window).
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : events->sent()) out.push_back(e.to + ":" + e.name);
    return out;
  }
  std::vector<std::string> log_lines() {
    std::lock_guard l(m);
    return log;
  }
  // Reads the file afresh, which shows that a change was saved and not only made in memory.
  std::string stored_title() {
    return config::load(rig.dir / "config.json").window_title;
  }

  struct Start {
    std::uint32_t height, fps;
    bool full;
    // All sleep recorded since the test last reset `slept`, not only that of the latest command.
    std::chrono::milliseconds slept_before;
  };

  // The site and the rig stand first because the constructor builds the account context from both.
  test_support::ScriptedServer site{"127.0.0.1"};
  Rig rig;
  app::AppState state;
  std::shared_ptr<ps5::Ps5State> ps5;
  std::shared_ptr<app::test::FakeEvents> events = std::make_shared<app::test::FakeEvents>();
  std::mutex m;
  std::vector<json::Value> ps5_events;
  std::vector<std::string> log;
  std::vector<unsigned> install_reports;
  std::string install_error, start_error;
  std::vector<Start> starts;
  std::chrono::milliseconds slept{0};
  app::TesmirPs5Ports ports = make_ports();
  // Declared before the dispatcher that refers to it, so it is destroyed after it.
  shell::Runtime runtime{2, 2};
  std::unique_ptr<shell::Dispatcher> d;
};

// The arguments are valid for each command, so a refusal can only come from the window's label.
// The console is linked first so that a forget that slipped through would show.
TEST_F(TesmirPs5Commands, EveryWindowButMainIsRefusedAndNothingChanges) {
  link();
  const std::pair<const char*, const char*> calls[] = {
      {"tesmir_ps5_account", R"({"onlineId":"x"})"}, {"tesmir_ps5_app", R"({"app":"sony"})"},
      {"tesmir_ps5_find", "{}"},
      {"tesmir_ps5_forget", "{}"},
      {"tesmir_ps5_pair", R"({"host":"127.0.0.1","pin":"12345678"})"},
      {"tesmir_ps5_quality", R"({"resolution":720,"fps":60})"},
      {"tesmir_ps5_start", "{}"},
      {"tesmir_ps5_status", "{}"},
      {"tesmir_rovend_get", "{}"},
      {"tesmir_rovend_start", R"({"full":true})"},
      {"tesmir_use_sony", "{}"},
  };
  for (const auto& [name, args] : calls) {
    const auto r = call(name, args, "overlay-1");
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.text, "not allowed in this window") << name;
  }
  EXPECT_TRUE(events->sent().empty());
  EXPECT_TRUE(ps5->settings().console.has_value());
  EXPECT_EQ(site.request_count(), 0u);
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "config.json"));
  EXPECT_FALSE(std::filesystem::exists(tesmir::prefs_path(rig.dir)));
  EXPECT_TRUE(starts.empty());
  // The same command from the main window works, which ties the refusals above to the label alone.
  EXPECT_EQ(call("tesmir_rovend_get").text, "null");
}

// Values outside the two choices are replaced, not refused: 1440 at 120 is stored as 1080 at 30.
// Memory and file must agree, and each call sends exactly two events, the settings to every window
// and then the source to the main one.
TEST_F(TesmirPs5Commands, QualityIsNormalisedSavedAndAnnounced) {
  struct Case {
    const char* args;
    std::uint32_t resolution, fps;
  } cases[] = {
      {R"({"resolution":1440,"fps":120})", 1080, 30},  // anything but 720 and 60 is 1080 and 30
      {R"({"resolution":720,"fps":60})", 720, 60},
      {R"({"resolution":0,"fps":0})", 1080, 30},
  };
  for (const Case& c : cases) {
    const std::size_t before = events->sent().size();
    ASSERT_EQ(call("tesmir_ps5_quality", c.args).text, "null") << c.args;
    EXPECT_EQ(settings().ps5_resolution, c.resolution) << c.args;
    EXPECT_EQ(settings().stream_fps, c.fps) << c.args;
    const config::Config stored = config::load(rig.dir / "config.json");
    EXPECT_EQ(stored.ps5_resolution, c.resolution);
    EXPECT_EQ(stored.stream_fps, c.fps);
    const auto sent = events->sent();
    ASSERT_EQ(sent.size(), before + 2) << c.args;
    EXPECT_EQ(sent[before].to + sent[before].name, "*config");
    EXPECT_EQ(sent[before + 1].to + sent[before + 1].name, "maintesmir-source");
    EXPECT_EQ(sent[before + 1].payload.find("stream_fps")->as_u64(), c.fps);
  }
}

// Each field starts with a value that the command has to change, so one it skipped would show. The
// new source is a window title, and a crop or overlay place chosen for the old window would not
// fit it.
TEST_F(TesmirPs5Commands, UseSonyClearsTheOverlayPlaceAndSwitchesOverlaysOn) {
  set([](config::Config& c) {
    c.window_title = "Some game";
    c.overlays_enabled = false;
    c.overlay_window = "Other";
    c.overlay_crop = config::CropRect{0.1, 0.1, 0.5, 0.5};
    c.source_crop = config::CropRect{0.2, 0.2, 0.5, 0.5};
    c.libre_key = "tsk_secret";
  });
  ASSERT_EQ(call("tesmir_use_sony").text, "null");
  const config::Config c = settings();
  EXPECT_EQ(c.window_title, "PS Remote Play");
  EXPECT_TRUE(c.overlays_enabled);
  EXPECT_EQ(c.overlay_window, "");
  EXPECT_FALSE(c.overlay_crop);
  EXPECT_FALSE(c.source_crop);
  EXPECT_EQ(stored_title(), "PS Remote Play");
  ASSERT_EQ(event_names(), (std::vector<std::string>{"*:config", "main:tesmir-source"}));
  // The copy every window gets has no account token.
  EXPECT_EQ(json::to_text(events->sent()[0].payload).find("tsk_secret"), std::string::npos);
}

TEST_F(TesmirPs5Commands, AFailedSaveIsAStatusLineAndTheEventsStillGo) {
  // The folder's name is taken by a plain file, so the save fails for root too, which a folder
  // without write permission would not ensure.
  ports.config_path = rig.dir / "no-such-folder" / "config.json";
  std::filesystem::create_directories(rig.dir);
  test_support::write_file(rig.dir / "no-such-folder", "a file where the folder should be");
  // The command still replies as if it had succeeded; the failed save shows up in the log alone.
  ASSERT_EQ(call("tesmir_use_sony").text, "null");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"*:config", "main:tesmir-source"}));
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[settings] config.json was not saved: ")) << lines[0];
}

// The comparison neither trims nor ignores case: "Sony" and "sony " both fall back to tesmir,
// without an error.
TEST_F(TesmirPs5Commands, AppChoiceIsExactlySonyOrTesmir) {
  for (const auto& [app, stored] : std::vector<std::pair<std::string, std::string>>{
           {"sony", "sony"}, {"Sony", "tesmir"}, {"", "tesmir"}, {"sony ", "tesmir"}, {"tesmir", "tesmir"}}) {
    ASSERT_EQ(call("tesmir_ps5_app", R"({"app":")" + app + "\"}").text, "null");
    EXPECT_EQ(tesmir::load_prefs(rig.dir).ps5_app, stored) << app;
  }
}

TEST_F(TesmirPs5Commands, StatusWithoutAndWithAConsole) {
  ps5->set_error("The PS5 didn't accept the PIN. Open Link Device on the PS5 again and type the new PIN.");
  set([](config::Config& c) { c.stream_fps = 60; });
  auto r = call("tesmir_ps5_status");
  ASSERT_TRUE(r.ok) << r.text;
  // The whole text is compared, so the keys have to stay in alphabetical order. The stored English
  // error comes out as the Persian advice, and "rovend" is true although no client has been
  // installed in this folder.
  EXPECT_EQ(r.text,
            R"({"account":false,"app":"tesmir","error":"PS5 کد را قبول نکرد. در PS5 (با «حساب دوم») دوباره Settings › )"
            R"(System › Remote Play › Pair Device را بزنید و عدد تازه را بنویسید.","fps":60,"host":"","nickname":"",)"
            R"("online_id":"","paired":false,"resolution":1080,"rovend":true})");
  ps5->set_error("");
  // The name has to be stored on its own, since link() sets only the account id and the console.
  ASSERT_TRUE(ps5->set_psn_account(kAccount, "second.one"));
  link("10.0.0.9");
  ASSERT_TRUE(tesmir::write_prefs(rig.dir, {.ps5_app = "sony"}));
  set([](config::Config& c) { c.ps5_resolution = 720; });
  EXPECT_EQ(call("tesmir_ps5_status").text,
            R"({"account":true,"app":"sony","error":"","fps":60,"host":"10.0.0.9","nickname":"Den",)"
            R"("online_id":"second.one","paired":true,"resolution":720,"rovend":true})");
}

// The first call finds no account, console or record and still succeeds. The second has all three
// to remove; the record file only has to exist, so "{}" will do.
TEST_F(TesmirPs5Commands, ForgetRunsEveryStepEvenWithNothingToForget) {
  EXPECT_EQ(call("tesmir_ps5_forget").text, "null");
  EXPECT_FALSE(std::filesystem::exists(tesmir_ps5::client_console_path(rig.dir)));

  link();
  ASSERT_TRUE(ps5->set_psn_account(kAccount, "second.one"));
  test_support::write_file(tesmir_ps5::client_console_path(rig.dir), "{}");
  EXPECT_EQ(call("tesmir_ps5_forget").text, "null");
  EXPECT_FALSE(ps5->settings().console);
  EXPECT_EQ(ps5->settings().account_id, "");
  EXPECT_FALSE(std::filesystem::exists(tesmir_ps5::client_console_path(rig.dir)));
}

TEST_F(TesmirPs5Commands, AccountNeedsTheMakersSignIn) {
  const auto r = call("tesmir_ps5_account", R"({"onlineId":"second.one"})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "اول با حساب تسمیر وارد شوید.");
  EXPECT_EQ(site.request_count(), 0u);
  // A wrong type is reported before the sign-in is looked at: the caller is still signed out here
  // and gets the argument error.
  EXPECT_EQ(call("tesmir_ps5_account", R"({"onlineId":5})").text.find("invalid args `onlineId`"), 0u);
}

TEST_F(TesmirPs5Commands, ABuildWithoutTheAccountServiceSaysSoSignedInOrNot) {
  // Names under .invalid are reserved and never resolve. Replaced before the first call, while
  // nothing is bound yet.
  state.account = std::make_shared<tesmir::AccountContext>(rig.generation, rig.options("https://tesmir.invalid"));
  // With and without a token the text is the same, so the missing service must be checked before
  // the sign-in; otherwise a signed-out user would be sent to sign in for nothing.
  for (const std::string& token : {std::string(), kSiteToken}) {
    set([token](config::Config& c) { c.libre_key = token; });
    const auto r = call("tesmir_ps5_account", R"({"onlineId":"second.one"})");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "این نسخه سرویس حساب تسمیر ندارد؛ حساب PSN از این راه پیدا نمی‌شود.");
  }
  EXPECT_EQ(site.request_count(), 0u);
}

TEST_F(TesmirPs5Commands, AccountLookupOutcomes) {
  set([](config::Config& c) { c.libre_key = kSiteToken; });
  const std::string wrong = "شمارهٔ حساب درست نبود.";
  const std::string signed_out = "ورود شما معتبر نیست؛ از «خروج» بیرون بیایید و دوباره وارد شوید.";
  // The status is judged before the body: 401 fails although its body looks usable, and 403 needs
  // no JSON. The id must then fit an unsigned 64-bit number, so 18446744073709551616, one above
  // the largest, is refused, as are a minus sign and a letter, while a leading plus passes. The
  // reply is the site's spelling of the name, or the typed one when the site gives none.
  struct Case {
    test_support::Reply answer;
    bool ok;
    std::string reply;
  } cases[] = {
      {{.status = 401, .body = R"({"account_id":"5","online_id":"x"})"}, false, signed_out},
      {{.status = 403, .body = "not json"}, false, signed_out},
      {{.status = 200, .body = R"({"account_id":"-1"})"}, false, wrong},
      {{.status = 200, .body = R"({"account_id":"12a4"})"}, false, wrong},
      {{.status = 200, .body = R"({"account_id":"18446744073709551616"})"}, false, wrong},
      {{.status = 200, .body = R"({"account_id":"+123"})"}, true, R"("second.one")"},
      {{.status = 200, .body = R"({"account_id":"7","online_id":"Second.One"})"}, true, R"("Second.One")"},
  };
  for (const Case& c : cases) {
    site.reply(c.answer);
    // The \t reaches the command as a JSON escape for a tab, so tabs are trimmed as well as
    // spaces.
    const auto r = call("tesmir_ps5_account", R"({"onlineId":"  second.one\t"})");
    EXPECT_EQ(r.ok, c.ok) << c.answer.body;
    EXPECT_EQ(r.text, c.reply) << c.answer.body;
  }
  // The id went out trimmed, with the token, to the site's lookup.
  const auto sent = site.requests().front();
  EXPECT_EQ(sent.path, "/wp-json/tsapp/v1/msg/psn");
  EXPECT_EQ(sent.body, R"({"online_id":"second.one"})");
  EXPECT_EQ(*sent.header("X-Tsapp-Token"), kSiteToken);
  // The last answer is stored: 7 as 8 little-endian bytes.
  EXPECT_EQ(ps5->settings().account_id, "BwAAAAAAAAA=");
  EXPECT_EQ(ps5->settings().account_name, "Second.One");
}

TEST_F(TesmirPs5Commands, AnotherAccountDropsTheLinkedConsoleTheSameKeepsIt) {
  set([](config::Config& c) { c.libre_key = kSiteToken; });
  link();  // account kAccount: the number 0x0807060504030201
  // This number is kAccount written in decimal, so the account is unchanged and the console stays.
  // A pairing belongs to one account, which is why the 9 below drops it.
  site.reply({.status = 200, .body = R"({"account_id":"578437695752307201"})"});
  ASSERT_TRUE(call("tesmir_ps5_account", R"({"onlineId":"a"})").ok);
  EXPECT_TRUE(ps5->settings().console);
  site.reply({.status = 200, .body = R"({"account_id":"9"})"});
  ASSERT_TRUE(call("tesmir_ps5_account", R"({"onlineId":"a"})").ok);
  EXPECT_FALSE(ps5->settings().console);
}

TEST_F(TesmirPs5Commands, AccountLookupTimeout) {
  set([](config::Config& c) { c.libre_key = kSiteToken; });
  auto o = rig.options(site.origin());
  // The site stalls for 60 s, far beyond this limit, so the reply has to come from the timeout. It
  // has its own text, different from that of a bad answer or a refused sign-in.
  o.waits.psn_timeout = 200ms;
  state.account = std::make_shared<tesmir::AccountContext>(rig.generation, o);
  site.reply({.status = 200, .body = "{}", .stall = 60s});
  const auto r = call("tesmir_ps5_account", R"({"onlineId":"a"})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "جواب سونی دیر آمد (اینترنت شما وصل است). یک دقیقه بعد دوباره «پیدا کردن حساب» را بزنید.");
}

// Shortens the registration waits. The network settings are shared by the whole process, so they
// are reset before and after; otherwise these values would leak into other tests.
class TesmirPs5Pair : public TesmirPs5Commands {
 protected:
  void SetUp() override {
    rovend_net_config_reset();
    rovend_net_config()->regist_timeout_ms = 2000;
    rovend_net_config()->regist_pause_ms = 5;
    // The library must be ready before the first pairing.
    ASSERT_TRUE(ps::lib::ensure_init());
  }
  void TearDown() override { rovend_net_config_reset(); }
};

// Three conditions are met one after another: an account, a PIN of eight digits, and a console
// that accepts it. The first two fail with their own text before the third is reached.
TEST_F(TesmirPs5Pair, PairsTheFakeConsoleAndTranslatesFailures) {
  const std::string host = addr(1);
  rovend_test::FakeRegistConsole console(host, true, 12345678);
  console.body =
      "AP-Ssid: ssid\r\nPS5-Mac: 0A1b2C3d4E5f\r\nPS5-RegistKey: 3132616263643334\r\nRP-KeyType: 0x10\r\n"
      "RP-Key: 00112233445566778899AABBCCDDEEFF\r\nPS5-Nickname: Living room\r\n";
  // The PIN is typed with a space in the middle and still has to match the console's 12345678, so
  // spaces are dropped before the digits are counted.
  const std::string args = R"({"host":")" + host + R"(","pin":"1234 5678"})";

  // No account: its text, and the console hears nothing.
  auto r = call("tesmir_ps5_pair", args);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "اول آیدی PSN (حساب دوم) را بنویسید و «پیدا کردن حساب» را بزنید.");
  EXPECT_FALSE(ps5->settings().console);

  ASSERT_TRUE(ps5->set_psn_account(kAccount, "second.one"));
  r = call("tesmir_ps5_pair", R"({"host":")" + host + R"(","pin":"1234567"})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "کد Pair Device هشت رقم است.");

  r = call("tesmir_ps5_pair", args);
  ASSERT_TRUE(r.ok) << r.text;
  // The reply is the nickname from the console's answer, while the address saved below is the one
  // the caller gave.
  EXPECT_EQ(r.text, R"("Living room")");
  ASSERT_TRUE(ps5->settings().console);
  EXPECT_EQ(ps5->settings().console->host, host);

  // A console that refuses the PIN: the Persian advice.
  rovend_test::FakeRegistConsole refusing(addr(2), true, 12345678);
  refusing.body = console.body;
  refusing.status_line = "HTTP/1.1 403 Forbidden\r\nRP-Application-Reason: 80108b09\r\n";
  r = call("tesmir_ps5_pair", R"({"host":")" + addr(2) + R"(","pin":"12345678"})");
  EXPECT_FALSE(r.ok);
  // The English fragment is enough to pick the same Persian text, so the console's refusal must be
  // recognised by it.
  EXPECT_EQ(r.text, tesmir_ps5::link_error_text("didn't accept the PIN"));
  // The PIN reaches no log line.
  for (const auto& line : log_lines()) EXPECT_EQ(line.find("12345678"), std::string::npos) << line;
}

TEST(TesmirPs5Find, FoundConsolesInKeyOrderAndNoneIsAnEmptyList) {
  const auto dir = test_support::appdata_dir("tesmir_ps5_find");
  const int r = rovend_test::run_in_netns([&] {
    setenv("ROVEND_KEYS_FILE", PS5_KEYS_FILE, 1);
    // The outcome leaves the namespace as a number: bit 1 stands for a wrong reply with a console,
    // bit 2 for one without, and -1 is kept for a namespace that could not be made.
    int bad = 0;
    for (const bool with_console : {true, false}) {
      std::unique_ptr<rovend_test::FakeDiscoveryConsole> console;
      if (with_console) {
        console = std::make_unique<rovend_test::FakeDiscoveryConsole>("127.0.0.1", 9302);
        // The fake answers with 620, the standby status that the expected list shows.
        console->set_answer(rovend_test::FakeDiscoveryConsole::answer(620, "C1", "00030010", "09000000"));
      }
      app::AppState state;
      state.config = std::make_shared<capture::SharedSettings>(config::Config{});
      ps5::Ps5Ports pp;
      pp.timing.search_limit = 600ms;  // the program's 6 s, shortened
      auto st = state.ps5->init(std::make_shared<ps5::Ps5State>(dir, std::move(pp)));
      auto s = st->settings();
      // The linked console is stored in both rounds and has the fake's address. The second round
      // still expects an empty list, so a stored console that doesn't answer must not be listed.
      s.console = ps5::Console{"127.0.0.1", "Den", "", "", ""};
      st->save_settings(s);
      shell::Runtime runtime{2, 2};
      app::Bindings b;
      app::TaskBindings t;
      // The ports are left empty: the search works through the PS5 state and needs none of them.
      app::bind_tesmir_ps5_commands(b, t, state, {});
      shell::Dispatcher d(app::table_commands(std::move(b), std::move(t)), runtime);
      const auto got = app::test::call(d, "tesmir_ps5_find", "{}", "main");
      const std::string want =
          with_console ? R"([{"host":"127.0.0.1","id":"","name":"Fake-C1","status":"standby"}])" : "[]";
      if (!got.ok || got.text != want) bad |= with_console ? 1 : 2;
    }
    return bad;
  });
  if (r == -1) GTEST_SKIP() << "network namespaces need root";
  EXPECT_EQ(r, 0);
}

// The check for a console comes before anything else, so a refused start sends no event, leaves
// the source alone and writes no file. The second command gets its `full`, or it would fail on its
// arguments instead.
TEST_F(TesmirPs5Commands, StartsNeedALinkedConsole) {
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"tesmir_ps5_start", "{}"}, {"tesmir_rovend_start", R"({"full":true})"}}) {
    const auto r = call(name, args);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.text, kPairFirst) << name;
  }
  EXPECT_TRUE(events->sent().empty());
  EXPECT_EQ(settings().window_title, config::Config{}.window_title);
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "config.json"));
  EXPECT_TRUE(starts.empty());
}

TEST_F(TesmirPs5Commands, StartHereSwitchesTheSourceAndAsksForPlay) {
  link("10.0.0.9");
  // Switched off beforehand, so that the start is seen to allow waking again.
  ps5->wake_allowed().store(false);
  set([](config::Config& c) {
    c.overlays_enabled = false;
    c.overlay_window = "Other";
    c.source_crop = config::CropRect{0.2, 0.2, 0.5, 0.5};
  });
  struct Case {
    // A missing or null `full` means true, and only false turns it off; a value of another type is
    // refused, as the last line of the test shows.
    const char* args;
    bool full;
  } cases[] = {{"{}", true}, {R"({"full":null})", true}, {R"({"full":false})", false}};
  for (const Case& c : cases) {
    const std::size_t before = events->sent().size();
    const auto r = call("tesmir_ps5_start", c.args);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, R"("10.0.0.9")");
    const auto sent = events->sent();
    // The order matters: the new settings and source go out before the request to play, which
    // would otherwise meet a page that still has the old source.
    ASSERT_EQ(sent.size(), before + 3);
    EXPECT_EQ(sent[before].name, "config");
    EXPECT_EQ(sent[before + 1].name, "tesmir-source");
    EXPECT_EQ(sent[before + 2].to + ":" + sent[before + 2].name, "main:tesmir-play");
    EXPECT_EQ(json::to_text(sent[before + 2].payload), c.full ? "true" : "false") << c.args;
  }
  EXPECT_TRUE(ps5->wake_allowed().load());
  const config::Config c = settings();
  EXPECT_EQ(c.window_title, "ps5:");
  // Unlike tesmir_use_sony, which switches overlays on.
  EXPECT_FALSE(c.overlays_enabled);  // left as it was
  EXPECT_EQ(c.overlay_window, "");
  EXPECT_FALSE(c.source_crop);
  EXPECT_EQ(stored_title(), "ps5:");
  EXPECT_FALSE(call("tesmir_ps5_start", R"({"full":"yes"})").ok);
}

// The command and the supervisor share nothing but the settings and the PS5 state. The title
// "ps5:" has to be enough for one pass to choose the PS5 worker.
TEST_F(TesmirPs5Commands, StartHereHandsTheSourceToThePs5Worker) {
  link("10.0.0.9");
  ASSERT_TRUE(call("tesmir_ps5_start", R"({"full":true})").ok);
  // The capture supervisor's next pass takes "ps5:" up and starts the PS5 worker, which reports on the status line.
  auto reported = std::make_shared<std::atomic<int>>(0);
  ps5::WorkerPorts worker;
  worker.status = [reported](capture::CaptureState&, std::string) { reported->fetch_add(1); };
  // Finds no console, so the worker looks for nothing on the real network.
  worker.search = [](ps5::Ps5State&) { return std::vector<ps5::FoundPs5>{}; };
  capture::SupervisorPorts sp;
  ps5::bind_supervisor(sp, ps5, worker);
  auto cap = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  capture::Supervisor supervisor(cap, state.config, sp);
  EXPECT_EQ(supervisor.pass().source, "ps5:");
  // The report may come some time after pass() has returned, so it is waited for.
  EXPECT_TRUE(account_test::eventually([&] { return reported->load() > 0; }, 20s));
}

// Here `full` is required, while tesmir_ps5_start takes a missing one as true.
TEST_F(TesmirPs5Commands, RovendStartNeedsFull) {
  link();
  const auto r = call("tesmir_rovend_start", "{}");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.text.starts_with("invalid args `full` for command `tesmir_rovend_start`")) << r.text;
  EXPECT_TRUE(events->sent().empty());
  EXPECT_TRUE(starts.empty());
}

TEST_F(TesmirPs5Commands, RovendStartInstallsTheMissingClientWithEachPercentageOnce) {
  link();
  // Eight reports with repeats become four events, one for each new value, so the page isn't
  // flooded. The leading 0 must be sent too, so the last value sent can't simply start out as 0.
  install_reports = {0, 0, 10, 10, 10, 55, 100, 100};
  set([](config::Config& c) {
    c.ps5_resolution = 720;
    c.stream_fps = 60;
    c.overlays_enabled = false;
  });
  const auto r = call("tesmir_rovend_start", R"({"full":false})");
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, R"("10.0.0.7")");
  std::vector<std::string> percentages;
  for (const auto& e : events->sent())
    if (e.name == "tesmir-rovend") percentages.push_back(e.to + json::to_text(e.payload));
  EXPECT_EQ(percentages, (std::vector<std::string>{"*0", "*10", "*55", "*100"}));
  // The source changes only after the install has finished, so its event follows every percentage.
  EXPECT_EQ(event_names().back(), "main:tesmir-source");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].height, 720u);
  EXPECT_EQ(starts[0].fps, 60u);
  EXPECT_FALSE(starts[0].full);
  EXPECT_EQ(starts[0].slept_before, 0ms);
  const config::Config c = settings();
  // The same title that the client's window carries, so the capture finds that window by name.
  EXPECT_EQ(c.window_title, "rovend-ng:tesmir");
  EXPECT_TRUE(c.overlays_enabled);
  EXPECT_EQ(stored_title(), "rovend-ng:tesmir");

  // Installed now: the next start installs nothing.
  install_reports = {0};
  ASSERT_TRUE(call("tesmir_rovend_start", R"({"full":true})").ok);
  EXPECT_EQ(starts.size(), 2u);
  EXPECT_TRUE(starts[1].full);
}

// The order is install, switch, start. A failed install stops before the switch and leaves the old
// source; a failed start comes after it, so the new source stays in memory and in the file.
TEST_F(TesmirPs5Commands, RovendFailedInstallChangesNothingFailedStartKeepsTheSwitch) {
  link();
  install_reports = {3};
  install_error = "دانلود برنامهٔ ریموت انجام نشد؛ اینترنت را بررسی کنید.";
  auto r = call("tesmir_rovend_start", R"({"full":true})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, install_error);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"*:tesmir-rovend"}));
  EXPECT_EQ(settings().window_title, config::Config{}.window_title);
  EXPECT_TRUE(starts.empty());

  // The first attempt left no client behind, so this call installs again before it gets as far as
  // the failing start.
  install_error.clear();
  start_error = "اول PS5 را وصل کنید.";
  r = call("tesmir_rovend_start", R"({"full":true})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, start_error);
  EXPECT_EQ(settings().window_title, "rovend-ng:tesmir");
  EXPECT_EQ(stored_title(), "rovend-ng:tesmir");
}

// A wait of 2000 ms comes first only when the old source begins with "ps5:", since that is the
// program's own stream. "ps5" lacks the colon and "PS5:" has the wrong case, so neither waits.
TEST_F(TesmirPs5Commands, RovendWaitsOnlyAfterTheProgramsOwnStream) {
  link();
  std::filesystem::create_directories(rig.dir / "rovend");
  // The client is already in place, so no install runs in between.
  test_support::write_file(rig.dir / "rovend" / "rovend", "#!/bin/sh\n");
  struct Case {
    const char* source;
    std::chrono::milliseconds wait;
  } cases[] = {{"ps5:", 2000ms}, {"ps5:den", 2000ms}, {"ps5", 0ms}, {"PS5:", 0ms}, {"Some game", 0ms}};
  for (const Case& c : cases) {
    set([&](config::Config& cfg) { cfg.window_title = c.source; });
    // Each start changes the title to the client's and `slept` only grows, so both are set anew
    // for every case.
    slept = 0ms;
    ASSERT_TRUE(call("tesmir_rovend_start", R"({"full":true})").ok) << c.source;
    EXPECT_EQ(starts.back().slept_before, c.wait) << c.source;
  }
}

}  // namespace
