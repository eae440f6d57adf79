// The capture tools and the missing-argument rule of every flag, through the real program: the screen copy and the
// grab of a test window on the private X server, the moving-area search, and the flags that end, or let the search
// go on, without their values.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "run.h"
#include "xserver.h"

namespace {

namespace fs = std::filesystem;
using tools_fixture::run_quorvel;

// The comma expression runs install_environment while globals are initialised, before main, so the
// X environment is in place before a fixture or a child process needs it. The stored true carries
// no information.
const bool kX = (x11_test::install_environment(), true);

// The process id in the name keeps test processes that run at the same time apart. Creating a
// folder that exists does nothing, so each call in one process gives the same folder with what
// earlier tests left in it.
fs::path out_dir() {
  const fs::path d = fs::temp_directory_path() / ("qv-capture-tools-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

class CaptureTools : public x11_test::XTest {};

TEST_F(CaptureTools, ScreenCopyAndGrabSaveTheWindowAndSayWhat) {
  x11_test::TestWindow::Options o;
  o.title = "qv tools window";
  o.w = 320;
  o.h = 240;
  auto win = x11_test::TestWindow::open(o);
  ASSERT_NE(win, nullptr);
  const std::string copy = (out_dir() / "copy.png").string(), grab = (out_dir() / "grab.png").string();
  // out and err are compared in full. An empty file means that the run is expected to fail and no
  // picture is looked for.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
    std::string file;
  } cases[] = {
      {{"--screen-copy", "qv tools window", copy}, 0, "saved 320x240 screen copy to " + copy + "\n", "", copy},
      {{"--screen-copy", "no such window here", copy + "x"}, 1, "",
       "screen copy failed: no window titled \"no such window here\" is open\n", ""},
      {{"--grab", "qv tools window", grab}, 0, "saved 320x240 frame to " + grab + "\n", "", grab},
  };
  for (const auto& c : cases) {
    const auto r = run_quorvel(c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.args[0] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    // file_size throws when the file is missing, which fails the test as well. The floor of 100
    // bytes turns down a file that holds little more than PNG headers.
    if (!c.file.empty()) EXPECT_GT(fs::file_size(c.file), 100u);
  }
  // An out file that cannot be written: one error line and exit 1 (the screen copy panicked, into panics.log).
  const std::string unwritable = copy + "/below-a-file.png";
  // The first loop has left copy as a regular file, so a path below it cannot be created, whatever
  // rights the user has. These runs therefore have to come after the loop.
  for (const char* tool : {"--screen-copy", "--grab"}) {
    // Each tool gets its own data folder, such as appdata--grab, so a panics.log left by one run
    // cannot be blamed on the other.
    const fs::path appdata = out_dir() / (std::string("appdata") + tool);
    fs::create_directories(appdata / "com.tesmir.pc");
    const auto r = run_quorvel({tool, "qv tools window", unwritable}, {{"APPDATA", appdata.string()}, {"TESMIR_NO_REPORT", "1"}});
    EXPECT_EQ(r.exit_code, 1) << tool << r.err;
    EXPECT_EQ(r.out, "") << tool;
    EXPECT_TRUE(r.err.starts_with("error: ")) << tool << r.err;
    // The prefix alone would let a longer report pass. Counting the newlines holds the message to
    // a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << tool << r.err;
    EXPECT_FALSE(fs::exists(appdata / "com.tesmir.pc" / "panics.log")) << tool;
  }
  // For a missing window only the start of the grab's error is fixed here, while the table above
  // fixes the screen copy's whole text. No file may be left behind by the failed grab.
  const auto r = run_quorvel({"--grab", "no such window here", grab + "x"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
  EXPECT_FALSE(fs::exists(grab + "x"));
}

TEST_F(CaptureTools, FindPictureOnAStillWindowFindsNothingMoving) {
  x11_test::TestWindow::Options o;
  o.title = "qv still window";
  o.w = 400;
  o.h = 300;
  auto win = x11_test::TestWindow::open(o);
  ASSERT_NE(win, nullptr);
  const auto r = run_quorvel({"--find-picture", "qv still window"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The size in front is that of the test window, 400x300, and finding nothing is a normal result
  // with exit code 0. Nothing draws in the window during the search, so no area can stand out.
  EXPECT_EQ(r.out, "400x300: nothing moved enough (or the whole window)\n");
}

TEST(ToolFlags, FlagsWithoutTheirValuesEndWithTheirUsage) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"--screen-copy", "title"}, 2, "usage: --screen-copy \"Window title\" out.png\n"},
      {{"--grab-device", "cam"}, 2, "usage: --grab-device \"Device name\" out.png\n"},
      {{"--grab-obs"}, 2, "usage: --grab-obs \"OBS source name\" out.png\n"},
      {{"--grab", "title"}, 2, "usage: --grab \"Window title\" out.png\n"},
      {{"--test-recolor", "only one"}, 0, "usage: --test-recolor <source text> <translation>\n"},  // its exit code holds
      {{"--translate-frames", "v.mp4", "times.txt"}, 2, "usage: --translate-frames <video> <times file> <out dir>\n"},
      {{"--test-image"}, 2, "usage: --test-image <picture.png> [--area <id>]\n"},
      // Flags the search passes over: when no other tool applies, their usage instead of the window.
      {{"--find-picture"}, 2, "usage: --find-picture \"Window title\"\n"},
      {{"--read-pages"}, 2, "usage: --read-pages <frames folder> [--full] [--paddle [folder]] [--game <id>] "
                             "[--lang <code>] [--script <file>]\n"},
      {{"--read-video"}, 2, "usage: --read-video <video> [--fps <n>] [--from <s>] [--to <s>]\n"},
      {{"--test-snapshot"}, 2, "usage: --test-snapshot <picture> [--service <name>] [--json <file>]\n"},
      {{"--read-chat"}, 2, "usage: --read-chat <frames folder>\n"},
      {{"--read-phone"}, 2, "usage: --read-phone <frames folder> [--paddle [folder]] [--whole]\n"},
      {{"--area", "x", "--read-lines"}, 2, "usage: --read-lines <frames folder> [--area <id>]\n"},
  };
  for (const auto& c : cases) {
    // The runs get no display, so a flag that fell through to opening the window could not give
    // the expected code and text. Usage belongs on the error stream, and standard output has to
    // stay empty.
    const auto r = run_quorvel(c.args, {{"DISPLAY", "<unset>"}});
    EXPECT_EQ(r.exit_code, c.code) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST(ToolFlags, AFlagWithoutItsValueStartsNoWindowAndRecordsNoStart) {
  const fs::path appdata = out_dir() / "appdata";
  // A folder left by an earlier process with the same id could hold an old panics.log, which would
  // break the check below.
  fs::remove_all(appdata);
  const fs::path data = appdata / "com.tesmir.pc";
  fs::create_directories(data);
  // A stale start: an ordinary start would count it and, without a display, fail.
  std::ofstream(data / "start-state.txt") << "starting 5 1 0 0.2.16";
  const auto r = run_quorvel({"--find-picture"}, {{"DISPLAY", "<unset>"},
                                                  {"WAYLAND_DISPLAY", "<unset>"},
                                                  {"APPDATA", appdata.string()},
                                                  {"TESMIR_NO_REPORT", "1"}});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(data / "panics.log"));
  // The words are read in file order: state is "starting", time is "5" and counter is "1". time is
  // read just to reach the third word. If the file were gone, the strings would stay empty and
  // both checks would fail.
  std::ifstream in(data / "start-state.txt");
  std::string state, time, counter;
  in >> state >> time >> counter;
  EXPECT_EQ(state, "starting");
  EXPECT_EQ(counter, "1");
}

}  // namespace
