// The tools that replay a frames folder (`--read-pages`, `--read-lines`, `--read-phone`, `--read-chat`), run as the
// real program on frames made here: small frames for a page script written by the test, subtitle frames rendered
// with the DejaVu fonts, and rendered phone and chat scenes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "phone_scene/scene.h"
#include "pictures.h"
#include "run.h"
#include "text_render/render.h"
#include "tools/phone_tools.h"
#include "tools/read_lines.h"

namespace {

namespace fs = std::filesystem;
using tools_fixture::Rgba;
using tools_fixture::run_quorvel;

// Splits on newlines with getline, so a final newline adds no empty element and back() is the last
// printed line. An empty string gives an empty vector, which is why tests that index the result
// check its size first.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The output with every "(N ms)"-like time replaced by N.
std::string without_times(const std::string& s) {
  // The pair form has to go first. Were the next pattern run before it, "(3 + 4 ms)" would become
  // "(3 + N ms)" and this one would no longer match.
  std::string out = std::regex_replace(s, std::regex(R"(\((\d+) \+ (\d+) ms\))"), "(N + N ms)");
  // The space before "ms" and the closing bracket are part of the pattern, so a file name such as
  // "s_100ms.png" keeps its number.
  out = std::regex_replace(out, std::regex(R"(\d+ ms\))"), "N ms)");
  // Covers times with no bracket after them, as in the phone tool's "found in 5 ms, read in 7 ms |
  // title".
  return std::regex_replace(out, std::regex(R"(in \d+ ms)"), "in N ms");
}

// Gives an empty folder below the test's own APPDATA, which must be set. Whatever an earlier run
// left under the same name is deleted, so two folders needed at the same time must have different
// names.
fs::path fresh_dir(const std::string& name) {
  const fs::path d = fs::path(std::getenv("APPDATA")) / "replay" / name;
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// One flat dark grey, opaque picture; tests that only care about the frame's size or about finding
// nothing use it.
Rgba plain(std::uint32_t w, std::uint32_t h) {
  // Widening w to size_t first makes the whole product a size_t calculation rather than a 32-bit
  // one.
  Rgba p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 40)};
  // Byte 3 of each four is alpha; it is raised from the fill value 40 to 255.
  for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
  return p;
}

// Binary mode keeps the newlines as given on every platform. The temporary stream is closed at the
// end of the statement, so the file is complete before a tool is started on it.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Pages told apart by the frame's width: "title" on every frame at least 64 wide, "bare" on 80 (a read that finds
// nothing), "list" from 96 (12 text boxes at 96, 13 above).
const char* kScript = R"(// pages-version: 7
pages.option({ id: 'menus', name: 'Menus', on: true });
pages.option({ id: 'extra', name: { en: 'Extra' }, on: false });
pages.add({ id: 'title', option: 'menus', present(f) { return f.w >= 64 ? 1 : null; },
  read() { return { title: { x: 0.125, y: 0.25, w: 0.5, h: 0.1 }, title_en: 'Map', reason_en: 'Out of "time"',
                    buttons: [{ en: 'Back', text_rect: { x: 0.1, y: 0.9, w: 0.1, h: 0.05 } }],
                    labels: [{ en: 'Tab', rect: { x: 0.1, y: 0.1, w: 0.1, h: 0.05 } }] }; } });
pages.add({ id: 'bare', present(f) { return f.w === 80 ? 1 : null; }, read() { return null; } });
pages.add({ id: 'list', present(f) { return f.w >= 96 ? f.w : null; },
  read(f, n) { const menu = [];
    for (let i = 0; i < (n === 96 ? 12 : 13); i++) menu.push({ en: 'Item ' + i, rect: { x: 0.1, y: 0.05 * i, w: 0.3, h: 0.04 } });
    return { menu }; } });
)";

