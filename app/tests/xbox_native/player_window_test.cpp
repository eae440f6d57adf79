// Microsoft's web player window through open_xbox and the start-up step, on a shell that records what it is asked:
// the window's fixed options and link rules, one window however often it is asked for, the window rule, the start
// page's parse failure, and which arguments and titles open it at start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "../app/test_calls.h"
#include "app/xbox_commands.h"
#include "capture/log_ring.h"
#include "shell_support/recording_shell.h"
#include "support/files.h"
#include "video_source/xbox_player.h"
#include "xbox_fixture.h"

namespace {

struct PlayerFixture {
  explicit PlayerFixture(std::string_view name) : env(name) {
    env.ctx->services.player_start_page = "https://www.xbox.test/remoteplay";
    env.ctx->services.player_domains = {"xbox.test", "live.test"};
    state.config = std::make_shared<capture::SharedSettings>(config::Config{});
    state.xbox = env.make();
  }
  app::test::Reply call(std::string_view name, std::string_view label = "main") {
    if (!d) {
      app::Bindings b;
      app::TaskBindings t;
      app::bind_xbox_commands(b, t, state, sh, env.dir);
      d = std::make_unique<shell::Dispatcher>(app::table_commands(std::move(b), std::move(t)), runtime);
    }
    return app::test::call(*d, name, "{}", label);
  }
  // What the start-up step writes to standard error.
  std::string start(const std::vector<std::string>& args) {
    std::FILE* err = std::tmpfile();
    app::open_xbox_at_start(*sh, state, args, env.dir, err);
    std::rewind(err);
    std::string text;
    for (int ch; (ch = std::fgetc(err)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(err);
    return text;
  }

  xbox_test::Env env;
  app::AppState state;
  std::shared_ptr<test_support::RecordingShell> sh = std::make_shared<test_support::RecordingShell>();
  shell::Runtime runtime{1, 1};
  std::unique_ptr<shell::Dispatcher> d;
};

TEST(XboxPlayerWindow, OpenTwiceMakesOneWindowAndBringsItBack) {
  PlayerFixture f("player_twice");
  auto first = f.call("open_xbox");
  ASSERT_TRUE(first.ok) << first.text;
  EXPECT_EQ(first.text, "null");
  ASSERT_EQ(f.sh->created().size(), 1u);
  const shell::WindowOptions w = f.sh->created().front();
  EXPECT_EQ(w.label, "xbox");
  EXPECT_EQ(w.title, "Xbox — Tesmir");
  EXPECT_EQ(w.page, "https://www.xbox.test/remoteplay");
  EXPECT_EQ(std::vector<int>({w.width, w.height, w.min_width, w.min_height}), std::vector<int>({1280, 760, 640, 400}));
  EXPECT_EQ(w.data_folder, f.env.dir / "xbox-web");
  EXPECT_EQ(w.init_script, video_source::player_visibility_script());
  EXPECT_TRUE(w.init_script_all_frames);
  EXPECT_TRUE(w.autoplay);
  // The engine's switches against throttling and backgrounding of a hidden window, all off; one the engine lacks is
  // a line of the log.
  for (const char* id : {"HiddenPageDOMTimerThrottling", "HiddenPageCSSAnimationSuspension", "DOMTimersThrottling",
                         "PageVisibilityBasedProcessSuppression", "RequiresUserGestureForMediaPlayback"})
    EXPECT_NE(std::find(w.engine_features.begin(), w.engine_features.end(), std::pair<std::string, bool>(id, false)),
              w.engine_features.end())
        << id;
  ASSERT_TRUE(w.on_missing_feature);
  w.on_missing_feature("SomeFeature");
  EXPECT_NE(capture::log_text().find("[xbox] the player window's web engine has no feature SomeFeature; it is left as it is"),
            std::string::npos);
  // The rules are the services' domains: a subdomain passes, another host does not (and is refused as a page too).
  ASSERT_TRUE(w.allowed_page && w.on_navigation && w.on_new_window);
  EXPECT_TRUE(w.allowed_page("https://login.live.test/oauth"));
  EXPECT_FALSE(w.allowed_page("https://example.test/"));
  EXPECT_TRUE(w.on_navigation("https://www.xbox.test/play/launch"));
  EXPECT_TRUE(w.on_new_window("about:blank"));

  f.sh->clear_calls();
  auto second = f.call("open_xbox");
  ASSERT_TRUE(second.ok) << second.text;
  EXPECT_EQ(f.sh->created().size(), 1u);
  EXPECT_EQ(f.sh->calls(), (std::vector<std::string>{"unminimize xbox", "show xbox", "focus xbox"}));

  // Steps that fail on the existing window are not looked at.
  f.sh->steps_fail = true;
  EXPECT_TRUE(f.call("open_xbox").ok);
  EXPECT_EQ(f.sh->created().size(), 1u);
}

// A shell on which a second open made the window between this open's look for it and its own creation.
struct RacedShell : test_support::RecordingShell {
  bool raced = false;
  base::Status create_window(const shell::WindowOptions& o) override {
    if (std::exchange(raced, true)) return RecordingShell::create_window(o);
    add_window(o.label);
    return base::Error("a window with this label exists", o.label);
  }
};

TEST(XboxPlayerWindow, AnOpenThatLosesTheRaceToMakeTheWindowBringsBackTheOneMade) {
  PlayerFixture f("player_raced");
  RacedShell sh;
  ASSERT_TRUE(video_source::open_xbox_player(sh, f.env.dir, f.env.ctx->services).ok());
  EXPECT_EQ(sh.calls(), (std::vector<std::string>{"unminimize xbox", "show xbox", "focus xbox"}));
}

TEST(XboxPlayerWindow, OnlyTheMainWindowAndOnlyAStartPageThatParses) {
  PlayerFixture f("player_rules");
  EXPECT_EQ(f.call("open_xbox", "ov-1").text, "not allowed in this window");
  EXPECT_TRUE(f.sh->created().empty());

  // The build's default: no start page.
  f.env.ctx->services.player_start_page.clear();
  auto r = f.call("open_xbox");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, app::kNoXboxWebPlayer);  // not libcurl's "Bad scheme"
  EXPECT_TRUE(f.sh->created().empty());

  f.env.ctx->services.player_start_page = "https://www.xbox.test/remoteplay";
  f.sh->create_fails = true;
  r = f.call("open_xbox");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, app::kXboxPlayerNotOpened);  // "window creation failed: no display" goes to the log
}

TEST(XboxPlayerWindow, StartUpOpensItForTheFlagOrThePlayersTitle) {
  struct Case {
    std::vector<std::string> args;
    std::string window_title;
    bool opens;
  };
  const Case cases[] = {
      {{"quorvel", "--xbox"}, "PS Remote Play", true},
      {{"--xbox"}, "", true},  // the program's own name counts as an argument too
      {{"quorvel"}, "Xbox — Tesmir", true},
      {{"quorvel", "--xboxx"}, "PS Remote Play", false},
      {{"quorvel", "--XBOX"}, "", false},
      {{"quorvel", "xbox"}, "Xbox", false},
      {{}, "Xbox — Tesmir ", false},
  };
  for (const Case& c : cases) {
    PlayerFixture f("player_start");
    f.state.config->update([&](config::Config& cfg) { cfg.window_title = c.window_title; });
    EXPECT_EQ(f.start(c.args), "") << c.window_title;
    EXPECT_EQ(f.sh->created().size(), c.opens ? 1u : 0u) << c.window_title << " " << c.args.size();
  }
  // A start page that does not parse: one line, and the start goes on.
  PlayerFixture f("player_start_fails");
  f.env.ctx->services.player_start_page = "https://[::1";
  EXPECT_EQ(f.start({"quorvel", "--xbox"}), "[xbox] Bad IPv6 address\n");
  EXPECT_TRUE(f.sh->created().empty());
}

}  // namespace
