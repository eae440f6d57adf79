// Threads that drive their own runtimes while the watchdog interrupts them, and threads that ask for the cached switch
// list at once. Built into the page-script tests and, in a ThreadSanitizer build, on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pagescript/calls.h"
#include "pagescript/limits.h"
#include "pagescript/runtime.h"
#include "pagescript/switches.h"
#include "shared/captured_frame.h"

namespace pagescript {
namespace {

TEST(ScriptThreads, TwoThreadsDriveTheirRuntimesWhileTheWatchdogInterruptsThem) {
  Limits limits;
  // Long enough for the counting call on a loaded machine under ThreadSanitizer; the stuck one is stopped at it.
  limits.call_time = std::chrono::milliseconds(400);
  set_limits_for_tests(limits);
  std::atomic<int> answered{0};
  std::atomic<int> stopped{0};
  std::atomic<int> failures{0};
  auto drive = [&](int seed) {
    auto scripts = new_runtime(R"(
      pages.add({ id: 'count', present(f, n) { let s = 0; for (let i = 0; i < n; i++) s += i % 7; return s + f.w; } });
      pages.add({ id: 'stuck', present() { for (;;) {} } });
    )");
    if (!scripts) {
      ++failures;
      return;
    }
    capture::CapturedFrame frame;
    frame.w = 4 + seed;
    frame.h = 4;
    frame.pixels.assign(std::size_t{frame.w} * frame.h * 4, 0);
    for (int round = 0; round < 6; ++round) {
      json::Value a = call_page_function(*scripts, "count", "present", frame, nullptr, json::Value(200));
      if (a.as_i64() && *a.as_i64() > 0) {
        ++answered;
      } else {
        ++failures;
      }
      if (call_page_function(*scripts, "stuck", "present", frame, nullptr, nullptr).is_null()) {
        ++stopped;
      } else {
        ++failures;
      }
    }
  };
  std::thread a(drive, 1);
  std::thread b(drive, 2);
  a.join();
  b.join();
  set_limits_for_tests(Limits{});
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(answered.load(), 12);
  EXPECT_EQ(stopped.load(), 12);
}

TEST(ScriptThreads, ManyThreadsAskingForTheSwitchListCauseOneLoad) {
  const auto none = std::filesystem::temp_directory_path() / "qv-no-such-folder";
  cached_options("other", none);  // another game in the cache first
  const auto loads = cached_option_loads();
  std::vector<std::thread> threads;
  std::atomic<int> sizes{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { sizes += static_cast<int>(cached_options("gta6", none).size()); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(sizes.load(), 8 * 17);
  EXPECT_EQ(cached_option_loads(), loads + 1);
}

// A process that exits while the engine's threads run ends with its own exit code. The exiting child is not checked
// for leaks: the script-service thread, alive at exit by design, holds OpenSSL's per-thread state from hashing the
// built-in script's pictures, which the leak checker cannot see through its thread-specific slot.
TEST(ScriptThreadsDeathTest, ExitingWhileTheEngineRunsEndsNormally) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* before = std::getenv("ASAN_OPTIONS");
  const std::string kept = before != nullptr ? before : "";
  setenv("ASAN_OPTIONS", (kept.empty() ? std::string("detect_leaks=0") : kept + ":detect_leaks=0").c_str(), 1);
  const auto none = std::filesystem::temp_directory_path() / "qv-no-such-folder";
  EXPECT_EXIT(
      {
        cached_options("gta6", none);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  if (before != nullptr) {
    setenv("ASAN_OPTIONS", kept.c_str(), 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
}

}  // namespace
}  // namespace pagescript
