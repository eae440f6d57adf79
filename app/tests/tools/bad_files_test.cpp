// Every developer tool that reads a file or folder, given one that is missing, a folder where a file belongs, a file
// where a folder belongs, or a file it cannot decode: one error line on standard error and exit code 1, within its
// own waits (each run is cut off after 60 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "run.h"
#include "support/child_process.h"
#include "translating.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class BadFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::path(std::getenv("APPDATA")) / "bad-files");
    fs::remove_all(*dir_);
    fs::create_directories(*dir_ / "folder");
    fs::create_directories(*dir_ / "broken-frames");
    std::ofstream(*dir_ / "notes.txt") << "not a video, not a picture\n";
    std::ofstream(*dir_ / "empty.mp4");
    // A text named as a picture: ffprobe takes it for a PNG of size 0,0 (the tool once read it forever).
    std::ofstream(*dir_ / "text.png") << "not a png";
    std::ofstream(*dir_ / "broken-frames" / "0001.png") << "not a png";
    std::ofstream(*dir_ / "times.txt") << "1\n";
    // A video cut after its header: its size is known, none of its frames can be decoded.
    const auto made = test_support::run_program(
        "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x48:d=2:r=10", "-c:v",
                            "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", (*dir_ / "whole.mp4").string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    std::ifstream in(*dir_ / "whole.mp4", std::ios::binary);
    std::string head(1200, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    std::ofstream(*dir_ / "cut.mp4", std::ios::binary) << head.substr(0, static_cast<std::size_t>(in.gcount()));
    // A video cut in the middle, its header whole: its first frames decode, the rest are missing.
    const auto busy = test_support::run_program(
        "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:d=3:r=25", "-c:v", "libx264",
                            "-pix_fmt", "yuv420p", "-movflags", "+faststart", (*dir_ / "busy.mp4").string()});
    ASSERT_EQ(busy.exit_code, 0) << busy.err;
    std::ifstream whole(*dir_ / "busy.mp4", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), {});
    std::ofstream(*dir_ / "partial.mp4", std::ios::binary) << bytes.substr(0, bytes.size() / 3);
    // Settings whose every area is off.
    fs::create_directories(*dir_ / "areas-off" / "com.tesmir.pc");
    std::ofstream(*dir_ / "areas-off" / "com.tesmir.pc" / "config.json")
        << R"({"defaults_version": 9, "tesmir_lite_areas": true, "tesmir_lite_areas2": true, "tesmir_all_areas": true,)"
           R"( "profile": "mine", "profiles": [{"id": "mine", "name": "Mine", "game": "other", "areas": [)"
           R"({"id": "top", "name": "Top", "x": 0.1, "y": 0.1, "w": 0.5, "h": 0.1}]}], "shown": {"mine": {"areas":)"
           R"( {"top": false, "phone": false, "mission_card": false, "car_card": false, "notices": false}}}})";
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string at(const std::string& name) { return (*dir_ / name).string(); }
  static fs::path* dir_;
};
fs::path* BadFiles::dir_ = nullptr;

TEST_F(BadFiles, EveryToolEndsWithOneErrorLine) {
  struct Case {
    Strings args;
    std::string start;  // the error line's start
    bool quiet = true;  // nothing on standard output
  };
  const std::string missing = at("missing");
  std::vector<Case> cases;
  // The video tools: missing, a folder, a text, an empty file, a text named .png, a cut video.
  for (const std::string& v : {missing, at("folder"), at("notes.txt"), at("empty.mp4"), at("text.png"), at("cut.mp4")}) {
    const std::string why = v == missing ? "could not read " + v + ": No such file or directory"
                            : v == at("folder") ? "could not read " + v + ": Is a directory"
                            : v == at("cut.mp4") ? "could not decode " + v + ": ffmpeg: "
                                                 : "no video size in ";
    cases.push_back({{"--read-video", v}, "read-video: " + why});
    cases.push_back({{"--translate-frames", v, at("times.txt"), at("out")}, "translate-frames: " + why});
  }
  cases.push_back({{"--translate-frames", at("whole.mp4"), missing, at("out")},
                   "translate-frames: could not read " + missing + ": No such file or directory"});
  cases.push_back({{"--translate-frames", at("whole.mp4"), at("folder"), at("out")},
                   "translate-frames: could not read " + at("folder") + ": Is a directory"});
  cases.push_back({{"--translate-frames", at("whole.mp4"), at("times.txt"), at("notes.txt") + "/out"},
                   "translate-frames: could not create " + at("notes.txt") + "/out: Not a directory"});
  // The picture tools.
  for (const std::string& tool : {"--test-image", "--test-snapshot"}) {
    cases.push_back({{tool, missing}, "error: could not read " + missing + ": No such file or directory"});
    cases.push_back({{tool, at("folder")}, "error: could not read " + at("folder") + ": Is a directory"});
    cases.push_back({{tool, at("notes.txt")}, "error: unsupported picture format"});
    cases.push_back({{tool, at("text.png")}, "error: unsupported picture format"});
  }
  // The folder tools; --read-pages passes over pictures it cannot decode, the others end with the decoder's error.
  for (const std::string& tool : {"--read-chat", "--read-phone", "--read-lines"}) {
    cases.push_back({{tool, missing}, "error: could not read folder " + missing + ": No such file or directory"});
    cases.push_back({{tool, at("notes.txt")}, "error: could not read folder " + at("notes.txt") + ": Not a directory"});
    cases.push_back({{tool, at("broken-frames")}, "error: unsupported picture format", false});
  }
  cases.push_back({{"--read-pages", missing}, "read-pages: could not read folder " + missing, false});
  cases.push_back({{"--read-pages", at("notes.txt")}, "read-pages: could not read folder " + at("notes.txt"), false});
  cases.push_back({{"--read-pages", at("broken-frames"), "--script", missing},
                   "read-pages: could not read " + missing + ": No such file or directory"});
  cases.push_back({{"--read-pages", at("broken-frames"), "--script", at("folder")},
                   "read-pages: could not read " + at("folder") + ": Is a directory"});

  auto env = tools_fixture::with_translation();
  env["DISPLAY"] = "<unset>";
  env["TESMIR_NO_REPORT"] = "1";
  for (const Case& c : cases) {
    Strings args = {"-s", "KILL", "60", QUORVEL_BIN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = test_support::run_program("/usr/bin/timeout", args, env);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.exit_code, 1) << line << "\n" << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << line << "\n" << r.err.substr(0, 2000);
    // One line: the tool's own, with what ffprobe or ffmpeg said folded into it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << line << "\n" << r.err.substr(0, 2000);
    if (c.quiet) EXPECT_EQ(r.out, "") << line;
  }
}

