// The window, font and shell commands through the real command table and dispatcher, with the shell and the outside
// faked: the full-monitor mode on and off in its order (and what a refusal stops), the end of the program, the
// snapshot shortcut's change with its way back to the old one, and the font list's reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/window_commands.h"
#include "capture/state.h"
#include "test_calls.h"

namespace {

using namespace std::chrono_literals;

// A shell that writes down every window operation in order; "main" exists unless told otherwise.
class RecordingShell : public shell::Shell {
 public:
  std::mutex m;
  std::vector<std::string> ops;
  bool has_main = true;
  bool full = false;
  std::optional<std::string> refuse_fullscreen;
  std::optional<int> exit_code;

  void note(std::string op) {
    std::lock_guard lock(m);
    ops.push_back(std::move(op));
  }
  std::vector<std::string> recorded() {
    std::lock_guard lock(m);
    return ops;
  }
  base::Status set_fullscreen(std::string_view label, bool on) override {
    note("fullscreen " + std::string(label) + (on ? " on" : " off"));
    if (refuse_fullscreen) return base::Error(*refuse_fullscreen);
    full = on;
    return {};
  }
  base::Result<bool> is_fullscreen(std::string_view) override {
    note("is_fullscreen");
    return full;
  }
  base::Status focus(std::string_view label) override {
    note("focus " + std::string(label));
    return base::Error("no focus here");  // ignored by the command
  }
  base::Result<std::uint64_t> native_window(std::string_view label) override {
    if (label != "main") return base::Error("no such window");
    return std::uint64_t{0x2a00007};
  }
  bool exists(std::string_view label) override { return label == "main" && has_main; }
  void exit(int code) override { exit_code = code; }

  bool emit_all(std::string_view, const json::Value&) override { return true; }
  bool emit_to(std::string_view, std::string_view, const json::Value&) override { return true; }
  capture::WindowView window(std::string_view) override { return {}; }
  void set_invoke_handler(shell::InvokeHandler) override {}
  void set_close_handler(std::function<void(const std::string&)>) override {}
  void register_scheme(std::string, shell::SchemeHandler) override {}
  base::Status create_window(const shell::WindowOptions&) override { return {}; }
  std::vector<std::string> labels() override { return {"main"}; }
  base::Status destroy(std::string_view) override { return {}; }
  base::Status set_title(std::string_view, std::string_view) override { return {}; }
  base::Status show(std::string_view) override { return {}; }
  base::Status hide(std::string_view) override { return {}; }
  base::Status place(std::string_view, int, int, int, int) override { return {}; }
  base::Status unminimize(std::string_view) override { return {}; }
  base::Result<bool> is_focused(std::string_view) override { return false; }
  base::Status set_capture_excluded(std::string_view, bool) override { return {}; }
  void post(std::function<void()> fn) override { fn(); }
  int run() override { return 0; }
};

class WindowCommandsTest : public ::testing::Test {
 protected:
  WindowCommandsTest() {
    state.config = std::make_shared<capture::SharedSettings>(config::Config{});
    state.config->update([](config::Config& c) { c.snap_hotkey = "Control+Shift+KeyS"; });
    ports.faces = [](std::span<const char32_t> probes) {
      fonts::Face f;
      f.families = {{"Kufi", "ar"}, {"Kufi Sans", "en"}};
      for (char32_t c : probes) f.has.push_back(c == U'\u0639' || c == U'\u0644');
      return std::vector<fonts::Face>{f};
    };
    ports.match = [this](std::string_view family, std::string_view lang) {
      matched.push_back(std::string(family) + "|" + std::string(lang));
      return family == "Segoe UI" ? std::string("Vazirmatn") : std::string(family);
    };
    ports.fill = [this](std::uint64_t w, bool fill) {
      char id[32];
      std::snprintf(id, sizeof id, "%#llx", static_cast<unsigned long long>(w));
      sh->note(std::string(fill ? "fill " : "unfill ") + id);
    };
    ports.detach = [this](std::function<void()> f) {
      sh->note("thread");
      pending.push_back(std::move(f));
    };
    ports.sleep = [this](std::chrono::milliseconds d) { sh->note("sleep " + std::to_string(d.count())); };
    ports.register_hotkey = [this](std::string_view keys) -> base::Status {
      registered.emplace_back(keys);
      if (keys == taken) return base::Error("the keys are grabbed (another app may use these keys)");
      return {};
    };
    ports.save_settings = [this](const config::Config& c) -> base::Status {
      saved.push_back(c.snap_hotkey);
      if (save_fails) return base::Error("disk full");
      return {};
    };
  }

  app::test::Reply call(std::string_view name, std::string_view args = "{}", std::string_view label = "main") {
    if (!d) {
      app::Bindings b;
      app::bind_window_commands(b, state, sh, ports);
      d = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b)), runtime);
    }
    return app::test::call(*d, name, args, label);
  }
  // Runs the started threads' bodies now, each on a thread of its own.
  void join_threads() {
    for (auto& f : pending) std::thread(std::move(f)).join();
    pending.clear();
  }

  app::AppState state;
  std::shared_ptr<RecordingShell> sh = std::make_shared<RecordingShell>();
  app::WindowPorts ports;
  std::vector<std::function<void()>> pending;
  std::vector<std::string> registered, saved, matched;
  std::string taken = "Alt+KeyQ";
  bool save_fails = false;
  shell::Runtime runtime{1, 1};
  std::unique_ptr<shell::Dispatcher> d;
};

