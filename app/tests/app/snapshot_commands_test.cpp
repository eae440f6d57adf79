// The snapshot commands: the stored pictures' names, take_snapshot_now on a synthetic frame with a recogniser that
// reads nothing, and the pictures written with snap_save, read back by the PNG decoder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "app/snapshot_commands.h"
#include "base/base64.h"
#include "config/defaults.h"
#include "image_decode/decode.h"
#include "folders/folders.h"
#include "snapshot/picture.h"
#include "snapshot_env.h"
#include "test_calls.h"

namespace {

namespace fs = std::filesystem;
using app::test::call;

// Every byte is 200, the alpha included, so a painted area stands out from the rest by its colour.
capture::CapturedFrame grey_frame(std::uint32_t w, std::uint32_t h) {
  capture::CapturedFrame f;
  f.w = w;
  f.h = h;
  f.pixels.assign(std::size_t{w} * h * 4, 200);
  return f;
}

std::string png_data_url(const capture::CapturedFrame& f) {
  auto png = snapshot::encode_png_rgb(f);
  return "data:image/png;base64," + base::base64_encode(*png);
}

std::size_t files_in(const fs::path& dir) {
  if (!fs::exists(dir)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Works in the app's own snapshots folder and not a temporary one, because the saving command is
// bound without an environment that could name another. The tests therefore share that folder and
// must not run at the same time.
struct Snapshots : ::testing::Test {
  void SetUp() override {
    // Pictures left by an earlier test would spoil the file counts. Removing a folder that isn't
    // there is no error.
    fs::remove_all(app::snapshots_dir());
    config::Config c = config::default_config();
    c.snap_service = "local";
    c.snap_save = true;
    state.config = std::make_shared<capture::SharedSettings>(std::move(c));
    state.capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
    state.memory = std::make_shared<memory::MemoryContext>(app::app_paths().translation_db, "ar");
    // Set by hand because these tests call take_snapshot_now directly, without binding the
    // commands first.
    env.snapshots = state.snapshots;
    env.recognisers = app::test::blind_recognisers();
    // Single digits are padded in the id: 14:03:09 becomes 14-03-09.
    env.local_time = app::test::fixed_local_time(2026, 5, 1, 14, 3, 9);
    env.folder = app::snapshots_dir();
  }

  app::AppState state;
  app::SnapshotEnv env;
  shell::Runtime runtime{1, 1};
};

TEST_F(Snapshots, SaveRenderWritesThePictureUnderItsName) {
  // The real command table with no shell: saving a picture opens no window and needs none.
  shell::Dispatcher d(app::commands(state, nullptr), runtime);
  const std::string url = png_data_url(grey_frame(4, 3));
  const std::string args = R"({"id":"2026-05-01_14-03-09","lang":"original","data":")" + url + "\"}";
  const auto r = call(d, "save_snapshot_render", args, "main");
  ASSERT_TRUE(r.ok) << r.text;
  const fs::path want = app::snapshots_dir() / "2026-05-01_14-03-09_original.png";
  // The answer is the written file's path as a JSON string, hence the quotes.
  EXPECT_EQ(r.text, "\"" + want.string() + "\"");
  const auto back = image_decode::decode_file(want);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 4u);
  // The same arguments that just worked, so only the window label can be the reason for the
  // refusal.
  EXPECT_EQ(call(d, "save_snapshot_render", args, "ov-a").text, "not allowed in this window");
}

TEST_F(Snapshots, SaveRenderRefusesBadNamesAndNonPicturesWritingNothing) {
  const std::string url = png_data_url(grey_frame(2, 2));
  struct Case {
    std::string id, lang, data, error;
  };
  // An id may have 1 to 40 characters and a language 1 to 10. Both end up in a file name, so dots,
  // slashes and spaces are refused, which also keeps the file from landing outside the folder. The
  // last two have good names and fail on the data alone.
  const Case cases[] = {
      {"a.b", "fa", url, "bad name"},
      {"a/b", "fa", url, "bad name"},
      {"..", "fa", url, "bad name"},
      {std::string(41, 'a'), "fa", url, "bad name"},
      {"", "fa", url, "bad name"},
      {"id", "", url, "bad name"},
      {"id", "abcdefghijk", url, "bad name"},
      {"id", "f a", url, "bad name"},
      {"id", "fa", "data:text/plain;base64,aGk=", "not a picture"},
      {"id", "fa", "hello", "not a picture"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id + " " + k.lang);
    // Called directly, without the dispatcher, so the error is the function's own.
    const auto r = app::save_snapshot_render(app::snapshots_dir(), k.id, k.lang, k.data);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), k.error);
  }
  EXPECT_EQ(files_in(app::snapshots_dir()), 0u);
  // The longest names allowed, 40 and 10 characters, are accepted. The cases above went one over,
  // with 41 and 11.
  EXPECT_TRUE(app::save_snapshot_render(app::snapshots_dir(), std::string(40, 'a'), "abcdefghij", url));
}

