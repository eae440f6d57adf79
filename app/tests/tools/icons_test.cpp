// Icons in the image test: a button drawn between the words of a prompt, written out with QUORVEL_ICON_DIR; the icon
// lines and the Base64 reading on their own.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "image_decode/decode.h"
#include "pictures.h"
#include "run.h"
#include "translating.h"
#include "tools/test_image.h"

namespace {

namespace fs = std::filesystem;
using tools_fixture::run_quorvel;
using tools_fixture::with_translation;

const std::string kMark = "\u27e61\u27e7";

// "Press [X] to Skip The Scene" in the area "subtitles", on a dark panel, the button 52 px tall.
fs::path prompt_picture() {
  // The picture is drawn on the first call and kept for the process, so the tests that use it run
  // the tool on the same file.
  static const fs::path file = [] {
    const fs::path dir = fs::path(std::getenv("APPDATA")) / "prompt";
    fs::create_directories(dir);
    auto frame = tools_fixture::subtitle_frame({});
    // The panel covers rows 840 to 1019 and columns 120 to 1799 and hides the busy background
    // behind the prompt. The index relies on the frame being 1920 pixels wide. Alpha is left as it
    // was.
    for (int y = 840; y < 1020; ++y)
      for (int x = 120; x < 1800; ++x) {
        auto* p = &frame.pixels[(std::size_t(y) * 1920 + x) * 4];
        p[0] = 22, p[1] = 24, p[2] = 30;
      }
    const int px = 42, icon_h = 52, gap = 14, baseline = 950;
    const std::string before = "Press", after = "to Skip The Scene";
    // Centres the whole prompt: both texts, the two gaps and the button, which is counted as being
    // as wide as it is tall.
    int x = (1920 - (tools_fixture::text_width(before, px) + 2 * gap + icon_h + tools_fixture::text_width(after, px))) / 2;
    tools_fixture::draw_outlined_at(frame, before, x, baseline, px);
    x += tools_fixture::text_width(before, px) + gap;
    // The button runs from y 908 to 960, so it reaches 10 px below the baseline. Its real width is
    // returned and moves x on, so the words after it cannot overlap a wider button.
    x += tools_fixture::paste_button(frame, "X", x, baseline - 42, icon_h) + gap;
    tools_fixture::draw_outlined_at(frame, after, x, baseline, px);
    tools_fixture::write_png(dir / "press.png", frame);
    return dir / "press.png";
  }();
  return file;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  // getline yields no extra entry for the newline at the end, so the size is the number of printed
  // lines.
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(TestImageIcons, ButtonBetweenWordsIsWrittenAsPng) {
  const fs::path out_dir = fs::path(std::getenv("APPDATA")) / "icon-out";
  fs::create_directories(out_dir);
  const auto r = run_quorvel({"--test-image", prompt_picture().string()}, with_translation({{"QUORVEL_ICON_DIR", out_dir.string()}}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto lines = lines_of(r.out);
  // The checks below use fixed indexes, so a different number of lines has to stop the test here.
  ASSERT_EQ(lines.size(), 7u) << r.out;  // the stages, then the segments and the translation
  // The first reading sees the button as part of the text and may make anything of it. Only the
  // words after it are fixed.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(OCR \(\d+ ms\): ".*to Skip The Scene")"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(Text block \(crop px\): Some\(\(\d+, \d+, \d+, \d+\)\))")));
  EXPECT_EQ(lines[2], "Game box (frame px): None");  // the panel reaches beyond the area on every side
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(icon 1: [12]\.\d{3} x the text height)"))) << lines[3];
  EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(With icons \(\d+ ms, 1 icon\(s\)\): .*)"))) << lines[4];
  EXPECT_NE(lines[4].find("\"Press " + kMark + " to Skip The Scene\""), std::string::npos) << lines[4];

  // The icon's picture: a PNG file named after the picture's stem.
  const auto decoded = image_decode::decode_file(out_dir / "press_icon1.png");
  ASSERT_TRUE(decoded.ok());
  const auto& icon = *decoded;
  // The button was drawn 52 px tall. The wide range leaves room for a margin or scaling in the
  // cut-out.
  EXPECT_GE(icon.height, 30u);
  EXPECT_LE(icon.height, 200u);
  // Exactly one file may be there, so no word of the prompt was taken for another icon.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_dir), fs::directory_iterator()), 1);
}

TEST(TestImageIcons, WithoutTheFolderIconsAreCountedButNotListed) {
  const auto r = run_quorvel({"--test-image", prompt_picture().string()}, with_translation({{"QUORVEL_ICON_DIR", "<unset>"}}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("icon 1:"), std::string::npos) << r.out;
  // The count and the mark in the text do not depend on the folder. Without it, just the separate
  // icon lines are missing.
  EXPECT_NE(r.out.find(" 1 icon(s)): \"Press " + kMark + " to Skip The Scene\""), std::string::npos) << r.out;
}

TEST(TestImageIcons, FailedIconWriteEndsTheToolAndKeepsWhatWasPrinted) {
  const fs::path missing = fs::path(std::getenv("APPDATA")) / "no-such-folder";
  const auto r = run_quorvel({"--test-image", prompt_picture().string()}, with_translation({{"QUORVEL_ICON_DIR", missing.string()}}));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, tools_fixture::kReaderReady + "error: could not write " + (missing / "press_icon1.png").string() + ": No such file or directory\n");
  const auto lines = lines_of(r.out);
  // The icon's line is printed before its file is written, so it is the last one here, and the
  // "With icons" line that follows in a full run never comes.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0].rfind("OCR (", 0), 0u);
  EXPECT_EQ(lines[1].rfind("Text block (crop px): ", 0), 0u);
  EXPECT_EQ(lines[2].rfind("Game box (frame px): ", 0), 0u);
  EXPECT_EQ(lines[3].rfind("icon 1: ", 0), 0u);
  // The tool does not create the folder it was given.
  EXPECT_FALSE(fs::exists(missing));
}

// --- the icon lines in-process ---------------------------------------------------------------------------------

std::string read_all(std::FILE* f) {
  // The writes leave the position at the end of the file. Going back to the start is also what C
  // requires between writing and reading on one stream.
  std::rewind(f);
  std::string s;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  return s;
}

TEST(TestImageIcons, IconLines) {
  const fs::path dir = fs::path(std::getenv("APPDATA")) / "icon-lines";
  fs::create_directories(dir);
  // A 1 x 1 PNG: "iVBORw0KGgo..." is the start of every PNG in Base64.
  const std::uint8_t pixel[] = {255, 0, 0, 255};
  ASSERT_TRUE(tools_fixture::write_png(dir / "dot.png", pixel, 1, 1, PNG_FORMAT_RGBA));
  std::ifstream in(dir / "dot.png", std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), {});
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  // Three bytes make one 24-bit number, which is cut into four 6-bit indexes. The first bytes of a
  // PNG, 89 50 4E, give 34, 21, 1 and 14, that is "iVBO". Where the last group is short, '=' takes
  // the place of the missing characters.
  for (std::size_t i = 0; i < png.size(); i += 3) {
    std::uint32_t g = std::uint32_t(std::uint8_t(png[i])) << 16;
    if (i + 1 < png.size()) g |= std::uint32_t(std::uint8_t(png[i + 1])) << 8;
    if (i + 2 < png.size()) g |= std::uint8_t(png[i + 2]);
    b64 += abc[g >> 18];
    b64 += abc[(g >> 12) & 63];
    b64 += i + 1 < png.size() ? abc[(g >> 6) & 63] : '=';
    b64 += i + 2 < png.size() ? abc[g & 63] : '=';
  }

  std::FILE* out = std::tmpfile();
  // Both streams are the same file, so a stray message on either one would show up in the
  // comparison below.
  const app::ToolOutput io{out, out};
  // One entry for each path: no bar gives "?" as the ratio, a PNG is written out, and another
  // picture type or plain text gets its line but no file and no error.
  const std::vector<std::string> icons = {"no bar here", "1.250|data:image/png;base64," + b64,
                                          "0.800|data:image/gif;base64,R0lG", "2.000|plain text"};
  // Only the last extension is cut from the picture's name, so shot.v2.png gives
  // shot.v2_icon2.png. The 2 is the entry's place in the list, although it is the first file
  // written.
  EXPECT_TRUE(app::write_icons(icons, "/some/where/shot.v2.png", dir, io).ok());
  EXPECT_EQ(read_all(out),
            "icon 1: ? x the text height\nicon 2: 1.250 x the text height\nicon 3: 0.800 x the text height\n"
            "icon 4: 2.000 x the text height\n");
  std::fclose(out);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename());
  // A folder is listed in no fixed order, so the names are sorted before they are compared.
  // dot.png is the test's own input.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"dot.png", "shot.v2_icon2.png"}));
  std::ifstream written(dir / "shot.v2_icon2.png", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(written)), {}), png);

  std::FILE* out2 = std::tmpfile();
  // "iVBOR" has five characters, which cannot be split into groups of four. The error names the
  // icon by its number.
  const auto written_icons = app::write_icons({"1.0|data:image/png;base64,iVBOR"}, "x.png", dir, {out2, out2});
  ASSERT_FALSE(written_icons.ok());
  EXPECT_EQ(written_icons.error().text(), "icon 1: invalid Base64");
  std::fclose(out2);
}

}  // namespace
