// Saves that race or die: threads saving one target, and a process killed with SIGKILL in the middle of its saves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/defaults.h"
#include "config/load.h"
#include "config/normalize.h"
#include "config/records.h"
#include "support/files.h"

using namespace config;
namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const std::string& name) { return test_support::appdata_dir("crash-" + name); }
using test_support::read_file;

// Versions of one record that differ in size as well as in content, so that a torn write would show.
std::vector<Config> versions(int n) {
  std::vector<Config> out;
  Config base = default_config();
  normalize(base);
  for (int i = 0; i < n; ++i) {
    Config c = base;
    c.window_title = "version " + std::to_string(i);
    c.llm_notes = std::string(static_cast<std::size_t>(i) * 997, static_cast<char>('a' + i % 26));
    for (int k = 0; k < i; ++k) c.server_games.push_back("game" + std::to_string(k));
    out.push_back(std::move(c));
  }
  return out;
}

TEST(CrashSafety, ThreadsSavingOneTargetLeaveOneCompleteVersion) {
  const fs::path dir = fresh_dir("threads");
  const fs::path path = dir / "config.json";
  const std::vector<Config> all = versions(8);
  std::set<std::string> texts;
  for (const Config& c : all) texts.insert(config_to_text(c));

  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < all.size(); ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 10; ++i) EXPECT_TRUE(save(all[t], path).ok());
      });
    }
    for (auto& th : threads) th.join();
    const std::string got = read_file(path);
    EXPECT_EQ(texts.count(got), 1u) << "round " << round << ": " << got.size() << " bytes";
    auto back = config_from_text(got);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);  // no temporary file left
  }
}

// The child saves in a loop until it is killed; the target must hold one complete version after every kill (a
// temporary file may be left behind, never a torn target).
TEST(CrashSafety, KilledInTheMiddleOfSavesLeavesATargetThatParses) {
  const fs::path dir = fresh_dir("kill");
  const fs::path path = dir / "config.json";
  const std::vector<Config> all = versions(6);
  std::set<std::string> texts;
  for (const Config& c : all) texts.insert(config_to_text(c));
  ASSERT_TRUE(save(all[0], path).ok());

  std::mt19937 rng(7);
  std::uniform_int_distribution<int> delay_us(200, 20000);
  for (int round = 0; round < 25; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (std::size_t i = 0;; ++i) (void)save(all[i % all.size()], path);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string got = read_file(path);
    ASSERT_EQ(texts.count(got), 1u) << "round " << round << ": " << got.size() << " bytes";
    auto back = config_from_text(got);
    ASSERT_TRUE(back) << back.error().text();
  }
  // Whatever temporary files the kills left are named "config.json.<pid>-<n>.tmp" beside the target.
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == "config.json") continue;
    EXPECT_TRUE(name.starts_with("config.json.") && name.ends_with(".tmp")) << name;
  }
}

}  // namespace