TEST_F(Snapshots, NoFrameNoSnapshot) {
  const auto r = app::take_snapshot_now(state, env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no picture yet: pick a source first");
  EXPECT_EQ(files_in(app::snapshots_dir()), 0u);
}

TEST_F(Snapshots, WithSnapSaveTheOriginalHasTheBlankAreasPainted) {
  auto f = grey_frame(200, 100);
  capture::store_frame(*state.capture, f.w, f.h, std::move(f.pixels));
  // The area is given in fractions of the picture: a quarter of 200 and half of 100 make a block
  // of 50 x 50 pixels at the top left.
  state.capture->shared->private_rects.set({{0.0, 0.0, 0.25, 0.5}});
  const auto r = app::take_snapshot_now(state, env);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->id, "2026-05-01_14-03-09");
  EXPECT_FALSE(r->translated_image);
  EXPECT_EQ(files_in(app::snapshots_dir()), 1u) << "no translated picture: only the original";
  const auto back = image_decode::decode_file(app::snapshots_dir() / "2026-05-01_14-03-09_original.png");
  ASSERT_TRUE(back) << back.error().text();
  ASSERT_EQ(back->width, 200u);
  auto px = [&](std::uint32_t x, std::uint32_t y) {
    // Rows follow each other without padding, four bytes a pixel.
    const std::uint8_t* p = back->rgba.data() + (std::size_t{y} * back->width + x) * 4;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_EQ(px(10, 10), (std::array<int, 3>{18, 18, 24}));
  // The last pixel inside the block on both axes. The two checks after it lie to the right of the
  // block and below it, where the grey of 200 must be untouched.
  EXPECT_EQ(px(49, 49), (std::array<int, 3>{18, 18, 24}));
  EXPECT_EQ(px(60, 10), (std::array<int, 3>{200, 200, 200}));
  EXPECT_EQ(px(10, 60), (std::array<int, 3>{200, 200, 200}));

  // snap_save off: nothing more is written.
  fs::remove_all(app::snapshots_dir());
  // The fixed clock gives the second snapshot the same id, so the folder had to be emptied first:
  // the old file would otherwise still be counted.
  state.config->update([](config::Config& c) { c.snap_save = false; });
  ASSERT_TRUE(app::take_snapshot_now(state, env));
  EXPECT_EQ(files_in(app::snapshots_dir()), 0u);
}

// The language becomes part of the file name. One that isn't a plain name costs only the
// translated picture: the original is still written and the call succeeds.
TEST_F(Snapshots, TheTranslatedPictureIsNamedByItsLanguageOnlyWhenThatIsASafeName) {
  const auto frame = grey_frame(8, 8);
  snapshot::SnapshotResult result;
  result.id = "2026-05-01_14-03-09";
  result.translated_image = png_data_url(grey_frame(3, 3));
  struct Case {
    std::string lang;
    bool written;
  };
  for (const Case& k : {Case{"fa", true}, Case{"../../x", false}, Case{"a.b", false}, Case{"", false}}) {
    SCOPED_TRACE(k.lang);
    // Every case has the same id, so files from the one before would be counted again.
    fs::remove_all(app::snapshots_dir());
    result.lang = k.lang;
    ASSERT_TRUE(app::store_snapshot_pictures(app::snapshots_dir(), frame, {}, result));
    // Two files are the original and the translated picture, one is the original alone.
    EXPECT_EQ(files_in(app::snapshots_dir()), k.written ? 2u : 1u);
    EXPECT_EQ(fs::exists(app::snapshots_dir() / "2026-05-01_14-03-09_fa.png"), k.written);
  }
  // An unreadable translated picture is no error and is not written.
  fs::remove_all(app::snapshots_dir());
  result.lang = "fa";
  result.translated_image = "data:image/png;base64,@@@";
  ASSERT_TRUE(app::store_snapshot_pictures(app::snapshots_dir(), frame, {}, result));
  EXPECT_EQ(files_in(app::snapshots_dir()), 1u);
}

}  // namespace
