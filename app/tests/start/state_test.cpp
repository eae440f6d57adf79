// The start record: reading a record with garbage in it, the guard's decision from the stored record and the clock,
// the record the guard writes, which first arguments keep it, and the writers of "shown", "closed" and "failed".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "start/guard.h"
#include "start/state.h"
#include "support/files.h"

namespace {

// The start guard fixes its folder once per process, so every test of this program uses the first test's folder.
std::filesystem::path data_dir() {
  // The static is set on the first call and kept, so a later change of APPDATA in this process has
  // no effect on the tests.
  static const std::filesystem::path dir = std::filesystem::path(std::getenv("APPDATA")) / "com.tesmir.pc";
  return dir;
}
std::filesystem::path record() { return data_dir() / "start-state.txt"; }

// Fields split on any run of spaces, tabs or line feeds, and words after the fifth are dropped. A
// number may carry a plus sign. A negative, fractional or overflowing one reads as 0, such as
// 4294967296 (2^32) for the counter. The flag is true for "1" and false for "2" or "true". A bad
// field does not spoil the ones after it: "failed -5 x 2 v" still yields the version "v".
TEST(StartRecord, ReadsItsFiveFieldsAndGarbageAsEmptyZeroOrFalse) {
  struct Case {
    const char* text;
    app::StartState want;
  } cases[] = {
      {"", {"", 0, 0, false, ""}},
      {"starting 1700000000 1 0 0.2.16", {"starting", 1700000000, 1, false, "0.2.16"}},
      {"  closed\t+5\n 3  1   0.2.15 extra words", {"closed", 5, 3, true, "0.2.15"}},
      {"failed -5 x 2 v", {"failed", 0, 0, false, "v"}},
      {"failed 99999999999999999999999 4294967296 true", {"failed", 0, 0, false, ""}},
      {"shown 1.5 +", {"shown", 0, 0, false, ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(app::parse_start_state(c.text), c.want) << c.text;
  // The written form uses single spaces and 1 for the flag, the same shape the parser reads back.
  EXPECT_EQ(app::format_start_state({"starting", 12, 3, true, "0.2.16"}), "starting 12 3 1 0.2.16");
}

// A stored "starting" older than 30 s counts as one more failure: age 31 with counter 1 gives 2,
// and 2 turns the GPU off. Age 30 adds nothing. A time in the future must not count as stale
// either, although now minus stored would wrap to a huge unsigned age. The stored flag carries
// over from "closed" with the same version, but not from another version or from a fresh
// "starting".
TEST(StartRecord, TheDecisionCountsStaleStartsAndTurnsTheGpuOffAfterTwoFailures) {
  const std::uint64_t now = 1'000'000;
  struct Case {
    const char* name;
    app::StartState stored;
    // Empty stands for a clock that gives no time; the age is then unknown and the counter stays
    // as stored.
    std::optional<std::uint64_t> now;
    app::StartDecision want;
  } cases[] = {
      {"no record", {}, now, {0, false}},
      {"starting 31 s old", {"starting", now - 31, 1, false, "0.2.16"}, now, {2, true}},
      {"starting 30 s old", {"starting", now - 30, 1, false, "0.2.16"}, now, {1, false}},
      {"starting from the future", {"starting", now + 100, 1, false, "0.2.16"}, now, {1, false}},
      {"starting, no clock", {"starting", 0, 1, false, "0.2.16"}, std::nullopt, {1, false}},
      {"failed twice", {"failed", now, 2, false, "0.2.16"}, now, {2, true}},
      {"failed once", {"failed", now, 1, false, "0.2.16"}, now, {1, false}},
      {"closed safe, same version", {"closed", now, 0, true, "0.2.16"}, now, {0, true}},
      {"closed safe, other version", {"closed", now, 0, true, "0.2.15"}, now, {0, false}},
      {"starting safe, fresh", {"starting", now, 1, true, "0.2.16"}, now, {1, false}},
  };
  for (const auto& c : cases) {
    const auto d = app::decide_start(c.stored, c.now);
    EXPECT_EQ(d.counter, c.want.counter) << c.name;
    EXPECT_EQ(d.gpu_off, c.want.gpu_off) << c.name;
  }
}

// What one guard run leaves behind: the exit code, empty when the program goes on, the number of
// runtime probes, and the record's text afterwards.
struct GuardRun {
  std::optional<int> code;
  int probes = 0;
  std::string record;
};

// Runs the guard with every outside effect replaced by a hook, so no real clock, message box or
// browser takes part. The probe writes to the local result by reference and may therefore only be
// called during this run.
GuardRun run_guard(const std::vector<std::string>& args, std::uint64_t now, bool runtime_present = true,
                   bool answer_yes = false, int* downloads = nullptr) {
  GuardRun r;
  // The flag is shared by the whole process; without this reset a true left by the previous case
  // could pass for this run's result.
  app::set_start_safe(false);
  app::GuardOptions o;
  o.clock = [now] { return std::optional<std::uint64_t>(now); };
  o.runtime_probe = [&r, runtime_present]() -> base::Result<std::string> {
    ++r.probes;
    if (runtime_present) return std::string("2.44.3");
    return base::Error("not found");
  };
  // These checks run only if the guard shows the box, so they prove its form, not that it
  // appeared.
  o.box = [answer_yes](const std::string& text, bool ask) {
    EXPECT_TRUE(ask);
    EXPECT_TRUE(text.starts_with("تسمیر باز نمی‌شود")) << text;
    return answer_yes;
  };
  o.open_download = [downloads] {
    if (downloads) ++*downloads;
  };
  r.code = app::start_guard(data_dir(), args, o);
  // A run that writes no record must give an empty text here; the tool-run test tells the two
  // kinds of run apart by that.
  r.record = test_support::read_file(record());
  return r;
}

// The new record carries the decided counter without counting the present start: a first start
// writes 0, and a later one adds the failure if it finds this record stale. With now at
// 1800000000, the stored 1799999969 is 31 s old and raises 1 to 2, while 1799999970 is 30 s old
// and leaves 1.
TEST(StartGuard, WritesTheRecordOfThisStartAndSetsTheFallback) {
  std::filesystem::create_directories(data_dir());
  const std::uint64_t now = 1'800'000'000;
  struct Case {
    const char* stored;  // nullptr: no file
    const char* want;
    bool safe;
  } cases[] = {
      {nullptr, "starting 1800000000 0 0 0.2.16", false},
      {"starting 1799999969 1 0 0.2.16", "starting 1800000000 2 1 0.2.16", true},
      {"starting 1799999970 1 0 0.2.16", "starting 1800000000 1 0 0.2.16", false},
      {"failed 1799999000 2 0 0.2.16", "starting 1800000000 2 1 0.2.16", true},
      {"closed 1799999000 0 1 0.2.16", "starting 1800000000 0 1 0.2.16", true},
      {"closed 1799999000 0 1 0.2.15", "starting 1800000000 0 0 0.2.16", false},
      {"garbage", "starting 1800000000 0 0 0.2.16", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(record());
    if (c.stored) test_support::write_file(record(), c.stored);
    const GuardRun r = run_guard({"quorvel"}, now);
    EXPECT_EQ(r.code, std::nullopt);
    EXPECT_EQ(r.record, c.want) << (c.stored ? c.stored : "no file");
    EXPECT_EQ(app::start_safe(), c.safe) << (c.stored ? c.stored : "no file");
    EXPECT_EQ(r.probes, 1);
  }
}

// A first argument that begins with two hyphens marks a tool run, with --xbox as the exception. A
// lone "-" or a plain word is still an ordinary start.
TEST(StartGuard, ToolRunsKeepNoRecordAndSkipTheRuntimeCheck) {
  std::filesystem::create_directories(data_dir());
  struct Case {
    std::vector<std::string> args;
    bool keeps;
  } cases[] = {
      {{"quorvel", "--xbox"}, true},
      {{"quorvel", "not-a-flag"}, true},
      {{"quorvel", "-"}, true},
      {{"quorvel", "--"}, false},
      {{"quorvel", "--translate", "hello"}, false},
      {{"quorvel", "--find-picture"}, false},
  };
  for (const auto& c : cases) {
    // Needed between cases: the record kept by the "-" row would otherwise make the "--" row look
    // as if it had written one.
    std::filesystem::remove(record());
    const GuardRun r = run_guard(c.args, 1'800'000'000);
    EXPECT_EQ(r.code, std::nullopt) << c.args[1];
    EXPECT_EQ(!r.record.empty(), c.keeps) << c.args[1];
    EXPECT_EQ(r.probes, c.keeps ? 1 : 0) << c.args[1];
  }
}

// The exit code is 3 for either answer; the answer decides only whether the download page opens.
TEST(StartGuard, AMissingRuntimeAsksEndsWithThreeAndOpensTheDownloadOnlyOnYes) {
  std::filesystem::create_directories(data_dir());
  for (const bool yes : {false, true}) {
    int downloads = 0;
    const GuardRun r = run_guard({"quorvel"}, 1'800'000'000, false, yes, &downloads);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(downloads, yes ? 1 : 0);
  }
}

TEST(StartWriters, ShownWritesOnceClosedKeepsTheStoredGpuAndFailedCountsOn) {
  std::filesystem::create_directories(data_dir());
  app::set_start_data_dir(data_dir());
  std::uint64_t now = 500;
  // The clock reads the local variable by reference, so assigning to it moves the time for the
  // writers.
  app::set_start_clock([&now] { return std::optional<std::uint64_t>(now); });
  app::set_start_safe(true);

  test_support::write_file(record(), "failed 1 3 0 0.2.16");
  // The counter goes from the stored 3 to 4, while the flag comes from the process (true), not
  // from the stored 0.
  app::mark_start_failed();
  EXPECT_EQ(test_support::read_file(record()), "failed 500 4 1 0.2.16");

  // Showing the window resets the counter to 0. The once-only rule lasts for the whole process, so
  // no earlier test in this program may call this.
  app::mark_start_shown();
  EXPECT_EQ(test_support::read_file(record()), "shown 500 0 1 0.2.16");
  now = 600;
  test_support::write_file(record(), "something else");
  app::mark_start_shown();  // the second call writes nothing
  EXPECT_EQ(test_support::read_file(record()), "something else");
  EXPECT_TRUE(app::start_shown());

  test_support::write_file(record(), "starting 1 7 0 0.2.16");
  // Closing resets the counter 7 to 0 but keeps the stored flag 0, even though the process flag is
  // true here.
  app::mark_start_closed();
  EXPECT_EQ(test_support::read_file(record()), "closed 600 0 0 0.2.16");

  app::write_start_error("StartError: x\nat a.cpp:3");
  EXPECT_EQ(test_support::read_file(data_dir() / "start-error.txt"),
            "StartError: x\nat a.cpp:3\n600 v0.2.16 shown=true safe=true\n");
  // The clock still refers to a local of this test, so it has to be removed before the function
  // returns.
  app::set_start_clock(nullptr);
  app::set_start_safe(false);
}

}  // namespace
