// `quorvel --test-image` run as a child process on frames rendered here (1920 x 1080, DejaVu Sans Bold, light text
// with a dark outline on a busy scene).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "image_decode/decode.h"
#include "pictures.h"
#include "run.h"
#include "translating.h"

namespace {

namespace fs = std::filesystem;
using tools_fixture::run_quorvel;
using tools_fixture::with_translation;

const std::string kLine1 = "Where have you been all this time?";
const std::string kLine2 = "We waited for hours at the old station.";
const std::string kSubtitle = kLine1 + " " + kLine2;
const std::string kTopText = "The bridge is closed tonight.";

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The OCR line with its time replaced by N.
std::string ocr_line(const std::string& out) {
  for (const auto& l : lines_of(out))
    if (l.rfind("OCR (", 0) == 0) return std::regex_replace(l, std::regex(R"(^OCR \(\d+ ms\))"), "OCR (N ms)");
  return "(no OCR line)";
}

class TestImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::path(std::getenv("APPDATA")) / "pictures");
    fs::create_directories(*dir_);
    ink_ = new std::vector<text_render::InkBox>;
    auto frame = tools_fixture::subtitle_frame({kLine1, kLine2}, 930, 42, ink_);
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "frame.png", frame));
    ASSERT_TRUE(tools_fixture::write_jpeg(*dir_ / "frame.jpg", frame, 92));
    // The same subtitle and a line near the top, where the default area does not reach.
    tools_fixture::draw_outlined(frame, {kTopText}, 180, 42);
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "two_places.png", frame));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete ink_;
  }
  static std::string path(const char* name) { return (*dir_ / name).string(); }

  static fs::path* dir_;
  static std::vector<text_render::InkBox>* ink_;
};
fs::path* TestImage::dir_ = nullptr;
std::vector<text_render::InkBox>* TestImage::ink_ = nullptr;

TEST_F(TestImage, PrintsEachStageOfTheSubtitleArea) {
  const auto r = run_quorvel({"--test-image", path("frame.png")}, with_translation());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The model reader reports ready from the installed models; the word dump comes only with QUORVEL_DEBUG.
  EXPECT_EQ(r.err, tools_fixture::kReaderReady);
  const auto lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 3u) << r.out;
  EXPECT_EQ(ocr_line(r.out), "OCR (N ms): \"" + kSubtitle + "\"");
  EXPECT_EQ(lines[0].rfind("OCR (", 0), 0u);

  // The text block in pixels of the cut-out: the area "subtitles" starts at 0.1 x 1920 = 192, 0.8 x 1080 = 864.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, std::regex(R"(Text block \(crop px\): Some\(\((\d+), (\d+), (\d+), (\d+)\)\))")))
      << lines[1];
  int left = 1 << 30, top = 1 << 30, right = 0, bottom = 0;
  for (const auto& b : *ink_) {
    left = std::min(left, b.x);
    top = std::min(top, b.y);
    right = std::max(right, b.x + b.w);
    bottom = std::max(bottom, b.y + b.h);
  }
  EXPECT_NEAR(std::stoi(m[1]) + 192, left, 8);
  EXPECT_NEAR(std::stoi(m[2]) + 864, top, 8);
  EXPECT_NEAR(std::stoi(m[1]) + std::stoi(m[3]) + 192, right, 8);
  EXPECT_NEAR(std::stoi(m[2]) + std::stoi(m[4]) + 864, bottom, 8);

  ASSERT_GE(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[2].rfind("Game box (frame px): ", 0), 0u) << lines[2];  // after the block, whatever it finds

  const auto with_icons = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("With icons (", 0) == 0;
  });
  ASSERT_NE(with_icons, lines.end()) << r.out;
  EXPECT_TRUE(std::regex_match(*with_icons, std::regex(R"(With icons \(\d+ ms, 0 icon\(s\)\): ".*")"))) << *with_icons;
  EXPECT_NE(with_icons->find(kLine2), std::string::npos) << *with_icons;
}

TEST_F(TestImage, JpegFrameReadsAlike) {
  const auto r = run_quorvel({"--test-image", path("frame.jpg")}, with_translation());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ocr_line(r.out), "OCR (N ms): \"" + kSubtitle + "\"");
}

