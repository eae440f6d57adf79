// "quorvel --help": the usage on standard output with nothing started, recorded or sent, with or without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "child.h"
#include "support/files.h"
#include "support/http_server/server.h"

namespace {

namespace fs = std::filesystem;

TEST(Help, PrintsTheUsageWithEveryToolAndStartsNothing) {
  const fs::path dir = test_support::fresh_dir(fs::temp_directory_path() / ("qv-help-" + std::to_string(::getpid())));
  fs::create_directories(dir / "ca");
  test_support::TestCa ca(dir / "ca");
  test_support::ScriptedServer report(ca, "127.0.0.5");
  ASSERT_TRUE(ca.ok && report.ok());
  report.reply({.status = 200, .body = "ok"});

  struct Case {
    std::vector<std::string> args;
    const char* display;
  } cases[] = {
      {{"--help"}, "<unset>"},
      {{"-h"}, "<unset>"},
      {{"--read-video", "--help"}, "<unset>"},  // anywhere on the line
      {{"--help"}, ":97"},  // a display named (none is there) opens no window either
  };
  for (const auto& c : cases) {
    const fs::path appdata = test_support::fresh_dir(dir / "appdata");
    const fs::path data = appdata / "com.tesmir.pc";
    fs::create_directories(data);
    // A stale start: an ordinary start would count it.
    test_support::write_file(data / "start-state.txt", "starting 5 1 0 0.2.16");
    const auto r = start_test::run_child(QUORVEL_BIN, c.args,
                                         {{"APPDATA", appdata.string()},
                                          {"DISPLAY", c.display},
                                          {"WAYLAND_DISPLAY", "<unset>"},
                                          {"TESMIR_NO_REPORT", "<unset>"},
                                          {"QUORVEL_TEST_REPORT_MIRROR", report.origin()},
                                          {"QUORVEL_TEST_REPORT_MAIN", report.origin()},
                                          {"QUORVEL_TEST_REPORT_CA", ca.ca_pem.string()}});
    const std::string line = c.args.back() + " " + c.display;
    EXPECT_EQ(r.exit_code, 0) << line << r.err;
    EXPECT_EQ(r.err, "") << line;
    EXPECT_TRUE(r.out.starts_with("usage: quorvel [--xbox]\n")) << r.out;
    for (const char* tool :
         {"--screen-copy \"Window title\" out.png", "--list-devices", "--grab-device \"Device name\" out.png",
          "--translate <text>...", "--grab-obs \"OBS source name\" out.png", "--test-sound [input name]",
          "--find-picture \"Window title\"", "--grab \"Window title\" out.png",
          "--test-recolor <source text> <translation>", "--read-pages <frames folder> [--full]",
          "--read-video <video> [--fps <n>] [--from <s>] [--to <s>]",
          "--translate-frames <video> <times file> <out dir>", "--test-snapshot <picture>",
          "--read-chat <frames folder>", "--read-phone <frames folder>", "--read-lines <frames folder> [--area <id>]",
          "--test-image <picture.png> [--area <id>]"}) {
      EXPECT_NE(r.out.find(std::string("\n  ") + tool), std::string::npos) << tool;
    }
    // Nothing recorded: the start record as it was, no panic, no start error, no settings file.
    EXPECT_EQ(test_support::read_file(data / "start-state.txt"), "starting 5 1 0 0.2.16") << line;
    EXPECT_FALSE(fs::exists(data / "panics.log")) << line;
    EXPECT_FALSE(fs::exists(data / "start-error.txt")) << line;
    EXPECT_FALSE(fs::exists(data / "config.json")) << line;
  }
  // No report run followed any of them.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(report.request_count(), 0u);
}

}  // namespace
