/*
 * Checks the frame sources of recordings and clips against media written into temp folders. The
 * folder source and the video file source are driven alike: open, then seek and next_frame, where
 * a read gives a frame, an error, or a good result holding nothing at the end. Pictures carry
 * their number in their pixels, as red level or grey level, so a test can tell which one came back
 * and not just that one did. The name parsing and the listing of recordings are checked on their
 * own.
 */
#include "video_source/frame_source.h"

#include <gtest/gtest.h>

#include <fstream>

#include "media.h"
#include "support/files.h"

namespace video_source {
namespace {

namespace fs = std::filesystem;
using test_media::write_png;

// The stamp is the run of digits right before a lower-case "ms", taken from the whole stem or from
// the part after the last underscore, with an optional plus. A value that no longer fits 64 bits
// gives no stamp and does not wrap: 18446744073709551615 is the largest that passes, and one more
// gives nothing.
TEST(FrameNames, TimeStampsFromNames) {
  const struct {
    const char* stem;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"shot_120ms", 120},  {"shot_+120ms", 120}, {"120ms", 120},          {"a_b_0ms", 0},
      {"shot_ms", {}},      {"shot_-5ms", {}},    {"shot_120MS", {}},      {"shot_12a0ms", {}},
      {"shot_+ms", {}},     {"shot_120", {}},     {"x_18446744073709551615ms", 18446744073709551615ull},
      {"x_18446744073709551616ms", {}},           {"x_1 2ms", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(stamp_of_stem(c.stem), c.want) << c.stem;
}

TEST(FrameFolder, PngInAnyCaseTakenAndOneUnstampedNameGivesPathOrder100msApart) {
  // The names are picked so that path order (a, b, c) differs from time order (b, c, a); a source
  // that sorted by the wrong key would fail here.
  test_support::TempDir dir("frames");
  write_png(dir.path / "c_300ms.png", 3);
  write_png(dir.path / "a_500ms.PNG", 5);
  write_png(dir.path / "b_100ms.Png", 1);
  std::ofstream(dir.path / "notes_200ms.txt") << "x";
  std::ofstream(dir.path / ".png") << "x";  // a dot file has no extension
  {
    auto src = PngFolderSource::open(dir.path);
    ASSERT_TRUE(src) << src.error().text();
    std::vector<std::pair<std::uint64_t, std::string>> got;
    for (const auto& f : (*src)->files()) got.emplace_back(f.ts_ms, f.path.filename().string());
    EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::string>>{
                       {100, "b_100ms.Png"}, {300, "c_300ms.png"}, {500, "a_500ms.PNG"}}));
    // The duration of a folder is the stamp of its last frame, so 500 and not a count of frames or
    // a span from the first stamp (400).
    EXPECT_EQ((*src)->duration_ms(), 500u);
  }
  // One name without a stamp switches the whole folder to path order, and the stamps of the others
  // are dropped: a_500ms.PNG moves from 500 to 0, and zz_cover.png, fourth by path, gets 300.
  write_png(dir.path / "zz_cover.png", 9);
  auto src = PngFolderSource::open(dir.path);
  ASSERT_TRUE(src);
  std::vector<std::pair<std::uint64_t, std::string>> got;
  for (const auto& f : (*src)->files()) got.emplace_back(f.ts_ms, f.path.filename().string());
  EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::string>>{
                     {0, "a_500ms.PNG"}, {100, "b_100ms.Png"}, {200, "c_300ms.png"}, {300, "zz_cover.png"}}));
}

