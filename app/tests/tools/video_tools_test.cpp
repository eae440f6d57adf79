// The video tools: ffmpeg's command line, the size probe's reading and the walk over wanted times in-process; then
// `quorvel --read-video` and `--translate-frames` run on a 720p clip that ffmpeg encodes here with two subtitles at
// known times (DejaVu Sans Bold, light text with a dark border on grey).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include "json/reader.h"
#include "json/writer.h"
#include "run.h"
#include "support/child_process.h"
#include "tools/video.h"
#include "tools/video_tools.h"
#include "translating.h"

namespace {

namespace fs = std::filesystem;
using tools_fixture::lines_of;
using tools_fixture::run_quorvel;
using Strings = std::vector<std::string>;

const std::string kFirst = "Where have you been all this time?";   // 2 s to 6 s
const std::string kSecond = "We waited for hours at the old station.";  // 9 s to the end (14 s)

TEST(VideoCommandLine, FfmpegArguments) {
  const Strings tail = {"-an", "-vf", "fps=2", "-f", "rawvideo", "-pix_fmt", "rgba", "-"};
  // Index 2 of the tail is the filter's value, the one part of it that varies with the frame rate.
  auto with_tail = [&](Strings head, const std::string& fps = "fps=2") {
    Strings t = tail;
    t[2] = fps;
    head.insert(head.end(), t.begin(), t.end());
    return head;
  };
  struct Case {
    double fps, from, to;
    Strings want;
  };
  // The wanted lists fix the order as well as the content: -ss stands before -i, so ffmpeg seeks
  // in the input, and -t is then a length counted from the start, 12.25 - 10 = 2.25. An end of 0,
  // or one before the start, gives no -t, so reading runs to the end of the video.
  const Case cases[] = {
      {2, 0, 0, with_tail({"-v", "error", "-i", "v.mp4"})},                            // from 0: no -ss
      {2, 30, 10, with_tail({"-v", "error", "-ss", "30", "-i", "v.mp4"})},              // an end before the start
      {2, 10, 12.25, with_tail({"-v", "error", "-ss", "10", "-i", "v.mp4", "-t", "2.25"})},
      {0.5, 0, 60, with_tail({"-v", "error", "-i", "v.mp4", "-t", "60"}, "fps=0.5")},
  };
  for (const Case& c : cases) EXPECT_EQ(app::ffmpeg_args("v.mp4", c.fps, c.from, c.to), c.want) << c.from << " " << c.to;
  // The sum differs from 0.3 in its last bits and needs all 17 digits to read back as the same
  // double, while 12.5 needs only three.
  EXPECT_EQ(app::shortest_number(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(app::shortest_number(12.5), "12.5");
}

TEST(VideoCommandLine, SizeProbeOutput) {
  using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  // Blanks, a plus sign and a carriage return around the numbers are accepted. A missing, extra,
  // negative or non-numeric field gives no size at all, and so does 4294967296, which is one more
  // than 32 bits can hold.
  const std::pair<std::string, Size> cases[] = {
      {"1280,720\n", Size({1280, 720})},
      {"  +1920 , 1080 \r\n", Size({1920, 1080})},
      {"", std::nullopt},
      {"1280", std::nullopt},
      {"1280,x", std::nullopt},
      {"-1,720", std::nullopt},
      {"4294967296,720", std::nullopt},
      {"1280,720,3", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(app::parse_video_size(text), want) << text;
}

TEST(WantedTimes, ParsingAndTheWalk) {
  // Lines that are not numbers are dropped, and the rest comes back in ascending order, which the
  // walk below relies on.
  EXPECT_EQ(app::wanted_times("12.3\nabc\n\n5\n"), (std::vector<double>{5, 12.3}));
  // Only finite times from 0 on (a NaN would match every frame, a negative start would seek before the video).
  EXPECT_EQ(app::wanted_times(" 7 \r\nnan\ninf\n-2\n0\n1e1\n"), (std::vector<double>{0, 7, 10}));
  // The start is a frame at or before the earliest wanted time: 12.0 for 12.3, so the walk need
  // not begin at 0.
  EXPECT_EQ(app::first_frame_time({12.3, 13}), 12.0);
  EXPECT_EQ(app::first_frame_time({}), 0.0);

  struct Case {
    std::vector<double> times;
    std::vector<double> served;  // the frame times that serve, walking at 2 frames a second
  };
  const Case cases[] = {
      {{5, 12.3}, {5}},             // 12.3 never lies on a frame; the walk ends at 12.5 with nothing left
      {{12.3, 13}, {13}},           // a passed time does not hold up the next
      {{9, 13, 13}, {9, 13}},       // a time listed twice is served once
      {{9.995, 10.5}, {10, 10.5}},  // within 0.01 s
      {{}, {}},
  };
  for (const Case& c : cases) {
    app::WantedWalk walk(c.times);
    std::vector<double> served;
    // Steps of 0.5 stand for two frames a second, offered in ascending order. The limit of 20 ends
    // a walk that would never finish, so that the check on done() after the loop fails instead of
    // the test hanging. For {5, 12.3}, the frame at 5 is served, 12.0 is too far from 12.3, and
    // 12.5 passes it, which leaves nothing to wait for.
    for (double t = app::first_frame_time(c.times); !walk.done() && t < 20; t += 0.5) {
      if (walk.serves(t)) served.push_back(t);
      // The latest time in the table is 13, so no walk may need a frame beyond it.
      if (walk.done()) EXPECT_LE(t, 13.0);
    }
    EXPECT_EQ(served, c.served);
    EXPECT_TRUE(walk.done());
  }
}

// Holds one folder and one encoded clip for all its tests. Encoding happens once, before the first
// test, hence the static members. The tests only read the clip and put their own files beside it,
// under names that differ from test to test.
class VideoTools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::path(std::getenv("APPDATA")) / "video");
    fs::create_directories(*dir_);
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    // Builds one drawtext filter. The quotes around between(...) keep its commas from splitting
    // the filter chain, and `s` may not hold a single quote itself. Centring by x and the fixed y
    // of 630 are what the position checks further down expect.
    auto text = [&](const std::string& s, double from, double to) {
      return "drawtext=fontfile=" + font + ":text='" + s + "':fontcolor=0xf5f5eb:borderw=3:bordercolor=black:" +
             "fontsize=32:x=(w-tw)/2:y=630:enable='between(t," + std::to_string(from) + "," + std::to_string(to) + ")'";
    };
    // between() includes both ends, so the first subtitle stops at 5.99: with 6 it would still be
    // on the frame at 6 s, and the one-frame-a-second test would get an extra row. At 10 frames a
    // second its last frame is 5.9.
    const auto r = test_support::run_program(
        "/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x556070:s=1280x720:d=14:r=10", "-vf",
                            text(kFirst, 2, 5.99) + "," + text(kSecond, 9, 14), "-c:v", "libx264", "-pix_fmt",
                            "yuv420p", (*dir_ / "clip.mp4").string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  // Frees the path object only; the folder and its files stay on disk.
  static void TearDownTestSuite() { delete dir_; }
  static std::string clip() { return (*dir_ / "clip.mp4").string(); }
  static fs::path* dir_;
};
fs::path* VideoTools::dir_ = nullptr;

TEST_F(VideoTools, ReadVideoWritesOneRowPerAreaWithText) {
  // 14 s at one frame a second gives the 14 frames reported below, although only nine of them
  // carry text.
  const auto r = run_quorvel({"--read-video", clip(), "--fps", "1"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "read-video: 14 frames\n");  // progress on standard error only
  std::vector<double> times;
  for (const std::string& line : lines_of(r.out)) {
    // Keys in byte order, the time with two decimals at most.
    ASSERT_TRUE(std::regex_match(line, std::regex(R"(\{"area":"subtitles","cx":0\.\d+,"en":".*","icons":0,"parts":\[.*\],)"
                                                  R"("phrases":\[.*\],"sure":(true|false),"t":\d+\.\d{1,2}\})")))
        << line;
    // The pattern above checks key order and number format, which parsing loses; the parsed row is
    // for the values.
    const auto row = json::parse(line);
    ASSERT_TRUE(row.ok());
    const double t = (*row)["t"].as_f64().value_or(-1);
    times.push_back(t);
    // Any limit between 6 and 9 would do here, as no subtitle is shown in that gap.
    EXPECT_EQ((*row)["en"].str(), t < 7 ? kFirst : kSecond) << line;
    EXPECT_NEAR((*row)["cx"].as_f64().value_or(-1), 0.5, 0.02) << line;
  }
  // No row where the area holds no text.
  EXPECT_EQ(times, (std::vector<double>{2, 3, 4, 5, 9, 10, 11, 12, 13}));
}

// The end is exclusive: 10 to 12 at one frame a second reads 10 and 11, and 2.5 to 4 at two a
// second reads 2.5, 3 and 3.5. Rows carry the time in the clip, not the time since --from. Both
// starts fall while a subtitle is shown, so the first row belongs to the first frame read.
TEST_F(VideoTools, ReadVideoStartAndEnd) {
  struct Case {
    Strings extra;
    std::string frames;
    double first;
  };
  const Case cases[] = {
      {{"--from", "10", "--to", "12", "--fps", "1"}, "2", 10},
      {{"--from", "2.5", "--fps", "2", "--to", "4"}, "3", 2.5},
  };
  for (const Case& c : cases) {
    Strings args = {"--read-video", clip()};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = run_quorvel(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "read-video: " + c.frames + " frames\n") << c.extra[1];
    const auto lines = lines_of(r.out);
    ASSERT_FALSE(lines.empty()) << c.extra[1];
    EXPECT_EQ((*json::parse(lines[0]))["t"].as_f64().value_or(-1), c.first);
  }
}

TEST_F(VideoTools, FilesWithoutAVideoSize) {
  std::ofstream(*dir_ / "notes.txt") << "not a video";
  const auto r = run_quorvel({"--read-video", (*dir_ / "notes.txt").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // ffprobe's own complaint is folded into the tool's one line.
  const std::string notes = (*dir_ / "notes.txt").string();
  EXPECT_EQ(r.err, "read-video: no video size in : ffprobe: " + notes + ": Invalid data found when processing input\n");

  // The list of times is a good one, so the video alone makes this run fail.
  std::ofstream(*dir_ / "times.txt") << "1\n";
  const auto t = run_quorvel({"--translate-frames", (*dir_ / "notes.txt").string(), (*dir_ / "times.txt").string(),
                              (*dir_ / "no-size-out").string()},
                             tools_fixture::with_translation());
  EXPECT_EQ(t.exit_code, 1);
  EXPECT_EQ(t.err, "translate-frames: no video size in : ffprobe: " + notes + ": Invalid data found when processing input\n");
  EXPECT_TRUE(fs::is_directory(*dir_ / "no-size-out"));  // made before the probe
}

TEST_F(VideoTools, TranslateFramesServesListedTimes) {
  // 12.3 lies on no frame and is passed at 12.5; 13 listed twice is served once.
  std::ofstream(*dir_ / "wanted.txt") << "12.3\nabc\n\n9\n13\n13\n12.5\n";
  // Neither "frames" nor "out" exists yet, so the tool has to create both levels.
  const fs::path out = *dir_ / "frames" / "out";
  const auto r = run_quorvel({"--translate-frames", clip(), (*dir_ / "wanted.txt").string(), out.string()},
                             tools_fixture::with_translation());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "translate-frames: 3 frames\n");
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // In order the list is 9, 12.3, 12.5, 13, 13. The frame at 12.5 passes 12.3 and still serves
  // 12.5, which leaves three frames. File names pad the seconds to five digits with one decimal,
  // so they sort by time.
  const std::pair<double, std::string> want[] = {{9, "00009.0.jpg"}, {12.5, "00012.5.jpg"}, {13, "00013.0.jpg"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(\{"areas":\[.*\],"file":"[0-9.]+jpg","h":720,"t":[0-9.]+,"w":1280\})")))
        << lines[i];
    const auto row = json::parse(lines[i]);
    ASSERT_TRUE(row.ok()) << lines[i];
    EXPECT_EQ((*row)["t"].as_f64().value_or(-1), want[i].first);
    EXPECT_EQ((*row)["file"].str(), want[i].second);
    EXPECT_TRUE(fs::is_regular_file(out / want[i].second));
    const json::Array& areas = *(*row)["areas"].as_array();
    ASSERT_EQ(areas.size(), 1u) << lines[i];
    const json::Value& a = areas[0];
    EXPECT_EQ(json::to_string(a).rfind(R"({"en":)", 0), 0u);  // keys in byte order
    EXPECT_EQ(a["id"].str(), "subtitles");
    EXPECT_EQ(a["en"].str(), kSecond);
    // One segment is expected, holding the whole translated line and an empty second value. The
    // shared service has an empty dictionary, so the translation is the text between « and ».
    EXPECT_EQ(json::to_string(a["segs"]), json::to_string(json::Value(json::Array{
                                               json::Value(json::Array{json::Value(tools_fixture::unknown_answer(kSecond)),
                                                                       json::Value()})})));
    const json::Array& box = *a["text_box"].as_array();
    ASSERT_EQ(box.size(), 4u);
    // The box starts with left and top and has its width third, as fractions of the frame: left
    // plus half the width is the centre, 0.5 for centred text.
    EXPECT_NEAR(box[0].as_f64().value_or(-1) + box[2].as_f64().value_or(-1) / 2, 0.5, 0.02);
    // 630 / 720 is 0.875; the tolerance of 0.03 is about 22 pixels.
    EXPECT_NEAR(box[1].as_f64().value_or(-1), 630.0 / 720, 0.03);
    EXPECT_GT(a["line_h"].as_f64().value_or(-1), 0.02);
    EXPECT_TRUE(a["game_box"].is_null());
  }
  std::ifstream jpg(out / "00012.5.jpg", std::ios::binary);
  // Zeroed first, so a file that is missing or too short fails the comparison below, which looks
  // for the three bytes a JPEG starts with.
  char magic[3] = {};
  jpg.read(magic, 3);
  EXPECT_EQ(std::string(magic, 3), "\xFF\xD8\xFF");
}

// An empty list is a success with no frames and no output, whereas a list that cannot be read ends
// with exit code 1.
TEST_F(VideoTools, TranslateFramesWithNoWantedTime) {
  std::ofstream(*dir_ / "empty.txt") << "";
  const auto r = run_quorvel({"--translate-frames", clip(), (*dir_ / "empty.txt").string(), (*dir_ / "none").string()},
                             tools_fixture::with_translation());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "translate-frames: 0 frames\n");
  EXPECT_EQ(r.out, "");

  const auto missing = run_quorvel({"--translate-frames", clip(), (*dir_ / "no-such.txt").string(),
                                    (*dir_ / "none").string()},
                                   tools_fixture::with_translation());
  EXPECT_EQ(missing.exit_code, 1);
  // rfind with position 0 matches at the very start only, so this checks the beginning of the
  // message and leaves the rest open.
  EXPECT_EQ(missing.err.rfind("translate-frames: could not read ", 0), 0u) << missing.err;
}

}  // namespace
