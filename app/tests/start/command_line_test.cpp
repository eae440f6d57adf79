// The real `quorvel` at the edges of its command line and its machine: "--version", arguments it does not know, and a
// start without a display. None of them opens a window, records a start or a failure, or leaves a panic.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "child.h"
#include "support/files.h"
#include "support/http_server/server.h"

namespace {

namespace fs = std::filesystem;

struct Rig {
  fs::path dir = test_support::fresh_dir(fs::temp_directory_path() / ("qv-cmdline-" + std::to_string(::getpid())));
  std::optional<test_support::TestCa> ca;
  std::optional<test_support::ScriptedServer> report;  // where a report run would send its report
  Rig() {
    fs::create_directories(dir / "ca");
    ca.emplace(dir / "ca");
    report.emplace(*ca, "127.0.0.6");
    report->reply({.status = 200, .body = "ok"});
  }
  // Runs the program without a display.
  start_test::Child run(const std::vector<std::string>& args, const fs::path& appdata) {
    return start_test::run_child(QUORVEL_BIN, args,
                                 {{"APPDATA", appdata.string()},
                                  {"DISPLAY", "<unset>"},
                                  {"WAYLAND_DISPLAY", "<unset>"},
                                  {"TESMIR_NO_REPORT", "<unset>"},
                                  {"QUORVEL_TEST_REPORT_MIRROR", report->origin()},
                                  {"QUORVEL_TEST_REPORT_MAIN", report->origin()},
                                  {"QUORVEL_TEST_REPORT_CA", ca->ca_pem.string()}});
  }
  // A fresh application-data folder whose data folder holds `record` as start-state.txt (none: no file).
  fs::path data_folder(const std::optional<std::string>& record) {
    const fs::path appdata = test_support::fresh_dir(dir / "appdata");
    fs::create_directories(appdata / "com.tesmir.pc");
    if (record) test_support::write_file(appdata / "com.tesmir.pc" / "start-state.txt", *record);
    return appdata;
  }
};

// What a run that was no start leaves: the start record as it was, no panic record, no start error.
void expect_nothing_recorded(const fs::path& appdata, const std::optional<std::string>& record, const std::string& line) {
  const fs::path data = appdata / "com.tesmir.pc";
  if (record) {
    EXPECT_EQ(test_support::read_file(data / "start-state.txt"), *record) << line;
  } else {
    EXPECT_FALSE(fs::exists(data / "start-state.txt")) << line << test_support::read_file(data / "start-state.txt");
  }
  EXPECT_FALSE(fs::exists(data / "panics.log")) << line;
  EXPECT_FALSE(fs::exists(data / "start-error.txt")) << line;
}

TEST(CommandLine, VersionAndArgumentsTheProgramDoesNotKnow) {
  Rig rig;
  ASSERT_TRUE(rig.ca->ok && rig.report->ok());
  const std::string stale = "starting 5 1 0 0.2.16";  // an ordinary start would count it
  {
    const fs::path appdata = rig.data_folder(stale);
    const auto r = rig.run({"--version"}, appdata);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "quorvel (Tesmir) 0.2.16\n");
    EXPECT_EQ(r.err, "");
    expect_nothing_recorded(appdata, stale, "--version");
  }
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--bogus"}, "quorvel: unknown option \"--bogus\" (quorvel --help lists what the program takes)\n"},
      {{"bogus"}, "quorvel: unknown argument \"bogus\" (quorvel --help lists what the program takes)\n"},
      {{"--xbox", "-x"}, "quorvel: unknown option \"-x\" (quorvel --help lists what the program takes)\n"},
      // The report runs' and the crash test's switches are known only as the first argument.
      {{"--xbox", "--crashed"}, "quorvel: unknown option \"--crashed\" (quorvel --help lists what the program takes)\n"},
  };
  for (const auto& c : cases) {
    const fs::path appdata = rig.data_folder(stale);
    const auto r = rig.run(c.args, appdata);
    EXPECT_EQ(r.exit_code, 2) << c.args.back() << r.err;
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
    expect_nothing_recorded(appdata, stale, c.args.back());
    EXPECT_FALSE(fs::exists(appdata / "com.tesmir.pc" / "config.json")) << c.args.back();
  }
}

TEST(CommandLine, AStartWithoutADisplayIsNoFailedStart) {
  Rig rig;
  ASSERT_TRUE(rig.ca->ok && rig.report->ok());
  const std::optional<std::string> records[] = {std::nullopt, "closed 1700000000 0 0 0.2.16",
                                                "starting 5 1 0 0.2.16"};
  for (const auto& record : records) {
    const fs::path appdata = rig.data_folder(record);
    const std::string line = record.value_or("no record");
    for (int run = 0; run < 2; ++run) {
      for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"--xbox"}}) {
        const auto r = rig.run(args, appdata);
        EXPECT_EQ(r.exit_code, 1) << line << r.err;
        EXPECT_EQ(r.out, "") << line;
        EXPECT_EQ(r.err, "no display: the window cannot be opened\n") << line;
      }
    }
    expect_nothing_recorded(appdata, record, line);
  }
  // No report run followed (it would have sent its report to the scripted server).
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(rig.report->request_count(), 0u);
}

}  // namespace