TEST(FrameFolder, SeekAndReadFollowTheTimes) {
  test_support::TempDir dir("frames");
  write_png(dir.path / "f_100ms.png", 1);
  write_png(dir.path / "f_200ms.png", 2);
  write_png(dir.path / "f_300ms.png", 3);
  auto src = PngFolderSource::open(dir.path);
  ASSERT_TRUE(src);
  // Tells by the red level which file a seek landed on. On a failed read it returns 0, which no
  // picture here has, so the caller's check fails as well.
  auto red_after_seek = [&](std::uint64_t ms) {
    EXPECT_TRUE((*src)->seek(ms));
    auto f = (*src)->next_frame();
    EXPECT_TRUE(f && *f);
    return f && *f ? (**f).pixels[0] : 0;
  };
  EXPECT_EQ(red_after_seek(0), 1);    // before the first: the first
  EXPECT_EQ(red_after_seek(250), 2);  // between: the earlier
  EXPECT_EQ(red_after_seek(200), 2);
  EXPECT_EQ(red_after_seek(99999), 3);  // after the last: the last
  // The read after the last seek took the final frame, so this one meets the end: a good result
  // with no frame in it, which callers must tell apart from an error.
  auto end = (*src)->next_frame();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);

  ASSERT_TRUE((*src)->seek(0));
  auto f = (*src)->next_frame();
  ASSERT_TRUE(f && *f);
  // The frame carries its own stamp, 100, and not the 0 that was asked for.
  EXPECT_EQ((**f).ts_ms, 100u);
  EXPECT_EQ((**f).w, 8u);
  EXPECT_EQ((**f).h, 6u);
  EXPECT_EQ((**f).pixels.size(), 8u * 6 * 4);
}

// A picture that can't be decoded costs one failed read and does not end the source.
TEST(FrameFolder, ErrorsNameThePathFirstAndABrokenFileIsPassed) {
  test_support::TempDir dir("frames");
  write_png(dir.path / "f_100ms.png", 1);
  std::ofstream(dir.path / "f_200ms.png") << "not a picture";
  write_png(dir.path / "f_300ms.png", 3);
  auto src = PngFolderSource::open(dir.path);
  ASSERT_TRUE(src);
  // The seek onto the broken file succeeds; the fault comes out in the read that follows.
  ASSERT_TRUE((*src)->seek(200));
  auto bad = (*src)->next_frame();
  ASSERT_FALSE(bad);
  // The message is the bare path, and the reason sits in the causes, so a text built from both
  // starts with the file's name.
  EXPECT_EQ(bad.error().message(), (dir.path / "f_200ms.png").string());
  EXPECT_FALSE(bad.error().causes().empty());
  // The failed read has already moved past the file. If it stayed there, a caller reading on would
  // get the same error again and again.
  auto next = (*src)->next_frame();
  ASSERT_TRUE(next && *next);
  EXPECT_EQ((**next).ts_ms, 300u);

  test_support::TempDir empty("frames-empty");
  std::ofstream(empty.path / "a.jpg") << "x";
  auto none = PngFolderSource::open(empty.path);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no PNG pictures in " + empty.path.string());
  auto missing = PngFolderSource::open(empty.path / "nope");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().text().empty());
}

TEST(Recordings, OnlyFoldersWithLowerCasePngFilesNewestNameFirst) {
  test_support::TempDir dir("recordings");
  fs::create_directories(dir.path / "2024-01-02");
  write_png(dir.path / "2024-01-02" / "f_0ms.png", 1);
  write_png(dir.path / "2024-01-02" / "f_10ms.png", 1);
  std::ofstream(dir.path / "2024-01-02" / "f.txt") << "x";
  fs::create_directories(dir.path / "2024-01-02" / "sub.png");  // a folder entry ending in .png counts too
  fs::create_directories(dir.path / "2024-01-10");
  write_png(dir.path / "2024-01-10" / "f_0ms.png", 1);
  // Listing is stricter than opening: PngFolderSource takes .PNG too, but a folder with just such
  // names does not show up in the list.
  fs::create_directories(dir.path / "caps");
  write_png(dir.path / "caps" / "f_0ms.PNG", 1);  // not counted: not listed
  fs::create_directories(dir.path / "nested" / "inner");
  write_png(dir.path / "nested" / "inner" / "f_0ms.png", 1);  // folder of folders: not listed
  write_png(dir.path / "loose_0ms.png", 1);                   // files beside the folders: not listed

  const auto list = list_recordings(dir.path);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "2024-01-10");
  EXPECT_EQ(list[1].name, "2024-01-02");
  // Two pictures and the folder sub.png make 3; f.txt adds nothing.
  EXPECT_EQ(list[1].frames, 3u);
  EXPECT_EQ(list[1].path, (dir.path / "2024-01-02").string());
  EXPECT_EQ(recordings_json({list[0]}), "[[\"2024-01-10\",\"" + (dir.path / "2024-01-10").string() + "\",1]]");

  // A root that isn't there gives an empty list and no error.
  EXPECT_TRUE(list_recordings(dir.path / "missing").empty());
  EXPECT_EQ(recordings_json({}), "[]");
}

