/*
 * Pins down the exact text and timing of the capture module's small helpers: status storage,
 * console lines, placeholder filling, worker shutdown and the borderless probe. The logging tests
 * read one ring through log_text() and compare only its last line, so each must read it straight
 * after its own write. The probe tests pass in a probe, a wait and a line sink, which makes
 * refusal, error and lateness repeatable. The process-wide probe answer is tested for its debug
 * output in child processes instead.
 */
#include "capture/status_lines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "capture/borderless.h"
#include "capture/log_ring.h"
#include "capture/state.h"

namespace capture {
namespace {

TEST(SetStatus, LongStatusIsLoggedCutAndStoredWhole) {
  CaptureState state{new_shared_state()};
  // The prefix is 12 characters long, so 408 x's bring the text to 420, which is 20 more than the
  // logged line keeps.
  const std::string text = "long-status " + std::string(420 - 12, 'x');
  ASSERT_EQ(text.size(), 420u);
  set_status(state, text);
  EXPECT_EQ(state.status.get(), text);
  const std::string log = log_text();
  // If the ring holds a single line, rfind gives npos and npos + 1 wraps to 0, so the whole text
  // is taken.
  const std::string last = log.substr(log.rfind('\n') + 1);
  EXPECT_EQ(last.substr(9), text.substr(0, 400));  // "HH:MM:SS " then the first 400 characters
}

TEST(LineCallbacks, XboxToStandardErrorPs5AlsoToTheLogRing) {
  testing::internal::CaptureStderr();
  print_xbox_line("stream up");
  log_ps5_line("session 7");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[xbox] stream up\n[ps5] session 7\n");
  const std::string log = log_text();
  EXPECT_EQ(log.substr(log.rfind('\n') + 1 + 9), "[ps5] session 7");
  EXPECT_EQ(log.find("[xbox] stream up"), std::string::npos);
}

// Every placeholder is filled, in one pass: a name that holds a placeholder stays as the console calls itself.
TEST(NamedStatus, FillsEachPlaceholderOnce) {
  struct Case {
    std::string_view pattern, value, placeholder;
    std::string want;
  };
  // The third case would go wrong if the result were scanned again: the inserted value itself
  // contains {name}. The last case shows that an empty value removes the placeholder and leaves an
  // empty status.
  const Case cases[] = {
      {"Waking {name} …", "Den", "{name}", "Waking Den …"},
      {"{name} is resting. {name}!", "Den", "{name}", "Den is resting. Den!"},
      {"Connecting to {name} …", "{name}{n}", "{name}", "Connecting to {name}{n} …"},
      {"Playing on {name} ({n} controller(s))", "2", "{n}", "Playing on {name} (2 controller(s))"},
      {"PS5: the video decoder could not be opened.", "Den", "{name}", "PS5: the video decoder could not be opened."},
      {"{name}", "", "{name}", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(named_status(c.pattern, c.value, c.placeholder), c.want) << c.pattern;
}

TEST(StopAndJoin, StopsAWorkerAndReturnsAfterOneThatPanicked) {
  // The worker leaves its loop only when the flag is set, so a join without the stop request would
  // hang here.
  WorkerHandle looping = start_worker([](const std::atomic<bool>& stop) {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  stop_and_join(std::move(looping));

  WorkerHandle failing = start_worker([](const std::atomic<bool>&) { throw std::runtime_error("worker broke"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop_and_join(std::move(failing));  // returns; nothing reported
  SUCCEED();
}

TEST(BorderlessProbe, AnswersAllowedOnlyForAnAllowedStatusInTime) {
  using namespace capture_windows;
  const auto quiet = [](const std::string&) {};
  EXPECT_TRUE(run_borderless_probe(&x11_borderless_probe, std::chrono::seconds(3), false, quiet));
  EXPECT_FALSE(run_borderless_probe([] { return ProbeOutcome(2); }, std::chrono::seconds(3), false, quiet));
  EXPECT_FALSE(run_borderless_probe([] { return ProbeOutcome(base::Error("denied")); }, std::chrono::seconds(3),
                                    false, quiet));
  // An answer after the wait counts as not allowed (the wait shortened from the program's 3 s).
  EXPECT_FALSE(run_borderless_probe(
      [] {
        // The probe would answer allowed, but about 250 ms after the 50 ms wait has run out.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return ProbeOutcome(kAccessAllowed);
      },
      std::chrono::milliseconds(50), false, quiet));
  EXPECT_TRUE(borderless_probe_once());
  EXPECT_TRUE(borderless_probe_once());
}

TEST(BorderlessProbe, DebugSwitchPrintsOneLine) {
  using namespace capture_windows;
  std::vector<std::string> lines;
  const auto keep = [&](const std::string& l) { lines.push_back(l); };
  run_borderless_probe(&x11_borderless_probe, std::chrono::seconds(3), false, keep);
  EXPECT_TRUE(lines.empty());
  run_borderless_probe(&x11_borderless_probe, std::chrono::seconds(3), true, keep);
  ASSERT_EQ(lines.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(lines[0].rfind("[capture] borderless capture: ", 0), 0u);
}

// The process's answer reads QUORVEL_DEBUG on its first call: each case runs in a fresh process.
TEST(BorderlessProbeDeathTest, DebugVariableSetEmptyPrintsOneLineUnsetNone) {
  // This style runs the test program again for each EXPECT_EXIT, so no earlier test has already
  // used up the first call.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("QUORVEL_DEBUG", "", 1);
        const bool a = capture_windows::borderless_probe_once();
        std::exit(a ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^\\[capture\\] borderless capture: [^\n]*\n$");
  // The pattern covers the child's whole error output, so a stray debug line before "done" would
  // fail it.
  EXPECT_EXIT(
      {
        ::unsetenv("QUORVEL_DEBUG");
        const bool a = capture_windows::borderless_probe_once();
        std::fputs("done", stderr);
        std::exit(a ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^done$");
}

}  // namespace
}  // namespace capture