// The frames and the script are made once and shared by the tests of this suite, which only read
// them. A frame added here changes the page counts, the frame counts and the number of timing
// lines expected below.
class ReadPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fresh_dir("pages"));
    // The script lies beside the frames folder, not in it, so it can't turn up in the folder's
    // listing.
    script_ = new fs::path(dir_->parent_path() / "pages.js");
    write_text(*script_, kScript);
    // The widths pick the pages: 64 gives title, 80 title and bare, 96 and 100 title and list, 40
    // none. That makes 1 + 2 + 2 + 2 + 0 = 7 pages, with the game recognised on 4 of the 5 frames.
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "a.png", plain(64, 36)));
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "b.png", plain(80, 36)));
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "c.png", plain(96, 36)));
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "d.png", plain(100, 36)));
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "e.png", plain(40, 20)));
    write_text(*dir_ / "broken.png", "not a picture");                       // skipped, not counted
    ASSERT_TRUE(tools_fixture::write_png(*dir_ / "e_overlay.png", plain(100, 36)));  // not a frame
    ASSERT_TRUE(tools_fixture::write_jpeg(*dir_ / "f.jpg", plain(100, 36)));         // not a PNG
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete script_;
  }
  // Both are null until SetUpTestSuite has run, so they may be dereferenced only inside the
  // suite's tests.
  static fs::path* dir_;
  static fs::path* script_;
};
fs::path* ReadPages::dir_ = nullptr;
fs::path* ReadPages::script_ = nullptr;

TEST_F(ReadPages, PrintsEachPageFoundFrameByFrameAndTheCounters) {
  // A page call gets 250 ms of script time, counted on the clock: on a loaded machine a call that did not get the
  // processor that long is stopped and its page missed. Such a run, named by the debug lines, is run again.
  tools_fixture::Run r;
  // Stops at the first run without a time-limit message. After a third run that still has one,
  // that result is kept and the check for an empty error output below fails.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // QUORVEL_DEBUG brings out the lines that the loop searches for; a run in which no page call
    // was stopped must still leave standard error empty.
    r = run_quorvel({"--read-pages", dir_->string(), "--script", script_->string(), "--game", "gta6"},
                    {{"QUORVEL_DEBUG", "1"}});
    if (r.err.find("ran out of its script time") == std::string::npos &&
        r.err.find("past its wall-clock deadline") == std::string::npos)
      break;
  }
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The place comes from the title's x and y with three decimals, and the quotes inside the reason
  // are escaped. The script's title_en isn't part of this line.
  const std::string title =
      "title at 0.125,0.250 · reason \"Out of \\\"time\\\"\" · buttons [\"Back\"] · labels [\"Tab\"]";
  std::string items;
  // Items 0 to 11 serve both list frames, because at most 12 are printed: the frame with 13 boxes
  // shows the same twelve followed by "…".
  for (int i = 0; i < 12; ++i) items += std::string(i ? ", " : "") + "\"Item " + std::to_string(i) + "\"";
  // Frames come in name order and pages in script order. "bare" counts as a page on screen
  // although its read() gave null, and broken.png, e_overlay.png and f.jpg leave no trace in the
  // lines or the totals.
  EXPECT_EQ(without_times(r.out),
            "script: " + script_->string() + ", version 7 · pages: title, bare, list\n"
            "switch: menus (\"Menus\"), on by default: true\n"
            "switch: extra ({\"en\":\"Extra\"}), on by default: false\n"
            "a.png title (N ms): " + title + "\n"
            "b.png title (N ms): " + title + "\n"
            "b.png bare: on screen, but read() found nothing (N ms)\n"
            "c.png title (N ms): " + title + "\n"
            "c.png list (N ms): 12 text box(es) [" + items + "]\n"
            "d.png title (N ms): " + title + "\n"
            "d.png list (N ms): 13 text box(es) [" + items + "] …\n"
            "e.png: no page\n"
            "5 frames, 7 pages on screen, the game recognised on 4\n");
}

