// Every developer tool that reads a file or folder, given one that is missing, a folder where a file belongs, a file
// where a folder belongs, or a file it cannot decode: one error line on standard error and exit code 1, within its
// own waits (each run is cut off after 60 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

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

}  // namespace