class VideoFileSourceTest : public testing::Test {
 protected:
  test_support::TempDir dir_{"video-source"};
};

TEST_F(VideoFileSourceTest, ClipGivesRgbaFramesWithTimesAndSeeksToAKeyPictureBeforeTheTarget) {
  // 20 pictures at 10 a second last 2000 ms, with picture n at n * 100 ms.
  const fs::path mp4 = dir_.path / "clip.mp4";
  ASSERT_TRUE(test_media::grey_clip(mp4, 64, 48, 10, 20));
  auto src = VideoFileSource::open(mp4.string());
  ASSERT_TRUE(src) << src.error().text();
  EXPECT_NEAR(static_cast<double>((*src)->duration_ms()), 2000, 1);
  for (int n = 0; n < 20; ++n) {
    auto f = (*src)->next_frame();
    ASSERT_TRUE(f && *f) << n;
    EXPECT_EQ((**f).ts_ms, static_cast<std::uint64_t>(n) * 100);
    EXPECT_EQ((**f).w, 64u);
    EXPECT_EQ((**f).h, 48u);
    // Pixel 64 * 24 + 32 is the middle of the picture (row 24, column 32). Picture 13 has luma 16
    // + 8 * 13 = 120, about 121 as full-range grey, which reads back as 13. Levels repeat after 28
    // pictures, so 20 stay distinct.
    EXPECT_EQ(test_media::number_of_rgba((**f).pixels, 64 * 24 + 32), n);
    EXPECT_EQ((**f).pixels[3], 255);
  }
  auto end = (*src)->next_frame();
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);

  // Key pictures every 5: a seek to 1250 ms starts at 1000 ms, and the pictures follow from there.
  ASSERT_TRUE((*src)->seek(1250));
  // The source stops at the key picture and leaves it to its caller to read on to 1250 ms. The
  // seek also has to work after the end was reached, as it was just above.
  auto f = (*src)->next_frame();
  ASSERT_TRUE(f && *f);
  EXPECT_EQ((**f).ts_ms, 1000u);
}

TEST_F(VideoFileSourceTest, SizeChangeMidStreamGivesFramesOfTheNewSize) {
  const fs::path a = dir_.path / "a.h264", b = dir_.path / "b.h264", joined = dir_.path / "joined.h264";
  ASSERT_TRUE(test_media::grey_clip(a, 64, 48, 10, 4));
  ASSERT_TRUE(test_media::grey_clip(b, 96, 64, 10, 4));
  {
    // The block closes the joined file, so its bytes are all written out before the source opens
    // it.
    std::ofstream out(joined, std::ios::binary);
    out << std::ifstream(a, std::ios::binary).rdbuf() << std::ifstream(b, std::ios::binary).rdbuf();
  }
  auto src = VideoFileSource::open(joined.string());
  ASSERT_TRUE(src) << src.error().text();
  EXPECT_EQ((*src)->duration_ms(), 0u);  // a raw stream tells no duration
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (;;) {
    auto f = (*src)->next_frame();
    ASSERT_TRUE(f) << f.error().text();
    if (!*f) break;
    // The buffer must fit the frame's own size: 64 * 48 * 4 = 12288 bytes before the change, 96 *
    // 64 * 4 = 24576 after it.
    ASSERT_EQ((**f).pixels.size(), std::size_t{(**f).w} * (**f).h * 4);
    sizes.emplace_back((**f).w, (**f).h);
  }
  // All eight pictures must come out, so none held in the decoder may be lost at the size change
  // or at the end.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {{64, 48}, {64, 48}, {64, 48}, {64, 48},
                                                                     {96, 64}, {96, 64}, {96, 64}, {96, 64}};
  EXPECT_EQ(sizes, want);
}

TEST_F(VideoFileSourceTest, MissingAndNonVideoFilesCannotBeOpened) {
  std::ofstream(dir_.path / "x.mp4") << "not a video";
  for (const fs::path& p : {dir_.path / "x.mp4", dir_.path / "missing.mp4"}) {
    auto src = VideoFileSource::open(p.string());
    ASSERT_FALSE(src);
    // rfind with position 0 tests for a prefix: the error starts with kCannotOpen, and what
    // follows is left open.
    EXPECT_EQ(src.error().text().rfind(kCannotOpen, 0), 0u) << src.error().text();
  }
}

}  // namespace
}  // namespace video_source
