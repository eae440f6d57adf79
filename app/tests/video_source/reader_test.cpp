/*
 * Writes small files to a scratch directory, opens them through open_reader and checks what
 * read_picture and seek hand back. Most clips carry their own answer: a picture's grey level
 * encodes its number, so order and seek targets can be checked without reference images. Results
 * are tested with ok() before use, and a result that is ok but holds no picture marks the end of
 * the stream. The fixture gives each test an empty directory and removes it afterwards.
 */
#include "video_source/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <unistd.h>

#include "clips.h"

namespace video_source {
namespace {

namespace fs = std::filesystem;

class VideoReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory;
    // clearing it first drops leftovers of an earlier run that had the same id.
    dir_ = fs::path(testing::TempDir()) / ("video-reader-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// The picture's number from its grey level (B, G and R of the first pixel).
// Limited-range luma 16 + 8n comes out as about 8n * 255 / 219.
int number_of(const VideoPicture& p) {
  // Inverts the luma formula on the pixel at index width * height / 2, which for 64 x 48 is row
  // 24, column 0. Picture 3 has luma 40 and grey about 28, and 28 * 219 / 255 / 8 = 3.006 rounds
  // to 3.
  return static_cast<int>(std::lround(p.bgrx[4 * (p.width * p.height / 2)] * 219.0 / 255.0 / 8.0));
}

TEST_F(VideoReaderTest, Mp4OpensWithItsDurationSizeAndStrideAndReadsEveryPictureInOrder) {
  const auto clip = video_clips::encode(64, 48, 50);
  const fs::path mp4 = dir_ / "clip.mp4";
  video_clips::write_mp4(mp4, clip, 64, 48, 25);
  EXPECT_TRUE(media_foundation_available());
  auto r = open_reader(mp4.string());
  ASSERT_TRUE(r.ok()) << r.error().text();
  // 50 pictures at 25 a second last 2000 ms, which also puts picture n at n * 40000 us.
  EXPECT_EQ(r->duration_ms, 2000u);
  EXPECT_EQ(r->width, 64u);
  EXPECT_EQ(r->height, 48u);
  EXPECT_EQ(r->stride, 4 * 64);
  int n = 0;
  // n goes up only after a picture was read, so at the break it equals the number of pictures.
  for (;; ++n) {
    auto p = read_picture(*r);
    ASSERT_TRUE(p.ok()) << p.error().text();
    if (!*p) break;
    const VideoPicture& pic = **p;
    ASSERT_EQ(pic.bgrx.size(), 64u * 48u * 4u);
    EXPECT_EQ(pic.stride, 4 * 64);
    EXPECT_FALSE(pic.size_changed);
    EXPECT_EQ(pic.time_us, n * 40000);
    EXPECT_NEAR(pic.bgrx[0], pic.bgrx[1], 2);  // grey: B = G = R
    EXPECT_NEAR(pic.bgrx[2], pic.bgrx[1], 2);
    // Numbers are compared modulo 28 because the grey levels repeat: picture 27 has luma 232, the
    // last step that fits below the limited-range top of 235.
    EXPECT_EQ(number_of(pic) % 28, n % 28) << n;
  }
  EXPECT_EQ(n, 50);
}

TEST_F(VideoReaderTest, TallPicturesConvertedInBandsKeepEveryRowInPlace) {
  // Row r has luma 16 + r % 200; the picture is tall enough to be converted in several bands.
  const int w = 320, h = 272;
  const auto rows = [](int, std::vector<uint8_t>& y) {
    for (int r = 0; r < h; ++r) std::fill_n(y.begin() + r * w, w, static_cast<uint8_t>(16 + r % 200));
  };
  const fs::path mp4 = dir_ / "tall.mp4";
  video_clips::write_mp4(mp4, video_clips::encode(w, h, 3, 10, rows), w, h, 25);
  auto r = open_reader(mp4.string());
  ASSERT_TRUE(r.ok()) << r.error().text();
  std::vector<std::uint8_t> recycled;
  for (int n = 0; n < 3; ++n) {
    auto p = read_picture(*r, std::move(recycled));
    ASSERT_TRUE(p.ok() && *p);
    const VideoPicture& pic = **p;
    int bad_rows = 0;
    for (int row = 0; row < h; ++row) {
      const std::uint8_t* px = pic.bgrx.data() + static_cast<std::size_t>(row) * pic.stride + 4 * (w / 2);
      // Row 100 expects 100 * 255 / 219 = 116.4, and row 200 starts again at 0. The margins leave
      // room for coding and rounding loss.
      const double want = (row % 200) * 255.0 / 219.0;
      if (std::abs(px[1] - want) > 6 || std::abs(px[0] - px[2]) > 3) ++bad_rows;
    }
    EXPECT_EQ(bad_rows, 0) << "picture " << n;
    // Moved out only after the checks, because pic refers to the same buffer; the next
    // read_picture takes it over.
    recycled = std::move((*p)->bgrx);
  }
}

TEST_F(VideoReaderTest, SeekLandsOnTheAskedPicture) {
  const auto clip = video_clips::encode(64, 48, 50, 10);
  const fs::path mp4 = dir_ / "seek.mp4";
  video_clips::write_mp4(mp4, clip, 64, 48, 25);
  auto r = open_reader(mp4.string());
  ASSERT_TRUE(r.ok()) << r.error().text();
  // The targets jump forward, back, forward and back to the start, so reading on can't stand in
  // for a seek. Target 40 is 1600 ms and shows grey number 12.
  for (const int want : {27, 3, 40, 0}) {
    ASSERT_TRUE(seek(*r, static_cast<std::uint64_t>(want) * 40).ok());
    auto p = read_picture(*r);
    ASSERT_TRUE(p.ok() && *p) << want;
    EXPECT_EQ((*p)->time_us, want * 40000) << want;
    EXPECT_EQ(number_of(**p), want % 28) << want;
    // A second read proves that the reader goes on from the target and doesn't repeat it.
    auto next = read_picture(*r);
    ASSERT_TRUE(next.ok() && *next);
    EXPECT_EQ((*next)->time_us, (want + 1) * 40000);
  }
  // Beyond the end: the last picture.
  ASSERT_TRUE(seek(*r, 60000).ok());
  auto last = read_picture(*r);
  ASSERT_TRUE(last.ok() && *last);
  EXPECT_EQ((*last)->time_us, 49 * 40000);
}

TEST_F(VideoReaderTest, RawH264HasNoDurationAndStillOpens) {
  const fs::path raw = dir_ / "clip.h264";
  video_clips::write_raw(raw, {video_clips::encode(64, 48, 10)});
  auto r = open_reader(raw.string());
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->duration_ms, 0u);
  EXPECT_EQ(r->width, 64u);
  EXPECT_EQ(r->stride, 256);
  auto p = read_picture(*r);
  ASSERT_TRUE(p.ok() && *p);
  EXPECT_EQ((*p)->bgrx.size(), 64u * 48u * 4u);
}

TEST_F(VideoReaderTest, AStreamThatChangesSizeGivesTheNewSize) {
  const fs::path raw = dir_ / "sizes.h264";
  video_clips::write_raw(raw, {video_clips::encode(64, 48, 5), video_clips::encode(96, 64, 5)});
  auto r = open_reader(raw.string());
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->width, 64u);
  int changes = 0, pictures = 0;
  for (;;) {
    auto p = read_picture(*r);
    ASSERT_TRUE(p.ok()) << p.error().text();
    if (!*p) break;
    ++pictures;
    // Expected once, on the first of the five larger pictures. The reader's own width, height and
    // stride are compared after frame_size_and_stride has run on it.
    if ((*p)->size_changed) {
      ++changes;
      ASSERT_TRUE(frame_size_and_stride(*r).ok());
      EXPECT_EQ(r->width, 96u);
      EXPECT_EQ(r->height, 64u);
      EXPECT_EQ(r->stride, 96 * 4);
      EXPECT_EQ((*p)->bgrx.size(), 96u * 64u * 4u);
    }
  }
  EXPECT_EQ(pictures, 10);
  EXPECT_EQ(changes, 1);
}

TEST_F(VideoReaderTest, TextFileAndMissingPathCannotBeOpened) {
  const fs::path text = dir_ / "notes.mp4";
  std::ofstream(text) << "not a video at all\n";
  for (const fs::path& p : {text, dir_ / "missing.mp4"}) {
    auto r = open_reader(p.string());
    ASSERT_FALSE(r.ok()) << p;
    const std::string e = r.error().text();
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(e.rfind(kCannotOpen, 0), 0u) << e;
    EXPECT_GT(e.size(), std::string(kCannotOpen).size()) << e;  // the library's message follows
  }
}

}  // namespace
}  // namespace video_source