TEST_F(TestImage, RegionReplacesTheAreaOnlyWithFourNumbers) {
  struct Case {
    std::vector<std::string> extra;
    std::string want;
  };
  const Case cases[] = {
      {{"--region", "0.1,0.12,0.8,0.08"}, kTopText},
      {{"--region", " 0.1 , 0.12 , 0.8 , 0.08 "}, kTopText},
      {{"--region", "0.1,0.12,0.8"}, kSubtitle},       // three numbers: the area stays
      {{"--region", "0.1,x,0.8,0.08"}, kSubtitle},     // one of four is no number
      {{"--region"}, kSubtitle},                       // no value
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--test-image", path("two_places.png")};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = run_quorvel(args, with_translation());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ocr_line(r.out), "OCR (N ms): \"" + c.want + "\"") << (c.extra.size() > 1 ? c.extra[1] : "");
  }
}

TEST_F(TestImage, DebugSwitchWritesTheWordsToStandardError) {
  const auto r = run_quorvel({"--test-image", path("frame.png")}, with_translation({{"QUORVEL_DEBUG", ""}}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ocr_line(r.out), "OCR (N ms): \"" + kSubtitle + "\"");
  const auto err = lines_of(r.err);
  const auto words = std::find_if(err.begin(), err.end(), [](const std::string& l) {
    return l.rfind("[ocr] words: [", 0) == 0;
  });
  ASSERT_NE(words, err.end()) << r.err;
  EXPECT_TRUE(std::regex_search(*words, std::regex(R"("Where" \(\d+, \d+, \d+, \d+\) line 0)"))) << *words;
  EXPECT_TRUE(std::regex_search(*words, std::regex(R"("station\." \(\d+, \d+, \d+, \d+\) line 1)"))) << *words;
  EXPECT_EQ(r.out.find("[ocr]"), std::string::npos);  // standard output stays clean
}

TEST_F(TestImage, UsageAndErrors) {
  {
    std::ofstream(*dir_ / "text.png") << "this is no picture";
    std::ifstream in(*dir_ / "frame.png", std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(*dir_ / "cut.png", std::ios::binary) << png.substr(0, png.size() / 3);
  }
  const std::string usage = "usage: --test-image <picture.png> [--area <id>]\n";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // exact, or a prefix when it ends with "…"
  };
  const Case cases[] = {
      {{"--test-image"}, 2, usage},
      {{"--area", "subtitles", "--test-image"}, 2, usage},
      {{"--test-image", path("frame.png"), "--area", "nope"}, 1, "error: no area nope\n"},
      // the area is looked up before the picture is read
      {{"--test-image", path("missing.png"), "--area", "nope"}, 1, "error: no area nope\n"},
      {{"--test-image", path("frame.png"), "--region", "0.5,0.5,0.002,0.5"}, 1, "error: empty crop\n"},
      {{"--test-image", path("frame.png"), "--region", "0.5,1.2,0.3,0.3"}, 1, "error: empty crop\n"},
      {{"--test-image", path("text.png")}, 1, "error: unsupported picture format\n"},
      {{"--test-image", path("missing.png")}, 1,
       "error: could not read " + path("missing.png") + ": No such file or directory\n"},
      {{"--test-image", path("cut.png")}, 1, "error: PNG decoding failed: …"},
  };
  for (const auto& c : cases) {
    const auto r = run_quorvel(c.args, with_translation());
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.exit_code, c.code) << line;
    EXPECT_EQ(r.out, "") << line;
    const std::string ellipsis = "…";
    if (c.err.size() > ellipsis.size() && c.err.compare(c.err.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0)
      EXPECT_EQ(r.err.rfind(c.err.substr(0, c.err.size() - ellipsis.size()), 0), 0u) << line << r.err;
    else
      EXPECT_EQ(r.err, c.err) << line;
  }
}

TEST_F(TestImage, MissingEnglishOcrDataEndsWithTheSystemOcrError) {
  const fs::path empty = fs::path(std::getenv("APPDATA")) / "no-tessdata";
  fs::create_directories(empty);
  const auto r = run_quorvel({"--test-image", path("frame.png")}, with_translation({{"TESSDATA_PREFIX", empty.string()}}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("error: Windows English OCR is not installed (Settings > Time & language > Language > "
                        "English): ",
                        0),
            0u)
      << r.err;
}

#if QV_HAVE_MODEL_READER
TEST_F(TestImage, AnAlteredOrMissingModelFolderLeavesTheSystemReaderToRead) {
  // A copy of the installed models with one byte of the recognition model changed, and a folder that does not exist.
  const fs::path altered = fs::path(std::getenv("APPDATA")) / "altered-models";
  fs::create_directories(altered);
  for (const char* name : {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "ppocr_keys_v1.txt"}) {
    fs::copy_file(fs::path(QV_OCR_MODELS_DIR) / name, altered / name, fs::copy_options::overwrite_existing);
  }
  {
    std::fstream f(altered / "ch_PP-OCRv4_rec_infer.onnx", std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(4096);
    const char c = static_cast<char>(f.get() ^ 0x20);
    f.seekp(4096);
    f.put(c);
  }
  const fs::path missing = fs::path(std::getenv("APPDATA")) / "no-models-here";
  struct Case {
    fs::path folder;
    std::string status;
  };
  const Case cases[] = {
      {altered, "Game pages' reader unavailable: ch_PP-OCRv4_rec_infer.onnx isn't the expected file (SHA-256 "},
      {missing, "Game pages' reader unavailable: ch_PP-OCRv4_det_infer.onnx is missing from " + missing.string()},
  };
  for (const Case& c : cases) {
    const auto r = run_quorvel({"--test-image", path("frame.png")}, with_translation({{"QUORVEL_OCR_MODELS", c.folder.string()}}));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.rfind(c.status, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // the status line and nothing else
    EXPECT_EQ(ocr_line(r.out), "OCR (N ms): \"" + kSubtitle + "\"");       // read by the system OCR
  }
}
#endif

TEST_F(TestImage, AreasComeFromTheUsersSettingsFile) {
  // A settings file of its own with an area "top" over the upper line; the file is read and never written.
  const fs::path appdata = fs::path(std::getenv("APPDATA")) / "user";
  fs::create_directories(appdata / "com.tesmir.pc");
  // The areas of the active profile are the settings' areas; a file of the current defaults version keeps its
  // choice of profile.
  const std::string settings =
      R"({"defaults_version": 9, "engine": "libre", "libre_url": ")" + tools_fixture::shared_service().origin() +
      R"(", "profile": "mine", "profiles": [{"id": "mine", "name": "Mine", "game": "other", "areas": [)"
      R"({"id": "top", "name": "Top", "x": 0.1, "y": 0.12, "w": 0.8, "h": 0.08}]}]})";
  std::ofstream(appdata / "com.tesmir.pc" / "config.json") << settings;
  const auto before = fs::last_write_time(appdata / "com.tesmir.pc" / "config.json");

  const auto r = run_quorvel({"--test-image", path("two_places.png"), "--area", "top"}, with_translation({{"APPDATA", appdata.string()}}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ocr_line(r.out), "OCR (N ms): \"" + kTopText + "\"");
  EXPECT_EQ(fs::last_write_time(appdata / "com.tesmir.pc" / "config.json"), before);
  std::ifstream in(appdata / "com.tesmir.pc" / "config.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), settings);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(appdata / "com.tesmir.pc")) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"config.json"});
}

// A line on a dark panel inside the area, one word in a colour of its own, and a short text far to the left that
// the centred column leaves out.
TEST_F(TestImage, GameBoxHighlightedPhraseAndCentredColumn) {
  auto frame = tools_fixture::subtitle_frame({});
  tools_fixture::fill(frame, 560, 884, 800, 102, {16, 16, 20});
  const int px = 42, baseline = 950;
  const std::string a = "Meet me at the ", b = "docks", c = " tonight.";
  int x = (1920 - tools_fixture::text_width(a + b + c, px)) / 2;
  tools_fixture::draw_outlined_at(frame, a, x, baseline, px);
  x += tools_fixture::text_width(a, px);
  tools_fixture::draw_outlined_at(frame, b, x, baseline, px, {255, 205, 60});
  x += tools_fixture::text_width(b, px);
  tools_fixture::draw_outlined_at(frame, c, x, baseline, px);
  tools_fixture::draw_outlined_at(frame, "HUD 12", 230, 975, 30);
  ASSERT_TRUE(tools_fixture::write_png(*dir_ / "panel.png", frame));

  const auto r = run_quorvel({"--test-image", path("panel.png")}, with_translation({{"QUORVEL_DEBUG", "1"}}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;  // the stages, then the segments and the translation
  EXPECT_EQ(ocr_line(r.out), "OCR (N ms): \"Meet me at the docks tonight.\"");
  EXPECT_NE(r.err.find("\"HUD\" ("), std::string::npos) << r.err;  // read, then left out with its column
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Text block \(crop px\): Some\(\(\d+, \d+, \d+, \d+\)\))")));
  EXPECT_EQ(lines[2], "Game box (frame px): Some((560, 884, 800, 102))");
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(With icons \(\d+ ms, 0 icon\(s\)\): "Meet me at the docks tonight\.")")))
      << lines[3];
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(Highlighted: \[\("docks", #[0-9a-f]{6}\)\])"))) << lines[4];
}

}  // namespace