// What a tool cannot do is said on standard error, with a failing exit: 2 for a line it cannot take (an option it
// does not know, a value out of its range), 1 for what it could not do; a success that read nothing says so too.
TEST_F(BadFiles, EveryFailureIsSaidWithAFailingExit) {
  struct Case {
    Strings args;
    int code;
    std::string err;  // the whole of standard error, or its start when `whole` is false
    bool whole = true;
    std::map<std::string, std::string> env = {};
  };
  const std::string clip = at("whole.mp4");  // 2 s of a plain colour at 10 frames a second
  const std::string more = " (quorvel --help lists what --read-video takes)\n";
  std::vector<Case> cases = {
      // --read-video checks its line before it reads.
      {{"--read-video", clip, "--fps", "abc"}, 2, "read-video: --fps takes a number of frames a second above 0, not \"abc\"\n"},
      {{"--read-video", clip, "--fps", "0"}, 2, "read-video: --fps takes a number of frames a second above 0, not \"0\"\n"},
      {{"--read-video", clip, "--fps", "-1"}, 2, "read-video: --fps takes a number of frames a second above 0, not \"-1\"\n"},
      {{"--read-video", clip, "--fps", "inf"}, 2, "read-video: --fps takes a number of frames a second above 0, not \"inf\"\n"},
      {{"--read-video", clip, "--from", "-2"}, 2, "read-video: --from takes a time in seconds from 0 on, not \"-2\"\n"},
      {{"--read-video", clip, "--from"}, 2, "read-video: --from needs a value\n"},
      {{"--read-video", clip, "--bogus"}, 2, "read-video: unknown option \"--bogus\"" + more},
      {{"--read-video", clip, "--fps", "1", "extra"}, 2, "read-video: unexpected argument \"extra\"" + more},
      {{"--read-video", clip, "--from", "2", "--to", "1"}, 2,
       "read-video: --to 1 must come after --from 2 (--to 0 reads to the end)\n"},
      // ... and says what it could not read.
      {{"--read-video", clip, "--from", "10"}, 1, "read-video: no frames from 10 s on: the video ends before that\n"},
      {{"--read-video", at("partial.mp4")}, 1, "read-video: could not decode all of " + at("partial.mp4") + " (", false},
      {{"--read-video", clip}, 1, "read-video: no area is on in the settings, so nothing would be read; turn one on first\n",
       true, {{"APPDATA", at("areas-off")}}},
      // A clip without text: a success that says what it read.
      {{"--read-video", clip}, 0, "read-video: 4 frames; no text in the areas read (subtitles, ", false},
      // The other tools.
      {{"--screen-copy", "No such window", at("copy.png")}, 1,
       "screen copy failed: no window titled \"No such window\" is open\n"},
      {{"--translate"}, 2, "usage: --translate <text>...\n"},
      {{"--test-sound", "No such input"}, 1, "error: \"No such input\": ", false,
       {{"PULSE_SERVER", "unix:" + at("no-sound-server")}}},
      {{"--test-sound"}, 1, "error: no sound input found (is the sound server running?)\n", true,
       {{"PULSE_SERVER", "unix:" + at("no-sound-server")}}},
  };
  if (!fs::exists("/dev/video0")) cases.push_back({{"--list-devices"}, 1, "error: no capture devices found\n"});

  for (const Case& c : cases) {
    auto env = tools_fixture::with_translation();
    env["DISPLAY"] = "<unset>";
    env["TESMIR_NO_REPORT"] = "1";
    for (const auto& [k, v] : c.env) env[k] = v;
    Strings args = {"-s", "KILL", "60", QUORVEL_BIN};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = test_support::run_program("/usr/bin/timeout", args, env);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.exit_code, c.code) << line << "\n" << r.err.substr(0, 2000);
    if (c.whole) {
      EXPECT_EQ(r.err, c.err) << line;
    } else {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << line << "\n" << r.err.substr(0, 2000);
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << line << "\n" << r.err.substr(0, 2000);
    }
  }
}

}  // namespace
