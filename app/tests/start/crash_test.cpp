// The crash filter in a child process: each kind of fault inside a loaded library names its row of the table, the
// library, its path and the offset of the faulting instruction; the start becomes "failed" and a report run starts;
// a crash after the one report passes straight to the system. Panics on the main thread, before and after the main
// page came up.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "child.h"
#include "support/files.h"

namespace {

bool fs_exists(const std::filesystem::path& p) { return std::filesystem::exists(p); }

// The process id and the case name form the path, so cases in one run need different names to keep
// their records apart.
struct Folder {
  std::filesystem::path appdata, data;
  explicit Folder(const std::string& name) {
    appdata = test_support::fresh_dir(std::filesystem::temp_directory_path() /
                                      ("qv-crash-" + std::to_string(::getpid())) / name);
    data = appdata / "com.tesmir.pc";
    std::filesystem::create_directories(data);
  }
  // APPDATA is the parent folder, not `data`: the probe appends com.tesmir.pc itself.
  std::map<std::string, std::string> env() const { return {{"APPDATA", appdata.string()}, {"DISPLAY", "<unset>"}}; }
};

TEST(CrashFilter, EachFaultInALoadedLibraryNamesItsRowTheLibraryAndTheOffset) {
  // The divide case ends with SIGFPE but expects the same text as the bad write, so the signal is
  // what tells those two rows apart.
  struct Case {
    const char* symbol;
    int signal;
    const char* text;
    std::size_t max_offset;  // the faulting instruction lies this far into the function at most
  } cases[] = {
      {"qv_fault_write", SIGSEGV, "access violation (code c0000005)", 64},
      {"qv_fault_illegal", SIGILL, "a processor instruction this PC does not have (code c000001d)", 64},
      {"qv_fault_divide", SIGFPE, "access violation (code c0000005)", 64},
      {"qv_fault_recurse", SIGSEGV, "stack overflow (code c00000fd)", 128},
  };
  for (const auto& c : cases) {
    Folder f(c.symbol);
    // The record holds a count of 1; the crash is expected to raise it, which is why the state
    // below must end in " 2 0 0.2.16".
    test_support::write_file(f.data / "start-state.txt", "starting 5 1 0 0.2.16");
    const auto r = start_test::run_child(START_PROBE_BIN, {"crash", START_CRASH_LIB, c.symbol}, f.env());
    // The filter must hand the fault on after its work, so the child still ends by the original
    // signal and not with an exit code.
    EXPECT_EQ(r.signal, c.signal) << c.symbol << r.err;
    const std::string error = test_support::read_file(f.data / "start-error.txt");
    const std::string lib = std::filesystem::path(START_CRASH_LIB).filename().string();
    // The head stops right after "0x", so its length is also the position of the first hex digit
    // of the offset.
    const std::string head = std::string("NativeError: ") + c.text + " in " + lib + "\nat " + START_CRASH_LIB + " + 0x";
    // This has to be fatal: the next lines cut the text at the head's length and would parse
    // nonsense, or throw, on any other text.
    ASSERT_TRUE(error.starts_with(head)) << c.symbol << "\n" << error;
    const std::size_t offset = std::stoul(error.substr(head.size()), nullptr, 16);
    // The probe prints "offset 4416" in decimal and flushes it before the call, since a process
    // killed by a signal loses what is still buffered. The number after the space is the
    // function's distance from the library's base.
    const std::size_t symbol_offset = std::stoul(r.out.substr(r.out.find(' ') + 1));
    EXPECT_GE(offset, symbol_offset) << c.symbol;
    // The bounds are half open: with a function at 4416 and a limit of 64, offsets 4416 to 4479
    // are accepted.
    EXPECT_LT(offset, symbol_offset + c.max_offset) << c.symbol;
    EXPECT_TRUE(std::regex_search(error, std::regex("\n\\d+ v0\\.2\\.16 shown=false safe=false\n$"))) << error;
    EXPECT_TRUE(test_support::read_file(f.data / "start-state.txt").starts_with("failed ")) << c.symbol;
    EXPECT_TRUE(test_support::read_file(f.data / "start-state.txt").ends_with(" 2 0 0.2.16")) << c.symbol;
    // The relaunched process runs on its own and may finish after the crashed one, so the file is
    // polled for. Its name is "relaunched" followed by the argument the probe was started with.
    EXPECT_TRUE(start_test::wait_for_file((f.data / "relaunched--start-failed").string())) << c.symbol;
  }
}

TEST(CrashFilter, ALibraryStopIsItsOwnRowAndACrashAfterTheReportPassesStraightOn) {
  {
    // No start record is written first, so this case checks only the error text and the relaunch.
    Folder f("abort");
    const auto r = start_test::run_child(START_PROBE_BIN, {"abort"}, f.env());
    EXPECT_EQ(r.signal, SIGABRT);
    // The text is compared only up to "in ", which leaves the name of the library that raised the
    // abort open.
    EXPECT_TRUE(test_support::read_file(f.data / "start-error.txt")
                    .starts_with("NativeError: stopped by a library (fast fail) (code c0000409) in "));
    EXPECT_TRUE(start_test::wait_for_file((f.data / "relaunched--start-failed").string()));
  }
  {
    Folder f("latched");
    test_support::write_file(f.data / "start-state.txt", "starting 5 1 0 0.2.16");
    // The probe takes the crash latch before it calls the function, so the filter finds the one
    // report already used up.
    const auto r = start_test::run_child(START_PROBE_BIN, {"crash-latched", START_CRASH_LIB, "qv_fault_write"}, f.env());
    EXPECT_EQ(r.signal, SIGSEGV);
    // An absent file cannot be waited for; the pause gives a wrongly started relaunch time to
    // leave its mark before the checks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(f.data / "start-error.txt"));
    EXPECT_EQ(test_support::read_file(f.data / "start-state.txt"), "starting 5 1 0 0.2.16");
    EXPECT_FALSE(std::filesystem::exists(f.data / "relaunched--start-failed"));
  }
}

// The same panic runs twice, and only `shown` differs. With "1" the probe marks the start as shown
// before it panics, so the record must stay "shown" and the relaunch argument becomes --crashed.
TEST(MainPanic, BeforeTheWindowCameUpItFailsTheStartAfterwardsItOnlyReports) {
  struct Case {
    const char* shown;
    const char* relaunch;
    bool failed;
  } cases[] = {{"0", "relaunched--start-failed", true}, {"1", "relaunched--crashed", false}};
  for (const auto& c : cases) {
    Folder f(std::string("main-") + c.shown);
    test_support::write_file(f.data / "start-state.txt", "starting 5 1 0 0.2.16");
    const auto r = start_test::run_child(START_PROBE_BIN, {"panic-main", "bad\nthing", c.shown}, f.env());
    EXPECT_EQ(r.exit_code, 101) << r.err;
    const std::string error = test_support::read_file(f.data / "start-error.txt");
    // The message goes in with a line break and must come out as one line, because the location
    // follows on the line after it.
    EXPECT_TRUE(error.starts_with("StartError: bad thing\nat ")) << error;
    EXPECT_NE(error.find(std::string(" shown=") + (c.failed ? "false" : "true")), std::string::npos);
    const std::string state = test_support::read_file(f.data / "start-state.txt");
    // The whole condition is compared with `failed`, so in the shown case it holds as soon as
    // either half does not match; the next check pins down what the state is instead.
    EXPECT_EQ(state.starts_with("failed ") && state.ends_with(" 2 0 0.2.16"), c.failed) << state;
    if (!c.failed) EXPECT_TRUE(state.starts_with("shown ")) << state;
    EXPECT_TRUE(start_test::wait_for_file((f.data / c.relaunch).string())) << c.relaunch;
  }
}

// Nothing is written to start-state.txt beforehand, so the "failed" record has to come about
// without an earlier one.
TEST(MainPanic, AnExceptionReachingTerminateGoesThroughTheHooks) {
  Folder f("terminate");
  const auto r = start_test::run_child(START_PROBE_BIN, {"throw", "uncaught\nthing"}, f.env());
  EXPECT_EQ(r.exit_code, 101) << r.err;
  // The log header carries v2.1.0 while the start records carry 0.2.16; the two numbers are
  // separate and do not change together here.
  EXPECT_NE(test_support::read_file(f.data / "panics.log").find(" panic on thread 'main' (v2.1.0)\n"),
            std::string::npos);
  EXPECT_TRUE(test_support::read_file(f.data / "start-error.txt").starts_with("StartError: uncaught thing\nat "));
  EXPECT_TRUE(test_support::read_file(f.data / "start-state.txt").starts_with("failed "));
  EXPECT_TRUE(start_test::wait_for_file((f.data / "relaunched--start-failed").string()));
}

TEST(StartWatchdog, APageThatNeverCameUpFailsTheStartAndReportsOneThatCameUpEndsQuietly) {
  for (const bool shown : {false, true}) {
    Folder f(shown ? "watchdog-shown" : "watchdog");
    test_support::write_file(f.data / "start-state.txt", "starting 5 1 0 0.2.16");
    // The probe sleeps 1500 ms longer than the wait it is given, here 1600 ms in all, and then
    // returns 0. The exit code is therefore the same in both cases, and the files tell them apart.
    const auto r = start_test::run_child(START_PROBE_BIN, {"watchdog", "100", shown ? "1" : "0"}, f.env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string error = test_support::read_file(f.data / "start-error.txt");
    const std::string state = test_support::read_file(f.data / "start-state.txt");
    if (shown) {
      EXPECT_EQ(error, "");
      EXPECT_TRUE(state.starts_with("shown ")) << state;
      EXPECT_FALSE(fs_exists(f.data / "relaunched--start-failed"));
    } else {
      // The expected text says 90 s although this run waits 100 ms: the number does not follow the
      // argument.
      EXPECT_TRUE(error.starts_with("StartError: the window's page did not come up in 90 s\n")) << error;
      EXPECT_TRUE(state.starts_with("failed ") && state.ends_with(" 2 0 0.2.16")) << state;
      EXPECT_TRUE(start_test::wait_for_file((f.data / "relaunched--start-failed").string()));
    }
  }
}

}  // namespace
