// The application's frame: what get_config hands each window, the context built on its own big stack, the end of a
// failed run, and the set-up's watch of the maker's service hosts.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "app/app_state.h"
#include "config/records.h"
#include "json/codec.h"
#include "json/reader.h"
#include "shell/dispatcher.h"
#include "support/http_server/server.h"
#include "translate/context.h"

namespace {

config::Config with_secrets() {
  config::Config c;
  c.deepl_key = "d";
  c.azure_key = "a";
  c.google_key = "g";
  c.libre_key = "account-token";
  c.claude_key = "c";
  c.openai_key = "o";
  c.snap_azure_key = "sa";
  c.snap_gemini_key = "sg";
  c.obs_password = "pw";
  c.install_id = "id";
  c.theme = "light";
  return c;
}

TEST(GetConfig, MainKeepsTheServiceKeysOtherWindowsGetThemEmptyAndNoPageGetsTheAccountToken) {
  const config::Config live = with_secrets();
  const json::Value main = json::to_value(app::config_for_window(live, "main"));
  const json::Value ov = json::to_value(app::config_for_window(live, "ov-subtitles"));
  for (const char* k : {"deepl_key", "azure_key", "google_key", "claude_key", "openai_key", "snap_azure_key",
                        "snap_gemini_key", "obs_password", "install_id"}) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(main[k].str().empty());
    EXPECT_EQ(ov[k].str(), "");
  }
  EXPECT_EQ(main["libre_key"].str(), "");
  EXPECT_EQ(ov["libre_key"].str(), "");
  EXPECT_EQ(main["theme"].str(), "light");
  EXPECT_EQ(live.libre_key, "account-token") << "the live settings keep the token";
}

TEST(GetConfig, TheMainWindowsCallMarksTheStartShownOtherWindowsDoNot) {
  app::AppState state;
  state.config = std::make_shared<capture::SharedSettings>(with_secrets());
  int shown = 0;
  shell::Runtime runtime(1, 1);
  shell::Dispatcher d(app::commands(state, [&] { ++shown; }), runtime);
  for (const char* label : {"ov-a", "main", "main"}) {
    std::string reply;
    shell::InvokeMessage m;
    m.name = "get_config";
    m.payload = json::Value::object();
    m.label = label;
    m.responder = shell::Responder([&](bool ok, std::string text) {
      EXPECT_TRUE(ok);
      reply = std::move(text);
    });
    ASSERT_TRUE(d.handle(m));
    auto v = json::parse(reply);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["deepl_key"].str(), std::string(label) == "main" ? "d" : "");
  }
  EXPECT_EQ(shown, 2);
}

TEST(Context, IsBuiltOnItsOwnThreadWithTheMainWindow) {
  const app::ShellContext c = app::make_context_on_big_stack();
  EXPECT_EQ(c.identifier, "com.tesmir.pc");
  EXPECT_EQ(c.version, "0.2.16");
  EXPECT_EQ(c.main_window.label, "main");
  EXPECT_EQ(c.main_window.page, "index.html");
  EXPECT_EQ(c.main_window.width, 1000);
  EXPECT_EQ(c.main_window.height, 640);
}

// The test program keeps threads of its own (the page scripts' engine), so a death test starts a fresh process
// rather than forking this one.
TEST(ContextDeathTest, APanickingBuilderEndsTheProgramWith101AndOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(app::make_context_on_big_stack([]() -> app::ShellContext { throw std::runtime_error("boom"); }),
              ::testing::ExitedWithCode(101), "^creating the generated shell context panicked: boom\n$");
}

TEST(ContextDeathTest, AFailedRunEndsWithItsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(app::expect_run(0, true), ::testing::ExitedWithCode(101), "error while running Quorvel");
  EXPECT_EQ(app::expect_run(0, false), 0);
}

// The set-up starts the watch of the two service hosts: with the preferred host failing, the maker's own host is
// used; once the preferred host answers again, the next probe brings it back. The dubbing reads the choice.
TEST(ServiceWatch, TheSetUpsWatchPicksUpAChangedHost) {
  using namespace std::chrono_literals;
  test_support::ScriptedServer service("127.0.0.1"), maker("127.0.0.2");
  service.reply(test_support::Reply{.status = 503});
  maker.reply(test_support::Reply{.status = 200});
  translate::ContextOptions o;
  o.origins.service = service.origin();
  o.origins.maker = maker.origin();
  o.probe_timeout = 2s;
  o.watch_period = 100ms;
  app::AppState state;
  state.translation = std::make_shared<translate::Context>(o);
  app::bind_translation_services(state);
  auto becomes = [&](const std::string& origin) {
    for (int i = 0; i < 500; ++i) {
      if (state.dub->service_base() == origin) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };
  EXPECT_TRUE(becomes(maker.origin())) << state.dub->service_base();
  service.reply(test_support::Reply{.status = 200});
  EXPECT_TRUE(becomes(service.origin())) << state.dub->service_base();
}

}  // namespace
