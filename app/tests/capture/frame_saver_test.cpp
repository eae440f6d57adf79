/*
 * Runs the debug frame saver one pass at a time against a fake shell, a fake screen grabber and a
 * hand-moved clock, then looks at the files, events and shared state it leaves. A test stores a
 * frame, moves the clock and calls pass(), in that order. Steady time drives the save interval and
 * the milliseconds in file names, while wall time names the run folder, so the fixture moves the
 * two separately. The tests at the end cover PNG writing, the time stamp text, opening a folder
 * and choosing where frames go.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "capture/folders.h"
#include "capture/frame_saver.h"
#include "fake_shell.h"
#include "support/files.h"
#include "support/test_clock.h"

namespace debug_frames {
namespace {

namespace fs = std::filesystem;
using capture::testing::FakeShell;

struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("qv-saver") {}
};
using test_support::read_file;

// 2026-03-01 09:05:07, local time.
std::tm sample_local_time() {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so 2 is March, just as tm_year counts from 1900.
  t.tm_mon = 2;
  t.tm_mday = 1;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  return t;
}

// An empty rect plays the case where the game window is not in front. With a rect set and grab_ok
// false, the window is found but the copy fails. A successful copy holds w * h * 4 bytes, the
// exact count save_png insists on.
class FakeGrabber : public ScreenGrabber {
 public:
  std::optional<capture::ScreenRect> rect;
  bool grab_ok = true;
  std::optional<capture::ScreenRect> game_rect_on_screen(const capture::CaptureState&) override { return rect; }
  std::optional<ScreenPicture> grab_screen_rect(const capture::ScreenRect& r) override {
    if (!grab_ok) return std::nullopt;
    return ScreenPicture{std::uint32_t(r.w), std::uint32_t(r.h), std::vector<std::uint8_t>(r.w * r.h * 4, 200)};
  }
};

struct FrameSaverTest : ::testing::Test {
  TempDir dir;
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<capture::SharedSettings> settings = std::make_shared<capture::SharedSettings>();
  std::shared_ptr<capture::CaptureState> state = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::shared_ptr<FrameSaverState> saver = std::make_shared<FrameSaverState>();
  std::shared_ptr<FakeGrabber> grabber = std::make_shared<FakeGrabber>();
  test_support::TestClock clock{test_support::TestClock::kStart, wall_at(sample_local_time())};

  // The wall time of a local time.
  static std::chrono::system_clock::time_point wall_at(std::tm local) {
    // With -1, mktime works out itself whether summer time applies, so the instant converts back
    // to the same local hour in whatever zone the test runs. The argument is taken by value
    // because mktime also rewrites the fields it is given.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
  }
  // Moves the steady time by `ms`; the wall time stays.
  void wait_ms(std::int64_t ms) {
    // The wall time is read before the advance and put back after it, so the run folder keeps its
    // name however far the steady time moves.
    const auto wall = clock.wall();
    clock.advance(std::chrono::milliseconds(ms));
    clock.set_wall(wall);
  }
  // Each call builds a saver around the fixture's current pointers. A test that wants a fresh
  // FrameSaverState must replace `saver` before calling this, since a saver made earlier keeps the
  // old one.
  FrameSaver make(std::optional<fs::path> base) {
    return FrameSaver(shell, settings, state, saver, std::move(base), grabber, clock.clock());
  }
  FrameSaver make() { return make(dir.path / "frames"); }
  void switch_on(bool on, std::uint64_t interval = 1000) {
    settings->update([&](config::Config& c) {
      c.debug_save_frames = on;
      c.debug_frame_interval_ms = interval;
    });
  }
  // 24 bytes are 3 x 2 pixels of 4 bytes. Each stored picture takes the next frame number, so the
  // saver sees a new frame even when the pixels are the same as before.
  void new_frame(std::uint8_t fill = 7) { capture::store_frame(*state, 3, 2, std::vector<std::uint8_t>(24, fill)); }
  // Holds only while the wall time is still sample_local_time(); a test that sets another wall
  // time has to build its own path.
  fs::path run_dir() const { return dir.path / "frames" / "2026-03-01_09-05-07"; }
  std::vector<std::string> names(const std::vector<capture::testing::SentEvent>& ev) {
    std::vector<std::string> out;
    for (auto& e : ev) out.push_back(e.name + " " + e.payload);
    return out;
  }
};

TEST_F(FrameSaverTest, StatusBeforeAnyRun) {
  EXPECT_EQ(json::to_string(status(*saver, false)), R"({"count":0,"folder":null,"on":false})");
  EXPECT_EQ(json::to_string(status(*saver, true)), R"({"count":0,"folder":null,"on":true})");
}

TEST_F(FrameSaverTest, SavesFramesWithNamesAndContents) {
  FrameSaver s = make();
  s.pass();
  EXPECT_TRUE(shell->take().empty()) << "off: nothing happens";

  switch_on(true);
  s.pass();  // starts the run; no frame yet
  EXPECT_TRUE(fs::is_directory(run_dir()));
  // The path goes through the JSON writer so that the expected text has the same quoting and
  // escaping as the payload.
  const std::string folder = json::to_string(json::Value(run_dir().string()));
  EXPECT_EQ(names(shell->take()), std::vector<std::string>{"frame-saver {\"count\":0,\"folder\":" + folder +
                                                           ",\"on\":true}"});

  // The engine's values at that moment.
  json::Value layout = json::Value::object();
  layout.set("id", "map");
  json::Value b1 = json::Value::object();
  // The saved file must show null for this icon, while the live layout must still hold the data
  // afterwards; the saver therefore has to edit a copy.
  b1.set("icon", "data:image/png;base64,AAAA");
  b1.set("label", "A");
  json::Value b2 = json::Value::object();
  b2.set("label", "B");
  layout["buttons"].push_back(b1);
  layout["buttons"].push_back(b2);
  layout["buttons"].push_back("text entry");
  state->shared->screen_layout.set(layout);
  state->shared->screen_reason.set("\xD8\xB4");
  state->shared->on_screen.set({{"subtitle", json::Value("hello")}, {"a_first", json::Value(3)}});
  grabber->rect = capture::ScreenRect{10, 20, 4, 2};

  new_frame();
  // The run began at the pass above, so 3 ms of steady time give "0000003ms". The 1000 ms interval
  // does not hold this frame back, because nothing has been saved yet.
  wait_ms(3);
  s.pass();
  const fs::path png = run_dir() / "frame_00001_0000003ms.png";
  ASSERT_TRUE(fs::exists(png));
  EXPECT_TRUE(fs::exists(run_dir() / "frame_00001_0000003ms_overlay.png"));

  png_image img;
  // libpng's simplified reader needs the struct zeroed and the version set before the first call.
  // The format is set after the header is read and before PNG_IMAGE_SIZE, which depends on it:
  // RGBA gives 3 * 2 * 4 = 24 bytes.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&img, png.c_str()));
  img.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(img));
  ASSERT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
  EXPECT_EQ(img.width, 3u);
  EXPECT_EQ(img.height, 2u);
  EXPECT_EQ(px, std::vector<std::uint8_t>(24, 7));

  // The whole text is compared, so indentation, key order and the missing final newline are all
  // fixed here. Button "B" had no icon and still gets a null one, while the entry that is plain
  // text passes through untouched. "a_first" comes before "subtitle" although it was set second.
  EXPECT_EQ(read_file(run_dir() / "frame_00001_0000003ms.json"),
            "{\n"
            "  \"areas\": {\n"
            "    \"a_first\": 3,\n"
            "    \"subtitle\": \"hello\"\n"
            "  },\n"
            "  \"frame\": 1,\n"
            "  \"frame_file\": \"frame_00001_0000003ms.png\",\n"
            "  \"overlay_file\": \"frame_00001_0000003ms_overlay.png\",\n"
            "  \"overlay_note\": \"screen copy with the Arabic overlays\",\n"
            "  \"page\": {\n"
            "    \"buttons\": [\n"
            "      {\n"
            "        \"icon\": null,\n"
            "        \"label\": \"A\"\n"
            "      },\n"
            "      {\n"
            "        \"icon\": null,\n"
            "        \"label\": \"B\"\n"
            "      },\n"
            "      \"text entry\"\n"
            "    ],\n"
            "    \"id\": \"map\"\n"
            "  },\n"
            "  \"page_reason_ar\": \"\xD8\xB4\"\n"
            "}");
  EXPECT_EQ(names(shell->take()), std::vector<std::string>{"frame-saver {\"count\":1,\"folder\":" + folder +
                                                           ",\"on\":true}"});
  EXPECT_EQ(saver->count.load(), 1u);
  EXPECT_EQ(state->shared->screen_layout.get()->find("buttons")->arr()[0]["icon"], json::Value("data:image/png;base64,AAAA"))
      << "the engine's own layout keeps its icons";

  // Game window behind another one: no screen copy, the other note, and no recognised screen.
  grabber->rect.reset();
  state->shared->screen_layout.set(std::nullopt);
  new_frame();
  // Exactly one interval after the last save is enough, and 3 + 1000 gives the "0001003ms" in the
  // name.
  wait_ms(1000);
  s.pass();
  const std::string json2 = read_file(run_dir() / "frame_00002_0001003ms.json");
  EXPECT_NE(json2.find("\"overlay_file\": null"), std::string::npos);
  EXPECT_NE(json2.find("\"overlay_note\": \"game window was not active: overlays hidden, no screen copy\""),
            std::string::npos);
  EXPECT_NE(json2.find("\"page\": null"), std::string::npos);
  EXPECT_FALSE(fs::exists(run_dir() / "frame_00002_0001003ms_overlay.png"));

  // A failed screen copy keeps the first note but writes no overlay file, silently.
  grabber->rect = capture::ScreenRect{0, 0, 2, 2};
  grabber->grab_ok = false;
  new_frame();
  wait_ms(1000);
  s.pass();
  const std::string json3 = read_file(run_dir() / "frame_00003_0002003ms.json");
  EXPECT_NE(json3.find("\"overlay_file\": null"), std::string::npos);
  EXPECT_NE(json3.find("\"overlay_note\": \"screen copy with the Arabic overlays\""), std::string::npos);
}

TEST_F(FrameSaverTest, IntervalFloorAndNewFramesOnly) {
  // Intervals below 100 ms act as 100 ms, so 0 and 50 give the same list. With passes at 0, 50,
  // ... 450 ms, an interval of 150 saves at 0, 150, 300 and 450, and 1000 saves just the first.
  struct Case { std::uint64_t interval; std::vector<std::int64_t> saved_at; } cases[] = {
      {0, {0, 100, 200, 300, 400}},
      {50, {0, 100, 200, 300, 400}},
      {1000, {0}},
      {150, {0, 150, 300, 450}},
  };
  for (const auto& c : cases) {
    TempDir d;
    shell->take();
    // A fresh state starts the count at 0, and the new FrameSaver below has no earlier save, so
    // the first pass of each case saves at once whatever the case before it did.
    saver = std::make_shared<FrameSaverState>();
    const auto start = clock.now();
    switch_on(true, c.interval);
    FrameSaver s = make(d.path);
    std::vector<std::int64_t> saved;
    for (int i = 0; i < 10; ++i) {  // a new frame every 50 ms pass, for 450 ms
      new_frame();
      // A save shows up only as a change of the count, so it is read on both sides of the pass.
      const std::uint64_t before = saver->count.load();
      s.pass();
      if (saver->count.load() != before)
        saved.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start).count());
      wait_ms(50);
    }
    EXPECT_EQ(saved, c.saved_at) << "interval " << c.interval;
  }

  // No new frame: nothing more; the first new frame after a pause is saved on the next pass.
  saver = std::make_shared<FrameSaverState>();
  TempDir d;
  // The settings of the last case still hold here: on, with 150 ms. The 200 ms waits below are
  // longer than that, so only the lack of a new frame can keep the count at 1.
  FrameSaver s = make(d.path);
  s.pass();  // a new run; the latest frame is new to it
  EXPECT_EQ(saver->count.load(), 1u);
  for (int i = 0; i < 5; ++i) {
    wait_ms(200);
    s.pass();
  }
  EXPECT_EQ(saver->count.load(), 1u);
  new_frame();
  wait_ms(50);
  s.pass();
  EXPECT_EQ(saver->count.load(), 2u);
}

TEST_F(FrameSaverTest, SwitchingOffAndOnStartsANewRun) {
  FrameSaver s = make();
  switch_on(true);
  new_frame();
  s.pass();
  EXPECT_EQ(saver->count.load(), 1u);
  switch_on(false);
  shell->take();
  s.pass();
  s.pass();
  const auto off = shell->take();
  ASSERT_EQ(off.size(), 1u) << "one status when switched off, then nothing";
  // The text "on":false} is 11 characters long, so finding it at size - 11 means the status ends
  // with it.
  EXPECT_EQ(off[0].payload.find("\"on\":false"), off[0].payload.size() - 11);
  EXPECT_EQ(saver->folder.get(), run_dir()) << "the last run's folder is kept";

  std::tm nine = sample_local_time();
  nine.tm_sec = 9;
  clock.set_wall(wall_at(nine));
  switch_on(true);
  new_frame();
  wait_ms(1000);  // the interval counts from the last save attempt, across runs
  s.pass();
  const fs::path second = dir.path / "frames" / "2026-03-01_09-05-09";
  EXPECT_EQ(saver->folder.get(), second);
  EXPECT_EQ(saver->count.load(), 1u);
  // The run starts in the same pass that saves its first frame, so both the number and the
  // milliseconds begin again.
  EXPECT_TRUE(fs::exists(second / "frame_00001_0000000ms.png"));

  // Within the same second the folder name repeats and the folder is reused.
  switch_on(false);
  s.pass();
  switch_on(true);
  new_frame();
  wait_ms(1000);
  s.pass();
  EXPECT_EQ(saver->folder.get(), second);
  EXPECT_EQ(saver->count.load(), 1u);
}

TEST_F(FrameSaverTest, FolderCreationFailureIsReportedEachPass) {
  // An ordinary file stands where the base folder should be, so creating the run folder beneath it
  // fails with "Not a directory". The run never starts: no frame-saver event is sent, the folder
  // stays unset and the next pass tries again.
  std::ofstream(dir.path / "file") << "x";
  switch_on(true);
  FrameSaver s = make(dir.path / "file");
  new_frame();
  s.pass();
  s.pass();
  EXPECT_EQ(names(shell->take()),
            (std::vector<std::string>{"status-msg \"Can't create frames folder: Not a directory\"",
                                      "status-msg \"Can't create frames folder: Not a directory\""}));
  EXPECT_EQ(saver->folder.get(), std::nullopt);

  // No known folder: never the working directory.
  FrameSaver none = make(std::nullopt);
  none.pass();
  EXPECT_EQ(names(shell->take()),
            std::vector<std::string>{"status-msg \"Can't create frames folder: No such file or directory\""});
  // A relative base is refused like a missing one. Accepting it would create "frames" wherever the
  // process happens to run.
  FrameSaver relative = make(fs::path("frames"));
  relative.pass();
  EXPECT_EQ(shell->take().size(), 1u);
  EXPECT_FALSE(fs::exists("frames"));
}

TEST_F(FrameSaverTest, PngFailureIsReportedAndTheCountStays) {
  switch_on(true);
  FrameSaver s = make();
  // With no frame waiting, this pass only starts the run and creates its folder. Removing the
  // folder afterwards makes the PNG write fail, because a run in progress does not create it
  // again.
  s.pass();
  shell->take();
  fs::remove_all(run_dir());
  new_frame();
  s.pass();
  const auto ev = shell->take();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].name, "status-msg");
  EXPECT_EQ(ev[0].payload.rfind("\"Saving frame failed: can't create ", 0), 0u) << ev[0].payload;
  EXPECT_NE(ev[0].payload.find("No such file or directory"), std::string::npos);
  EXPECT_EQ(saver->count.load(), 0u);
  // The frame is not retried.
  wait_ms(2000);
  s.pass();
  EXPECT_TRUE(shell->take().empty());
}

// A 2 x 2 picture needs 2 * 2 * 4 = 16 bytes; one fewer and one more are both refused, and no
// empty file is left behind.
TEST(SavePng, RefusesAWrongByteCountBeforeTouchingTheFile) {
  TempDir dir;
  const fs::path p = dir.path / "x.png";
  EXPECT_EQ(save_png(std::vector<std::uint8_t>(15), 2, 2, p).error().text(), "bad frame");
  EXPECT_EQ(save_png(std::vector<std::uint8_t>(17), 2, 2, p).error().text(), "bad frame");
  EXPECT_FALSE(fs::exists(p));
  EXPECT_TRUE(save_png(std::vector<std::uint8_t>(16), 2, 2, dir.path / "x.jpg").ok());
  EXPECT_EQ(read_file(dir.path / "x.jpg").substr(1, 3), "PNG") << "PNG whatever the extension";
}

TEST(Timestamp, Format) {
  EXPECT_EQ(format_timestamp(sample_local_time()), "2026-03-01_09-05-07");
  EXPECT_EQ(local_timestamp().size(), 19u);
}

TEST(OpenInExplorer, PassesThePathAsOneArgument) {
  TempDir dir;
  const fs::path out = dir.path / "args";
  {
    // The inner block closes the script before it is run, since Linux refuses to execute a file
    // that is still open for writing. printf repeats its format for each argument, so the output
    // is the argument count and then each argument, each followed by "|".
    std::ofstream script(dir.path / "xdg-open");
    script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out.string() << "'\n";
  }
  fs::permissions(dir.path / "xdg-open", fs::perms::owner_all);
  // Copied into a string because setenv can invalidate the pointer getenv returned. PATH is put
  // back before the first check, so a failed assertion cannot leave later tests with the changed
  // value.
  const std::string old_path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", dir.path.c_str(), 1);
  const auto opened = open_in_explorer("/tmp/a folder; rm -rf x");
  const auto missing_dir = dir.path / "empty";
  fs::create_directory(missing_dir);
  setenv("PATH", missing_dir.c_str(), 1);
  const auto missing = open_in_explorer("/tmp");
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_TRUE(opened.ok());
  // The script may still be running when open_in_explorer returns, so this waits up to 200 * 10 ms
  // = 2 s for its file. The shell creates the file before printf writes to it, hence the short
  // extra sleep.
  for (int i = 0; i < 200 && !fs::exists(out); ++i) usleep(10'000);
  usleep(20'000);
  EXPECT_EQ(read_file(out), "1|/tmp/a folder; rm -rf x|");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().text().find("xdg-open"), std::string::npos);
}

TEST(FramesDir, NeverTheWorkingDirectory) {
  TempDir dir;
  fs::create_directories(dir.path / "conf");
  std::ofstream(dir.path / "conf" / "user-dirs.dirs") << "# comment\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  const std::string home = dir.path.string(), conf = (dir.path / "conf").string();
  // The cases fix the order of choice: a pictures folder from the environment beats APPDATA, and
  // one from user-dirs.dirs has its $HOME filled in. Relative values are skipped, so two of them
  // leave no folder at all.
  struct Case { std::map<std::string, std::string> env; std::optional<fs::path> want; } cases[] = {
      {{{"XDG_PICTURES_DIR", "/pics"}, {"APPDATA", "/appdata"}}, fs::path("/pics/Tesmir/debug-frames")},
      {{{"HOME", home}, {"XDG_CONFIG_HOME", conf}}, dir.path / "Bilder/Tesmir/debug-frames"},
      {{{"APPDATA", "/appdata"}}, fs::path("/appdata/com.tesmir.pc/debug-frames")},
      {{{"XDG_CONFIG_HOME", "/cfg"}}, fs::path("/cfg/com.tesmir.pc/debug-frames")},
      {{{"HOME", "/home/u"}}, fs::path("/home/u/.config/com.tesmir.pc/debug-frames")},
      {{{"APPDATA", "relative"}, {"XDG_PICTURES_DIR", "pics"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Behaves like getenv, with null for an unset name. The returned text belongs to the case's
    // map, which outlives the call.
    auto env = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(app::frames_dir(env), c.want) << (c.want ? c.want->string() : "none");
  }
}

}  // namespace
}  // namespace debug_frames
