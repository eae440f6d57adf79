/*
 * Tests the shared capture state: storing frames with or without a crop, the numbering of
 * pictures, the reuse of pixel buffers, the demand for full pictures and the reading of stream
 * settings. Storing checks the size first, then cuts, then replaces the slot's shared pointer, so
 * a reader keeps the picture it already holds. Main frames take their number from a counter in the
 * state, full frames keep the caller's, and the raw and JPEG slots draw on one counter together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "capture/state.h"
#include "config/access.h"

namespace capture {
namespace {

std::vector<std::uint8_t> picture(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  // i * 7 alone repeats every 256 bytes, and a 1920 pixel row is 7680 = 30 * 256 bytes, so all
  // rows would be equal. Adding i / 4096 makes neighbouring rows differ, and a crop taken from the
  // wrong row is noticed.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return px;
}

struct CaptureStateTest : ::testing::Test {
  CaptureState state{new_shared_state()};
};

TEST_F(CaptureStateTest, FreshStateIsEmpty) {
  EXPECT_EQ(latest_frame(state), nullptr);
  EXPECT_EQ(state.full.get(), nullptr);
  EXPECT_EQ(state.frame_counter.load(), 0u);
  EXPECT_FALSE(state.crop.get().has_value());
  EXPECT_EQ(state.status.get(), "");
  // Stream settings come from the default settings: stream_fps 0 reads as 30.
  EXPECT_EQ(state.stream_opts.get().fps, 30u);
}

TEST_F(CaptureStateTest, BadPicturesTakeNoNumber) {
  store_frame(state, 4, 4, picture(4, 4));
  ASSERT_EQ(state.frame_counter.load(), 1u);
  const FramePtr before = latest_frame(state);
  // The last case guards the size arithmetic: in 32 bits, 0xFFFFFFFF * 0xFFFFFFFF * 4 wraps round
  // to 4, and 16 bytes would then look like enough. A refused picture must leave both the counter
  // and the stored pointer alone.
  struct Case { std::uint32_t w, h; std::size_t bytes; } cases[] = {
      {0, 4, 64}, {4, 0, 64}, {4, 4, 63}, {4, 4, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 16},
  };
  for (const auto& c : cases) {
    store_frame(state, c.w, c.h, std::vector<std::uint8_t>(c.bytes, 1));
    EXPECT_EQ(state.frame_counter.load(), 1u) << c.w << "x" << c.h << " " << c.bytes;
    EXPECT_EQ(latest_frame(state), before);
  }
}

TEST_F(CaptureStateTest, NumbersRiseAcrossCropChangesAndReadersShareOnePicture) {
  auto px = picture(8, 8);
  // Moving a vector keeps its buffer, so finding this address again in the stored picture proves
  // that the pixels were not copied on the way.
  const std::uint8_t* data = px.data();
  store_frame(state, 8, 8, std::move(px));
  FramePtr a = latest_frame(state), b = latest_frame(state);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->seq, 1u);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(a->pixels.data(), data) << "an uncropped picture is stored without a copy";

  state.crop.set(CropRect{0.5, 0.5, 0.5, 0.5});
  store_frame(state, 8, 8, picture(8, 8));
  FramePtr c = latest_frame(state);
  EXPECT_EQ(c->seq, 2u);
  EXPECT_EQ(c->w, 4u);
  EXPECT_EQ(a->seq, 1u) << "an older reader keeps its picture";
}

TEST_F(CaptureStateTest, CropOfFullHdPicture) {
  state.crop.set(CropRect{0.5, 0.5, 0.5, 0.5});
  const auto px = picture(1920, 1080);
  store_frame(state, 1920, 1080, std::vector<std::uint8_t>(px));
  const FramePtr f = latest_frame(state);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->w, 960u);
  EXPECT_EQ(f->h, 540u);
  ASSERT_EQ(f->pixels.size(), 960u * 540 * 4);
  // Row 0 of the cut is row 540 of the picture, from column 960.
  EXPECT_EQ(0, std::memcmp(f->pixels.data(), px.data() + (540 * 1920 + 960) * 4, 960 * 4));
  // The last row of the cut, 539, is row 540 + 539 = 1079 of the picture, which is its last row as
  // well.
  EXPECT_EQ(0, std::memcmp(f->pixels.data() + 539 * 960 * 4, px.data() + (1079 * 1920 + 960) * 4, 960 * 4));
}

TEST(CropRectPx, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Position is rounded and held inside the picture first, then the size is limited to what
  // remains, with at least 1 pixel. For x = 1.0 and w = 0.5, 1920 becomes column 1919 and the 960
  // wide cut shrinks to 1.
  struct Case { CropRect crop; PixelRect want; } cases[] = {
      {{0.5, 0.5, 0.5, 0.5}, {960, 540, 960, 540}},
      {{1.0, 0.0, 0.5, 1.0}, {1919, 0, 1, 1080}},     // x at the edge: the last column, width 1
      {{0.1, 0.1, 0.0, 0.0}, {192, 108, 1, 1}},       // zero sides become 1
      {{-0.2, -3.0, 0.5, 0.5}, {0, 0, 960, 540}},     // negative fractions give 0
      {{nan, nan, nan, nan}, {0, 0, 1, 1}},           // NaN counts as 0
      {{inf, inf, inf, inf}, {1919, 1079, 1, 1}},     // infinities saturate, then stay inside
      {{-inf, -inf, inf, inf}, {0, 0, 1920, 1080}},
      {{0.0, 0.0, 2.0, 2.0}, {0, 0, 1920, 1080}},     // never leaves the picture
      {{0.00026, 0.0, 1.0, 1.0}, {0, 0, 1920, 1080}}, // 0.4992 rounds down
      {{0.00027, 0.0, 1.0, 1.0}, {1, 0, 1919, 1080}}, // 0.5184 rounds up
      {{1e300, 0.0, 1e300, 1.0}, {1919, 0, 1, 1080}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crop_rect_px(1920, 1080, c.crop), c.want)
        << c.crop.x << "," << c.crop.y << "," << c.crop.w << "," << c.crop.h;
  }
  // 0.7 rounds to 1, which lies outside a one pixel picture, so the position falls back to 0.
  EXPECT_EQ(crop_rect_px(1, 1, CropRect{0.7, 0.7, 0.7, 0.7}), (PixelRect{0, 0, 1, 1}));
}

TEST(CropFrame, RefusesShortOrEmptyPictures) {
  const CropRect crop{0, 0, 1, 1};
  // 2 x 2 pixels need 16 bytes, so 15 are refused and 16 accepted, even for a crop that covers the
  // whole picture.
  EXPECT_FALSE(crop_frame(std::vector<std::uint8_t>(15), 2, 2, crop));
  EXPECT_FALSE(crop_frame({}, 0, 2, crop));
  EXPECT_TRUE(crop_frame(std::vector<std::uint8_t>(16), 2, 2, crop));
}

TEST_F(CaptureStateTest, FullFrameKeepsItsSeqAndDropsBadSizes) {
  CapturedFrame f{picture(4, 4), 77, 4, 4};
  store_full_frame(state, f);
  ASSERT_NE(state.full.get(), nullptr);
  EXPECT_EQ(state.full.get()->seq, 77u);
  const FramePtr kept = state.full.get();
  // The last case has the right number of bytes but is 65536 high. One row less is accepted below,
  // so the limit on a side is 65535.
  struct Case { std::uint32_t w, h; std::size_t bytes; } bad[] = {
      {0, 4, 64}, {4, 0, 64}, {4, 4, 63}, {1, 65536, 65536 * 4},
  };
  for (const auto& c : bad) {
    store_full_frame(state, CapturedFrame{std::vector<std::uint8_t>(c.bytes), 9, c.w, c.h});
    EXPECT_EQ(state.full.get(), kept) << c.w << "x" << c.h;
  }
  store_full_frame(state, CapturedFrame{std::vector<std::uint8_t>(65535 * 4), 9, 1, 65535});
  EXPECT_EQ(state.full.get()->h, 65535u);

  // The crop applies to full frames too: half of 4 columns is 2. The number 5 is lower than the 9
  // before it and is still kept, as the caller decides it.
  state.crop.set(CropRect{0.5, 0.0, 0.5, 1.0});
  store_full_frame(state, CapturedFrame{picture(4, 4), 5, 4, 4});
  EXPECT_EQ(state.full.get()->w, 2u);
  EXPECT_EQ(state.full.get()->seq, 5u);
}

TEST_F(CaptureStateTest, JpegAndRawSlotsShareOneCounter) {
  for (int i = 0; i < 7; ++i) store_raw_frame(state, RawFrame{{1, 2, 3, 4}, 2, 1, false, false});
  EXPECT_EQ(state.raw.get().seq, 7u);
  store_preview_jpeg(state, {0xFF, 0xD8});
  const auto jpeg = state.preview_jpeg.get();
  EXPECT_EQ(jpeg.seq, 8u);
  ASSERT_NE(jpeg.value, nullptr);
  EXPECT_EQ(*jpeg.value, (std::vector<std::uint8_t>{0xFF, 0xD8}));
  // Storing the JPEG moved the shared counter to 8, but the raw slot keeps the number it was
  // given, so a reader can tell that its content did not change.
  EXPECT_EQ(state.raw.get().seq, 7u);
}

// The pool hands out the smallest idle buffer that holds the size (new ones otherwise), keeps at most its number idle,
// and gets a stored picture's buffer back when the picture's last reader lets go: the main slot's (and the uncut
// buffer at once when only a crop is stored) and the raw slot's.
TEST_F(CaptureStateTest, PooledPicturesGiveTheirBuffersBack) {
  auto pool = std::make_shared<BufferPool>(2);
  std::vector<std::uint8_t> big(400, 1), small(100, 2), extra(50, 3);
  const auto* big_data = big.data();
  const auto* small_data = small.data();
  pool->give(std::move(big));
  pool->give(std::move(small));
  pool->give(std::move(extra));  // over the limit: dropped
  pool->give({});                // empty: dropped
  EXPECT_EQ(pool->idle(), 2u);
  // The 100 byte buffer is chosen over the 400 byte one and shortened to 80. Its old bytes are
  // still there, so whoever takes a buffer must overwrite all of it.
  auto a = pool->take(80);
  EXPECT_EQ(a.data(), small_data);
  EXPECT_EQ(a.size(), 80u);
  EXPECT_EQ(a[0], 2);
  auto b = pool->take(120);
  EXPECT_EQ(b.data(), big_data);
  auto c = pool->take(10);  // none idle: a new one of zeros
  EXPECT_EQ(c, std::vector<std::uint8_t>(10, 0));
  EXPECT_EQ(pool->idle(), 0u);

  std::vector<std::uint8_t> pixels(4 * 4 * 4, 9);
  const auto* pixels_data = pixels.data();
  store_frame(state, 4, 4, std::move(pixels), pool);
  FramePtr reader = latest_frame(state);
  // Replacing the first picture does not free its buffer while `reader` shares it; letting go of
  // that last pointer is what sends the buffer back to the pool.
  store_frame(state, 4, 4, std::vector<std::uint8_t>(64, 8), pool);
  EXPECT_EQ(pool->idle(), 0u);  // the reader still holds the first picture
  reader.reset();
  ASSERT_EQ(pool->idle(), 1u);
  EXPECT_EQ(pool->take(64).data(), pixels_data);

  state.crop.set(CropRect{0, 0, 0.5, 0.5});
  // The crop stores a new 2 x 2 picture of 16 bytes. The 64 byte input goes back at once, and so
  // does the replaced picture, since nobody else holds it, which fills the pool to its limit of 2.
  store_frame(state, 4, 4, std::vector<std::uint8_t>(64, 7), pool);
  EXPECT_EQ(pool->idle(), 2u);  // the uncut buffer and the replaced picture's
  EXPECT_EQ(latest_frame(state)->pixels, std::vector<std::uint8_t>(16, 7));
  state.latest.take();
  EXPECT_EQ(pool->idle(), 2u);  // the cut one is dropped: the pool is full

  auto raw_pool = std::make_shared<BufferPool>();
  store_raw_frame(state, RawFrame{std::vector<std::uint8_t>(32, 5), 4, 4, false, false}, raw_pool);
  store_raw_frame(state, RawFrame{std::vector<std::uint8_t>(32, 6), 4, 4, false, false}, raw_pool);
  EXPECT_EQ(raw_pool->idle(), 1u);
  EXPECT_EQ(raw_pool->take(32), std::vector<std::uint8_t>(32, 5));
  EXPECT_EQ(state.raw.get().value->bytes, std::vector<std::uint8_t>(32, 6));
}

TEST_F(CaptureStateTest, FullPictureWantedWindow) {
  EXPECT_FALSE(full_picture_wanted(state, 5000)) << "never asked";
  note_full_picture_demand(state, 10'000);
  EXPECT_TRUE(full_picture_wanted(state, 10'000));
  EXPECT_TRUE(full_picture_wanted(state, 11'999));
  // The window is 2,000 ms with the end left out: 11,999 is 1,999 ms after the demand and still
  // counts, 12,000 does not.
  EXPECT_FALSE(full_picture_wanted(state, 12'000));
  // The time here is before the demand. A plain unsigned 9,000 - 10,000 would wrap to a huge age
  // and wrongly end the demand.
  EXPECT_TRUE(full_picture_wanted(state, 9'000)) << "a demand in the future counts as 0 ms old";
  // A connected client keeps the picture wanted however old the last demand is.
  state.full_picture_clients = 1;
  EXPECT_TRUE(full_picture_wanted(state, 1'000'000));
  state.full_picture_clients = 0;
  note_full_picture_demand(state, 0);
  EXPECT_EQ(state.full_picture_demand_ms.load(), 1u) << "0 stays reserved for never";
}

TEST(ProcessClock, StartsNearZeroAndRises) {
  const auto a = process_ms();
  const auto b = process_ms();
  EXPECT_LE(a, b);
  // The clock counts from near the start of the process, so this holds only if the test is reached
  // within a minute.
  EXPECT_LT(a, 60'000u);
}

TEST(StreamOpts, FromSettings) {
  config::Config c;
  c.stream_read_fps = 12;
  c.stream_fps = 60;
  c.stream_decoder = "hardware";
  c.stream_codec = "h265";
  c.stream_stats = true;
  c.stream_fast_recovery = true;
  StreamOpts o = stream_opts_from_config(c);
  EXPECT_EQ(o.read_fps, 12u);
  EXPECT_EQ(o.fps, 60u);
  EXPECT_TRUE(o.hardware_decoder);
  EXPECT_TRUE(o.h265);
  EXPECT_TRUE(o.stats);
  EXPECT_FALSE(o.threaded);
  EXPECT_TRUE(o.fast_recovery);
  // The decoder name is matched by case, so "Hardware" does not switch on the hardware decoder. An
  // fps of 0 is replaced by 30.
  c.stream_decoder = "Hardware";
  c.stream_codec = "h264";
  c.stream_fps = 0;
  o = stream_opts_from_config(c);
  EXPECT_FALSE(o.hardware_decoder);
  EXPECT_FALSE(o.h265);
  EXPECT_EQ(o.fps, 30u);
  EXPECT_EQ(o.bitrate_kbps, config::stream_bitrate_or_default(c));
}

}  // namespace
}  // namespace capture
