// Panics: the block each one leaves in panics.log (named, unnamed and many threads at once), the size bound of the
// log, and the start error a panic on the main thread turns into.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "base/thread_name.h"
#include "start/panic.h"
#include "support/files.h"

namespace {

// Each test passes its own name, so no test reads a log that another one wrote.
std::filesystem::path test_dir(const char* name) {
  return test_support::fresh_dir(std::filesystem::temp_directory_path() / ("qv-panic-" + std::to_string(::getpid())) /
                                 name);
}

// Counts the hook's calls so a test can wait for panicking threads.
std::atomic<int> g_next_calls{0};

// The hook is global to the process, so each test that panics installs its own log path first.
// Tests read the log as soon as the count is reached, which relies on the block being written
// before this inner callback runs.
void install_log_hook(const std::filesystem::path& log) {
  app::set_panic_hook(app::make_panic_hook(log, [](const app::PanicInfo&) { ++g_next_calls; }));
}

// Running out of time is not reported here; the function just returns, and the checks on the log
// that follow fail instead.
void wait_calls(int n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_next_calls.load() < n && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

TEST(PanicLog, AWorkerAddsOneBlockWithItsNameTimeAndLocationThenTheThreadEnds) {
  const auto log = test_dir("named") / "panics.log";
  install_log_hook(log);
  // The counter is shared by all tests and has to be cleared before the first thread starts, or
  // earlier calls would end the wait too soon.
  g_next_calls = 0;
  std::atomic<bool> after{false};
  app::spawn_thread(
      [&] {
        app::panic("disk\nfull");
        after = true;
      },
      "quorvel-reader");
  app::spawn_thread([] { app::panic("no name"); });
  wait_calls(2);
  // The count rises inside the hook, before the panicking call is over. The pause gives the
  // assignment after it time to run, should the call return.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(after.load());

  const std::string text = test_support::read_file(log);
  const std::regex header(R"(---- \d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2} panic on thread '([^']+)' \(v2\.1\.0\)\n)");
  std::vector<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), header), end; it != end; ++it) names.push_back((*it)[1]);
  // The two threads may write in either order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"quorvel-reader", "unnamed"}));
  EXPECT_NE(text.find("panicked at "), std::string::npos);
  EXPECT_NE(text.find("panic_test.cpp:"), std::string::npos);
  // The log keeps the message's own line break, unlike the start error, which joins the lines with
  // a space.
  EXPECT_NE(text.find(":\ndisk\nfull\nstack backtrace:"), std::string::npos) << text;
}

TEST(PanicLog, AThreadNamedThroughTheRegistryIsReportedByItsWholeName) {
  const auto log = test_dir("registry") / "panics.log";
  install_log_hook(log);
  g_next_calls = 0;
  // A plain std::thread has no handler of its own, so the Panic is caught here; left to escape, it
  // would reach std::terminate. The join makes waiting for the counter unnecessary.
  std::thread([] {
    base::register_thread_name("quorvel-stream-recording-page");  // longer than the system keeps
    try {
      app::panic("x");
    } catch (const app::Panic&) {
    }
  }).join();
  EXPECT_NE(test_support::read_file(log).find(" panic on thread 'quorvel-stream-recording-page' (v2.1.0)\n"),
            std::string::npos);
}

TEST(PanicLog, EightThreadsPanickingAtOnceLeaveEightWholeBlocks) {
  const auto log = test_dir("eight") / "panics.log";
  install_log_hook(log);
  g_next_calls = 0;
  std::atomic<int> ready{0};
  for (int i = 0; i < 8; ++i)
    app::spawn_thread(
        [&ready, i] {
          // Each thread spins until all eight have arrived, so the panics start close together and
          // the writes to the log compete.
          ++ready;
          while (ready.load() < 8) std::this_thread::yield();
          app::panic("block " + std::to_string(i));
        },
        "worker-" + std::to_string(i));
  wait_calls(8);
  const std::string text = test_support::read_file(log);
  for (int i = 0; i < 8; ++i) {
    const std::string head = "' (v2.1.0)\n";
    EXPECT_NE(text.find("panic on thread 'worker-" + std::to_string(i) + head), std::string::npos) << i;
    EXPECT_NE(text.find(":\nblock " + std::to_string(i) + "\nstack backtrace:"), std::string::npos) << i;
  }
  // Counting the markers as well catches a block written twice, which the searches by name above
  // would let through.
  std::size_t blocks = 0;
  for (std::size_t p = text.find("---- "); p != std::string::npos; p = text.find("---- ", p + 1)) ++blocks;
  EXPECT_EQ(blocks, 8u);
}

TEST(PanicLog, AnOversizedLogKeepsItsLastMillionBytesFromAWholeCharacter) {
  // The limit itself is still allowed: 2,000,000 bytes stay as they are, and one byte more cuts
  // the log to half of that.
  const std::string a2m(2'000'000, 'a');
  struct Case {
    const char* name;
    std::string in;
    std::string kept;
  } cases[] = {
      {"exactly 2,000,000 bytes stay whole", a2m, a2m},
      {"2,000,001 bytes keep the last 1,000,000", "b" + a2m, std::string(1'000'000, 'a')},
      {"a cut inside a character moves forward",
       std::string(999'999, 'x') + "\xD8\xB3" + std::string(999'999, 'y') + "z",
       std::string(999'999, 'y') + "z"},
  };
  // Comparing inside EXPECT_TRUE keeps a failure from printing strings of up to two million
  // characters.
  for (const auto& c : cases) EXPECT_TRUE(app::trim_panics_log(c.in) == c.kept) << c.name;

  // Through the hook: the kept part, then the new block.
  const auto log = test_dir("bound") / "panics.log";
  // The file starts at 2,000,001 bytes, one over the limit, so the next panic has to trim it
  // before adding its block.
  test_support::write_file(log, "b" + a2m);
  install_log_hook(log);
  g_next_calls = 0;
  app::spawn_thread([] { app::panic("after"); }, "w");
  wait_calls(1);
  const std::string text = test_support::read_file(log);
  ASSERT_GT(text.size(), 1'000'000u);
  // The first marker sits exactly where the kept million bytes end, so nothing lies between the
  // old part and the new block.
  EXPECT_EQ(text.find("---- "), 1'000'000u);
  // This also shows that the leading "b" is gone.
  EXPECT_EQ(text.find_first_not_of('a'), 1'000'000u);
}

TEST(PanicLog, ANonUtf8LogIsReplaced) {
  const auto log = test_dir("bad") / "panics.log";
  // The bytes FF and FE never occur in UTF-8, so the old text cannot be kept by cutting at a
  // character, and the new block must come first.
  test_support::write_file(log, "old \xFF\xFE text\n");
  install_log_hook(log);
  g_next_calls = 0;
  app::spawn_thread([] { app::panic("x"); }, "w");
  wait_calls(1);
  EXPECT_TRUE(test_support::read_file(log).starts_with("---- "));
}

TEST(PanicStartError, TheMessageBecomesOneLineWithItsFileAndLine) {
  app::PanicInfo info{std::string("two\nlines"), "src/main.cpp", 42, 7, "main"};
  EXPECT_EQ(app::panic_start_error(info), "StartError: two lines\nat src/main.cpp:42");
  // A panic without a message still gives the prefix and its trailing space, so the location stays
  // on the second line.
  info.message.reset();
  EXPECT_EQ(app::panic_start_error(info), "StartError: \nat src/main.cpp:42");
  EXPECT_EQ(app::panic_info_text(info), "panicked at src/main.cpp:42:7");
}

}  // namespace