TEST_F(WindowCommandsTest, FillScreenOnThenOff) {
  auto r = call("tesmir_fill_screen", R"({"on":true})");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text, "null");
  // The thread runs by itself, later: the window is moved again only while it is still full screen.
  join_threads();
  EXPECT_EQ(sh->recorded(), (std::vector<std::string>{"fullscreen main on", "fill 0x2a00007", "thread", "focus main",
                                                      "sleep 400", "is_fullscreen", "fill 0x2a00007"}));
  sh->ops.clear();
  r = call("tesmir_fill_screen", R"({"on":false})");
  EXPECT_EQ(r.text, "null");
  EXPECT_EQ(sh->recorded(), (std::vector<std::string>{"unfill 0x2a00007", "fullscreen main off"}));
}

TEST_F(WindowCommandsTest, FillScreenThreadSkipsAWindowNoLongerFull) {
  ASSERT_EQ(call("tesmir_fill_screen", R"({"on":true})").text, "null");
  sh->full = false;  // left full screen before the thread's look
  join_threads();
  const auto ops = sh->recorded();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "fill 0x2a00007"), 1);
}

TEST_F(WindowCommandsTest, FillScreenRefusalsAndMissingWindow) {
  // Off on a window never filled succeeds.
  EXPECT_EQ(call("tesmir_fill_screen", R"({"on":false})").text, "null");
  sh->ops.clear();
  sh->refuse_fullscreen = "the window manager refused";
  auto r = call("tesmir_fill_screen", R"({"on":true})");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "the window manager refused");
  EXPECT_EQ(sh->recorded(), (std::vector<std::string>{"fullscreen main on"}));  // not moved, no thread
  r = call("tesmir_fill_screen", R"({"on":false})");
  EXPECT_EQ(r.text, "the window manager refused");
  sh->has_main = false;
  EXPECT_EQ(call("tesmir_fill_screen", R"({"on":true})").text, "no window");
  EXPECT_EQ(call("tesmir_fill_screen", R"({"on":true})", "ov-1").text, "not allowed in this window");
}

TEST_F(WindowCommandsTest, QuitEndsTheProgramWithZero) {
  EXPECT_EQ(call("tesmir_quit", "{}", "ov-1").text, "not allowed in this window");
  EXPECT_FALSE(sh->exit_code);
  EXPECT_EQ(call("tesmir_quit").text, "null");
  EXPECT_EQ(sh->exit_code, 0);
}

TEST_F(WindowCommandsTest, SnapHotkeyChange) {
  struct Case {
    const char* keys;
    bool ok;
    std::string reply;
    std::vector<std::string> registered;
    std::vector<std::string> saved;
    std::string stored;
  };
  const Case cases[] = {
      {"  Control+Alt+KeyT \\t", true, "null", {"Control+Alt+KeyT"}, {"Control+Alt+KeyT"}, "Control+Alt+KeyT"},
      // Blanks clear the shortcut and store the empty text.
      {"   ", true, "null", {""}, {""}, ""},
      // Taken keys: the old shortcut is registered again and nothing is stored.
      {" Alt+KeyQ ",
       false,
       "the keys are grabbed (another app may use these keys)",
       {"Alt+KeyQ", "Control+Shift+KeyS"},
       {},
       "Control+Shift+KeyS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    registered.clear();
    saved.clear();
    state.config->update([](config::Config& l) { l.snap_hotkey = "Control+Shift+KeyS"; });
    const auto r = call("set_snap_hotkey", std::string(R"({"keys":")") + c.keys + "\"}");
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.text, c.reply);
    EXPECT_EQ(registered, c.registered);
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(state.config->get().snap_hotkey, c.stored);
  }
  // A failed save is the reply; the new shortcut stays in force for this run.
  save_fails = true;
  const auto r = call("set_snap_hotkey", R"({"keys":"Alt+KeyW"})");
  EXPECT_EQ(r.text, "disk full");
  EXPECT_EQ(state.config->get().snap_hotkey, "Alt+KeyW");
  EXPECT_EQ(call("set_snap_hotkey", R"({"keys":""})", "ov-1").text, "not allowed in this window");
}

TEST_F(WindowCommandsTest, FontListAnswersEveryWindow) {
  for (const char* label : {"main", "ov-1"}) {
    const auto r = call("list_fonts", "{}", label);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, R"([{"name":"Kufi Sans","covers":["ar"]}])");
  }
}

TEST_F(WindowCommandsTest, MatchFontNamesTheFamilyDrawnForTheLanguage) {
  // A name that is not installed answers the family the font system falls to; one that is, itself; a name with a
  // quote comes back as JSON text.
  EXPECT_EQ(call("match_font", R"({"family":"Segoe UI","lang":"fa"})", "ov-1").text, R"("Vazirmatn")");
  EXPECT_EQ(call("match_font", R"({"family":"Kufi \"Sans\"","lang":"ar"})").text, R"("Kufi \"Sans\"")");
  EXPECT_EQ(matched, (std::vector<std::string>{"Segoe UI|fa", "Kufi \"Sans\"|ar"}));
  EXPECT_FALSE(call("match_font", R"({"family":"Segoe UI"})").ok);
}

}  // namespace