TEST_F(ReadPages, FullLayoutsAreIndentedJsonAndTimingGoesToStandardError) {
  const auto r = run_quorvel({"--read-pages", dir_->string(), "--full", "--script", script_->string()},
                             {{"QUORVEL_TIMING", "1"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The line break and two spaces after the brace are what tell the indented layout from the
  // one-line summary.
  EXPECT_NE(without_times(r.out).find("a.png title (N ms): {\n  \""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[timing]"), std::string::npos);
  const auto err = lines_of(r.err);
  // There is one line for each present() call, also when it returns null, so e.png has three lines
  // though no page is on it. The size is asserted because err[14] is read below.
  ASSERT_EQ(err.size(), 15u) << r.err;  // five frames, three pages each
  EXPECT_TRUE(std::regex_match(err[0], std::regex(R"(\[timing\] a\.png title present \d+ µs)"))) << err[0];
  EXPECT_TRUE(std::regex_match(err[14], std::regex(R"(\[timing\] e\.png list present \d+ µs)"))) << err[14];
}

#if QV_HAVE_MODEL_READER
// "--paddle" right before "--full" loads the models of the default folder (the data folder's) and keeps "--full".
TEST_F(ReadPages, PaddleBeforeFullTakesTheDefaultFolderAndKeepsFull) {
  // This is the default place the program looks in, below the APPDATA the test runs with. The
  // models are linked rather than copied, and create_symlink throws if a link of that name already
  // exists.
  const fs::path models = fs::path(std::getenv("APPDATA")) / "com.tesmir.pc" / "ocr-models" / "pp-ocrv6-medium";
  fs::create_directories(models);
  for (const char* name : {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "ppocr_keys_v1.txt"}) {
    fs::create_symlink(fs::path(QV_OCR_MODELS_DIR) / name, models / name);
  }
  // The word after --paddle may be a model folder. Here it is another flag, so it must be left for
  // --full and not taken as a path; the indented layout below proves that it was.
  auto r = run_quorvel({"--read-pages", dir_->string(), "--paddle", "--full", "--script", script_->string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Game pages' reader ready."), std::string::npos) << r.err;
  EXPECT_NE(without_times(r.out).find("a.png title (N ms): {\n  \""), std::string::npos) << r.out;

  // A model folder without the models: the tool fails.
  const fs::path none = fresh_dir("no-models");
  // An explicit folder replaces the default one, so the models linked above don't help here. The
  // tool gives up before the first frame, hence no "a.png" in the output.
  r = run_quorvel({"--read-pages", dir_->string(), "--paddle", none.string(), "--script", script_->string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("read-pages: PaddleOCR isn't available\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("a.png"), std::string::npos) << r.out;
}
#endif

TEST_F(ReadPages, ErrorsEndWithExitCodeOne) {
  const fs::path bad = dir_->parent_path() / "bad.js";
  write_text(bad, "pages.add({ id: '' });");
  struct Case {
    std::vector<std::string> args;
    // An empty text means that only the start of the message is compared, since the folder's path
    // follows it.
    std::string err;
  };
  // One case for each stage that can fail: a script that throws while it loads, a game without a
  // script of its own, and a folder that doesn't exist.
  const std::vector<Case> cases = {
      {{"--read-pages", dir_->string(), "--script", bad.string()}, "read-pages: script error: a page needs an id\n"},
      {{"--read-pages", dir_->string(), "--game", "nogame"}, "read-pages: no pages script for nogame: give one with --script\n"},
      {{"--read-pages", (*dir_ / "missing").string(), "--script", script_->string()}, ""},
  };
  for (const auto& c : cases) {
    const auto r = run_quorvel(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[1];
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    } else {
      // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
      EXPECT_EQ(r.err.rfind("read-pages: could not read folder ", 0), 0u) << r.err;
    }
  }
}

// A --game with nothing after it has no value to use, and without --script the built-in pages are
// loaded.
TEST_F(ReadPages, GameGivenLastFallsBackToTheActiveGamesBuiltInScript) {
  // With no frames the output is just the script's header, its switches and the totals, which are
  // printed even when they are all zero.
  const fs::path empty = fresh_dir("no-frames");
  const auto r = run_quorvel({"--read-pages", empty.string(), "--game"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto out = lines_of(r.out);
  ASSERT_GE(out.size(), 2u);
  // The number is the built-in script's own version, so this line has to change together with that
  // script.
  EXPECT_EQ(out[0].rfind("script: built in, version 42 · pages: ", 0), 0u) << out[0];
  EXPECT_EQ(out[1].rfind("switch: ", 0), 0u);
  EXPECT_EQ(out.back(), "0 frames, 0 pages on screen, the game recognised on 0");
}

// ---- dispatch ----

TEST(ReplayDispatch, FolderListingsAndOrder) {
  // The four files differ in what each tool accepts. --read-pages takes c.png alone: not the
  // overlay, not the capital .PNG, not the JPEG. --read-chat and --read-lines take c.png and
  // d.jpg.
  const fs::path d = fresh_dir("listing");
  ASSERT_TRUE(tools_fixture::write_png(d / "a_overlay.png", plain(64, 36)));
  ASSERT_TRUE(tools_fixture::write_png(d / "b.PNG", plain(64, 36)));
  ASSERT_TRUE(tools_fixture::write_png(d / "c.png", plain(400, 240)));
  ASSERT_TRUE(tools_fixture::write_jpeg(d / "d.jpg", plain(400, 240)));
  const fs::path script = d.parent_path() / "listing.js";
  // present() never finds the page, so a frame that is listed shows up as "no page" and nothing
  // else is printed for it.
  write_text(script, "pages.add({ id: 'p', present() { return null; } });");

  auto r = run_quorvel({"--read-pages", d.string(), "--script", script.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The totals follow c.png directly and say 1, so no other file was counted as a frame.
  EXPECT_NE(r.out.find("c.png: no page\n1 frames, 0 pages"), std::string::npos) << r.out;

  r = run_quorvel({"--read-chat", d.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_times(r.out), "c.png: no bubble (N ms)\nd.jpg: no bubble (N ms)\n");

  // --read-pages as the last argument is passed over: --read-lines runs.
  r = run_quorvel({"--read-lines", d.string(), "--area", "instructions", "--read-pages"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_times(r.out), "c.png (N ms)\n   => \"\"\nd.jpg (N ms)\n   => \"\"\n");

  // A failing --read-lines ends with 1.
  r = run_quorvel({"--read-lines", (d / "missing").string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("error: could not read folder ", 0), 0u) << r.err;
  // The folder is good this time, so the unknown area name is what ends the run.
  r = run_quorvel({"--read-lines", d.string(), "--area", "nowhere"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error: no area nowhere\n");
}

// ---- area reading ----

TEST(ReadLines, FrameTimesFromFileNames) {
  struct Case {
    const char* name;
    bool strip_jpg;
    std::uint64_t ms;
  };
  // The time is the number after the last underscore, with or without "ms": "a_1_20ms.png" gives
  // 20. A plus sign is accepted, a minus sign or no digits give 0. The ending .jpg is taken off
  // only when asked, so "a_12.jpg" is 0 without strip_jpg and 12 with it.
  for (const Case& c : {Case{"name_12345ms.png", false, 12345}, Case{"f_+5.png", false, 5},
                        Case{"no-time.png", false, 0}, Case{"a_b.png", false, 0}, Case{"a_1_20ms.png", false, 20},
                        Case{"a_12.jpg", false, 0}, Case{"a_12.jpg", true, 12}, Case{"a_7ms.jpg", true, 7},
                        Case{"a_-3.png", false, 0}, Case{"a_.png", false, 0}}) {
    EXPECT_EQ(app::frame_time_ms(c.name, c.strip_jpg), c.ms) << c.name;
  }
}

// The same strings are drawn and then expected back from the reader, so new wording must be text
// that it reads without a mistake.
const std::string kMiddle = "We waited for hours at the old station.";
const std::string kBottom = "Where have you been all this time?";

TEST(ReadLines, SubtitlesStackUpwardOtherAreasReadTheirCutOut) {
  const fs::path d = fresh_dir("lines");
  // The baselines are 930 and 986, both below the top of the subtitles area at 864.
  ASSERT_TRUE(tools_fixture::write_png(d / "s_100ms.png", tools_fixture::subtitle_frame({kMiddle, kBottom}, 930)));
  auto r = run_quorvel({"--read-lines", d.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto out = lines_of(without_times(r.out));
  ASSERT_GE(out.size(), 3u) << r.out;
  EXPECT_EQ(out[0], "s_100ms.png (N ms)");
  // Only the row, the two-digit height and the first words are pinned, so small shifts in the
  // measured box don't fail the test.
  EXPECT_TRUE(std::regex_match(out[1], std::regex(R"(   y  9\d\d h  \d\d  We waited for .*)"))) << out[1];
  // The last line joins the read lines from top to bottom with one space between them.
  EXPECT_EQ(out.back(), "   => \"" + kMiddle + " " + kBottom + "\"") << r.out;

  // The instructions area (0.935 to 0.995) reads its own cut-out only: the line above it is not taken.
  const fs::path low = fresh_dir("lines-low");
  // Baselines 985 and 1041. The area covers rows 1010 to 1074 of 1080, so just the second line
  // lies in it.
  auto frame = tools_fixture::subtitle_frame({kMiddle, kBottom}, 985);
  ASSERT_TRUE(tools_fixture::write_png(low / "i.png", frame));
  r = run_quorvel({"--read-lines", low.string(), "--area", "instructions"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  out = lines_of(without_times(r.out));
  // Exactly three lines: the file's name, the one line read and the joined text. A fourth would
  // mean that the upper line was taken too.
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_EQ(out[2], "   => \"" + kBottom + "\"");
}

const std::string kTop = "The train left without us that night.";

// The subtitles read upward from their area: a line above the area's top joins the text. A settings file that turns
// stack_up off for them reads the area's own cut-out.
TEST(ReadLines, StackModeFollowsTheSettings) {
  const fs::path d = fresh_dir("lines-stack");
  // Baselines 846, 902 and 958: the first line ends above the subtitles area (0.8 of 1080 = 864), the others are in it.
  ASSERT_TRUE(tools_fixture::write_png(d / "s_0ms.png", tools_fixture::subtitle_frame({kTop, kMiddle, kBottom}, 846)));
  // Makes a separate data folder holding only this config.json and returns the environment that
  // points the program at it, so the settings of the other runs stay as they are.
  auto with_settings = [&](const std::string& name, const std::string& config) {
    const fs::path appdata = fresh_dir(name);
    fs::create_directories(appdata / "com.tesmir.pc");
    write_text(appdata / "com.tesmir.pc" / "config.json", config);
    return std::map<std::string, std::string>{{"APPDATA", appdata.string()}};
  };

  // The text read over the busy scene may miss a letter here and there: the test looks at which lines joined.
  auto r = run_quorvel({"--read-lines", d.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string text = lines_of(r.out).back();
  // The space after "night." matters: it shows that another line was joined after the top one.
  EXPECT_NE(text.find("left without us that night. "), std::string::npos) << r.out;
  EXPECT_TRUE(text.ends_with(" " + kBottom + "\"")) << r.out;

  r = run_quorvel({"--read-lines", d.string()},
                  with_settings("stack-off", R"({"area_fx":{"subtitles":{"stack_up":false}}})"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  text = lines_of(r.out).back();
  // "night" occurs in the top line alone, so its absence shows that this line stayed out while the
  // bottom one was still read.
  EXPECT_EQ(text.find("night"), std::string::npos) << r.out;
  EXPECT_TRUE(text.ends_with(" " + kBottom + "\"")) << r.out;
}

// Unlike --read-pages, which skips a picture it can't decode, --read-lines stops there with exit
// code 1. The frame before it has already been printed by then.
TEST(ReadLines, UndecodableFrameEndsTheTool) {
  const fs::path d = fresh_dir("lines-broken");
  ASSERT_TRUE(tools_fixture::write_png(d / "a.png", tools_fixture::subtitle_frame({kBottom})));
  write_text(d / "b.png", "not a picture");
  const auto r = run_quorvel({"--read-lines", d.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(lines_of(without_times(r.out)).front(), "a.png (N ms)");
  EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
  EXPECT_EQ(r.out.find("b.png"), std::string::npos);
}

// The notices area keeps a text found in the game's panel for 14999 ms at the panel's place, not 15000.
TEST(ReadLines, GamePanelIsRememberedForFifteenSeconds) {
  const fs::path d = fresh_dir("lines-panel");
  const std::string text = "Meet Lamar at the garage.";
  auto with_panel = tools_fixture::subtitle_frame({});
  // The dark panel spans x 1510 to 1900 and y 880 to 990, so the text at x 1530 with baseline 945
  // lies inside it.
  tools_fixture::fill(with_panel, 1510, 880, 390, 110, {18, 18, 22});
  tools_fixture::draw_outlined_at(with_panel, text, 1530, 945, 28);
  // Same scene and same text at the same place, but no panel: the text can be picked up only
  // through the remembered place.
  auto without = tools_fixture::subtitle_frame({});
  tools_fixture::draw_outlined_at(without, text, 1530, 945, 28);
  ASSERT_TRUE(tools_fixture::write_png(d / "a_0ms.png", with_panel));
  ASSERT_TRUE(tools_fixture::write_png(d / "b_14999ms.png", without));
  // The same picture as the frame before, so only the time in the name can make the results
  // differ. The limit is counted from the frame with the panel; had the hit at 14999 ms renewed
  // it, this frame would still show a text.
  ASSERT_TRUE(tools_fixture::write_png(d / "c_15000ms.png", without));
  const auto r = run_quorvel({"--read-lines", d.string(), "--area", "notices"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string out = without_times(r.out);
  const auto at = [&](const char* name) { return out.find(name); };
  ASSERT_LT(at("a_0ms.png"), at("b_14999ms.png"));
  // The output is cut into one piece per frame, so a match in one frame can't satisfy a check
  // meant for another.
  const std::string a = out.substr(at("a_0ms.png"), at("b_14999ms.png") - at("a_0ms.png"));
  const std::string b = out.substr(at("b_14999ms.png"), at("c_15000ms.png") - at("b_14999ms.png"));
  const std::string c = out.substr(at("c_15000ms.png"));
  EXPECT_TRUE(std::regex_search(a, std::regex(R"(   game box \(\d+, \d+, \d+, \d+\)\n)"))) << out;
  EXPECT_NE(a.find("   => \"Meet Lamar at"), std::string::npos) << out;
  EXPECT_NE(b.find(" (where it was found last)\n"), std::string::npos) << out;
  EXPECT_NE(b.find("   => \"Meet Lamar at"), std::string::npos) << out;
  EXPECT_EQ(c.find("game box"), std::string::npos) << out;
  EXPECT_NE(c.find("   => \"\""), std::string::npos) << out;
}

// The help area's box anchor (top left of the frame): the block next to it, its game box, "still" when its first word
// stays put; capitals and unfinished sentences give no text.
TEST(ReadLines, HelpBoxNextToItsAnchor) {
  const fs::path d = fresh_dir("lines-help");
  // The panel covers x 32 to 477 and y 288 to 398, and the text starts 20 px in from its left
  // edge.
  auto help = [](const std::string& text, bool panel, int y = 340) {
    auto f = tools_fixture::subtitle_frame({});
    if (panel) tools_fixture::fill(f, 32, 288, 445, 110, {18, 18, 22});
    tools_fixture::draw_outlined_at(f, text, 52, y, 28);
    return f;
  };
  const std::string sentence = "Press the button to call.";
  ASSERT_TRUE(tools_fixture::write_png(d / "a_0ms.png", help(sentence, true)));
  // The same picture 100 ms later: the first word hasn't moved, which is what earns the "still"
  // mark.
  ASSERT_TRUE(tools_fixture::write_png(d / "b_100ms.png", help(sentence, true)));
  ASSERT_TRUE(tools_fixture::write_png(d / "c_200ms.png", help("PRESS THE BUTTON TO CALL.", true)));
  ASSERT_TRUE(tools_fixture::write_png(d / "d_300ms.png", help("Press to call", true)));
  const auto r = run_quorvel({"--read-lines", d.string(), "--area", "help"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string out = without_times(r.out);
  // Returns the output from one name up to the next, or to the end when `to` is null. A missing
  // frame gives an empty string, so the checks fail with the output shown instead of substr
  // throwing.
  const auto part = [&](const char* from, const char* to) {
    const auto at = out.find(from);
    return at == std::string::npos ? std::string() : out.substr(at, to ? out.find(to) - at : std::string::npos);
  };
  const std::string a = part("a_0ms.png", "b_100ms.png"), b = part("b_100ms.png", "c_200ms.png");
  const std::string c = part("c_200ms.png", "d_300ms.png"), e = part("d_300ms.png", nullptr);
  // The newline right after the last number keeps this pattern from matching a line that ends in
  // "still".
  const std::regex box(R"(   box \(\d+, \d+, \d+, \d+\) edges true text right \d+ bottom \d+\n)");
  const std::regex still_box(R"(   box \(\d+, \d+, \d+, \d+\) edges true text right \d+ bottom \d+ still\n)");
  EXPECT_TRUE(std::regex_search(a, box)) << out;
  EXPECT_NE(a.find("   => \"" + sentence + "\"\n"), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(b, still_box)) << out;
  EXPECT_NE(b.find("   => \"" + sentence + "\"\n"), std::string::npos) << out;
  EXPECT_NE(c.find("   => \"\"\n"), std::string::npos) << out;
  // The unfinished sentence still has its box reported; only the text is held back. The variable
  // is called e because d is the folder.
  EXPECT_NE(e.find("   box ("), std::string::npos) << out;
  EXPECT_NE(e.find("   => \"\"\n"), std::string::npos) << out;
}

// ---- phone and chat ----

Rgba scene_frame(const phone_scene::Spec& spec) {
  const auto scene = phone_scene::render(spec);
  return Rgba{scene.canvas.width, scene.canvas.height, scene.canvas.rgba};
}

TEST(ReadPhone, PiecesModeAndWholeMode) {
  const fs::path d = fresh_dir("phone");
  phone_scene::Spec spec;
  ASSERT_TRUE(tools_fixture::write_png(d / "p_0ms.png", scene_frame(spec)));
  ASSERT_TRUE(tools_fixture::write_png(d / "p_200ms.png", scene_frame(spec)));
  // The phone is switched off and the background changed, so the last frame must give "no phone"
  // after two frames that had one.
  spec.phone = false;
  spec.background = 3;
  ASSERT_TRUE(tools_fixture::write_png(d / "q_400ms.png", scene_frame(spec)));

  auto r = run_quorvel({"--read-phone", d.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto out = lines_of(without_times(r.out));
  ASSERT_GE(out.size(), 5u) << r.out;
  EXPECT_TRUE(std::regex_match(out[0], std::regex(R"(p_0ms\.png: phone \(\d+, \d+, \d+, \d+\) \(N ms\))"))) << out[0];
  EXPECT_TRUE(std::regex_match(out[1], std::regex(R"(   screen bg \[\d+, \d+, \d+\])"))) << out[1];
  EXPECT_EQ(out.back(), "q_400ms.png: no phone (N ms)");
  std::size_t pieces = 0;
  // Counts lines that have both a background and a text colour, over all frames together. The
  // "screen bg" line has no fg part and isn't counted.
  for (const auto& l : out) pieces += std::regex_search(l, std::regex(R"( bg \[\d+, \d+, \d+\] fg \[)")) ? 1 : 0;
  EXPECT_GT(pieces, 1u) << r.out;

  // --whole anywhere on the line.
  r = run_quorvel({"--whole", "--read-phone", d.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  out = lines_of(without_times(r.out));
  ASSERT_GE(out.size(), 3u) << r.out;
  EXPECT_EQ(out[0].rfind("p_0ms.png: found in N ms, read in N ms | title \"", 0), 0u) << out[0];
  EXPECT_EQ(out[1].substr(0, 3), "   ");
  EXPECT_NE(out[1].find(" | "), std::string::npos);
  EXPECT_EQ(out.back(), "q_400ms.png: no phone (N ms)");
}

// The chat panel read: the block with the contact's name and avatar, the badge, colours and emoji; without a name the
// optional parts print as None, and an emoji after the message is listed. (A message cut with "…" is not drawn here: the system OCR reads the dots as one ".".)
TEST(ReadChat, FullBlockWithAndWithoutItsOptionalParts) {
  const fs::path d = fresh_dir("chat-block");
  text_render::Font regular(text_render::dejavu("DejaVuSans.ttf"));
  text_render::Font bold(text_render::dejavu("DejaVuSans-Bold.ttf"));
  // Draws a light panel from (1540, 870) to (1900, 1010) with the name on baseline 906 and the
  // message on 948. A null name is left out. No avatar is drawn, yet the named block is expected
  // to report a place for one.
  auto panel = [&](const char* name, const std::string& message, bool emoji) {
    text_render::Canvas c(1920, 1080, {40, 50, 45});
    c.fill(1540, 870, 360, 140, {235, 235, 237});
    if (name) bold.draw(c, name, 1540 + 64, 870 + 36, 24, {30, 80, 50});
    regular.draw(c, message, 1540 + 16, 870 + 78, 24, {30, 30, 36});
    // The message starts 16 px into the panel, so 20 px plus its measured width puts the emoji 4
    // px behind the last letter.
    if (emoji) EXPECT_TRUE(phone_scene::draw_emoji(c, U'\U0001F600', 1540 + 20 + regular.measure(message, 24), 870 + 56, 26));
    return Rgba{c.width, c.height, c.rgba};
  };
  ASSERT_TRUE(tools_fixture::write_png(d / "a.png", panel("Mia", "see you at the docks", false)));
  ASSERT_TRUE(tools_fixture::write_png(d / "b.png", panel(nullptr, "meet me at the pier", true)));
  const auto r = run_quorvel({"--read-chat", d.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto out = lines_of(without_times(r.out));
  // Four lines for each frame: the bubble, the name and message, the parts with their colours, and
  // the emoji.
  ASSERT_EQ(out.size(), 8u) << r.out;
  const std::string rect = R"(\(\d+, \d+, \d+, \d+\))", colour = R"(\[\d+, \d+, \d+\])";
  EXPECT_TRUE(std::regex_match(out[0], std::regex(R"(a\.png: bubble )" + rect + R"( \(N \+ N ms\))"))) << out[0];
  EXPECT_EQ(out[1], "   name Some(\"Mia\") message \"see you at the docks\"");
  EXPECT_TRUE(std::regex_match(out[2], std::regex("   avatar Some\\(" + rect + "\\) badge None bg " + colour +
                                                  " fg " + colour + " name fg " + colour)))
      << out[2];
  EXPECT_EQ(out[3], "   emoji []");
  EXPECT_TRUE(std::regex_match(out[4], std::regex(R"(b\.png: bubble )" + rect + R"( \(N \+ N ms\))"))) << out[4];
  EXPECT_EQ(out[5], "   name None message \"meet me at the pier ⟦1⟧\"");  // the emoji's mark in its place
  // The name's colour is printed even when there is no name, while the avatar turns to None.
  EXPECT_TRUE(std::regex_match(out[6], std::regex("   avatar None badge None bg " + colour + " fg " + colour +
                                                  " name fg " + colour)))
      << out[6];
  EXPECT_TRUE(std::regex_match(out[7], std::regex(R"(   emoji \[)" + rect + R"(\])"))) << out[7];
}

// The chat block's text: a message that ends in an ellipsis (three dots or the one character) is marked " CUT"; the
// optional parts print as Some(...) or None.
TEST(ReadChat, BlockTextMarksACutMessage) {
  // Filled by hand and formatted directly, without running the program, so the text can be
  // compared exactly. The badge is left unset to get its "None".
  engine::ChatReading chat;
  chat.name = "Mia";
  chat.avatar = engine::PixelRect{1, 2, 30, 40};
  chat.emoji = {engine::PixelRect{5, 6, 7, 8}, engine::PixelRect{9, 10, 11, 12}};
  chat.bg = {235, 235, 237};
  chat.fg = {30, 30, 36};
  chat.name_fg = {30, 80, 50};
  struct Case {
    const char* message;
    bool cut;
  };
  // The single dot of "wait." is a normal end of sentence and must not count as a cut.
  for (const Case& c : {Case{"see you at the...", true}, Case{"see you at the\u2026", true},
                        Case{"see you at the docks", false}, Case{"wait.", false}}) {
    SCOPED_TRACE(c.message);
    chat.text = c.message;
    EXPECT_EQ(app::chat_block_text(chat),
              std::string("   name Some(\"Mia\") message \"") + c.message + "\"" + (c.cut ? " CUT" : "") +
                  "\n   avatar Some((1, 2, 30, 40)) badge None bg [235, 235, 237] fg [30, 30, 36] name fg [30, 80, 50]"
                  "\n   emoji [(5, 6, 7, 8), (9, 10, 11, 12)]");
  }
}

// A light panel in the lower-right corner is found as the chat bubble; the outlined test text is not read off it.
TEST(ReadChat, PanelFoundOrNot) {
  const fs::path d = fresh_dir("chat");
  auto f = plain(1920, 1080);
  // The panel is filled 460 wide, while the box expected below is 462 wide; its corner and height
  // equal the values given here. The comparison is exact, so a change in how the edges are found
  // shows up there.
  tools_fixture::fill(f, 1440, 900, 460, 120, {250, 250, 250});
  tools_fixture::draw_outlined_at(f, "Franklin: meet me at the docks", 1460, 960, 30, {20, 20, 20});
  ASSERT_TRUE(tools_fixture::write_png(d / "a.png", f));
  ASSERT_TRUE(tools_fixture::write_png(d / "b.png", plain(1920, 1080)));
  const auto r = run_quorvel({"--read-chat", d.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(without_times(r.out),
            "a.png: bubble (1440, 900, 462, 120), no text read (N ms)\n"
            "b.png: no bubble (N ms)\n");
}

}  // namespace
