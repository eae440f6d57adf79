#include "pagescript/engine/binding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json/reader.h"
#include "pagescript/sources.h"
#include "support.h"

namespace pagescript {
namespace {

TEST(EngineBinding, TheEngineReachesTheLoadedScript) {
  testing_support::RoomyLimits roomy;  // about what the built-in script holds, not how fast it loads
  auto host = engine_host();
  const auto none = std::filesystem::temp_directory_path() / "qv-no-such-folder";
  EXPECT_EQ(host->load_script("other", none), nullptr);
  auto script = host->load_script("gta6", none);
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->source(), "built in");
  EXPECT_EQ(script->version(), 42u);
  ASSERT_EQ(script->pages().size(), 8u);
  EXPECT_EQ(script->pages()[2].id, "gta6_failed");
  EXPECT_EQ(script->pages()[2].reread_ms, 1500u);
  EXPECT_TRUE(script->pages()[7].alongside);
  EXPECT_TRUE(script->has_page("gta6_pause"));
  EXPECT_TRUE(script->page_has_function("gta6_pause", "read"));
  config::ProfileOpts opts;
  opts.more["pause_menu"] = false;
  EXPECT_FALSE(script->page_enabled(opts, *script->find_page("gta6_pause")));
  EXPECT_TRUE(script->page_enabled(opts, engine::ScriptPage{"undeclared"}));
  auto frame = testing_support::frame(32, 18);
  EXPECT_FALSE(script->page_present("gta6_wasted", frame, nullptr));
  EXPECT_FALSE(script->call_same("gta6_wasted", frame, nullptr, screens::ScreenLayout{}));
  EXPECT_EQ(host->recognizer_for_page(*script, "gta6_pause", nullptr), nullptr);
  EXPECT_EQ(host->generation(), script_generation());
  // only a game id of letters, digits, "_" and "-", at most 64 bytes, names a downloaded script
  const auto paths = host->script_paths(none, "gta6");
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->first, none / "pages-gta6.js");
  EXPECT_EQ(paths->second, none / "pages-gta6.js.sig");
  for (const std::string& id : std::vector<std::string>{"../gta6", "a/b", "", "a\nb", std::string(65, 'g')}) {
    EXPECT_FALSE(host->script_paths(none, id)) << id;
  }
}

TEST(EngineBinding, SameAnswersAndLayouts) {
  testing_support::RoomyLimits roomy;  // about what the built-in script holds, not how fast it loads
  auto host = engine_host();
  const auto dir = std::filesystem::temp_directory_path() / ("qv-binding-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // a script of another game is never signed in this test: only the built-in one loads
  auto script = host->load_script("gta6", dir);
  ASSERT_NE(script, nullptr);
  auto frame = testing_support::frame(32, 18);
  auto layout = script->result_to_layout("gta6_pause", "read", frame, *json::parse(R"({"title_en":"Map"})"));
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->id, "gta6_pause");
  EXPECT_EQ(layout->follow, "menu");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pagescript
