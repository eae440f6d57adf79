// The format ranking, the colour of a YUY2 picture, the copy of a picture out of a delivered buffer, and the opening
// with its format choice.
#include <gtest/gtest.h>

#include "device/formats.h"
#include "fake_device.h"

namespace {

using namespace device_test;
using device::rank_formats;

// Used only by the rank table, as the deep format that has to come after an 8-bit one of the same
// size and rate.
const std::uint32_t kP010 = fourcc('P', '0', '1', '0');

// The size outweighs the rate, and the rate outweighs compression. 59.94 against 60 counts as the
// same rate, so the uncompressed format wins there, while 30 against 60 loses even to MJPG.
TEST(DeviceFormats, RankTable) {
  struct Case {
    const char* what;
    std::vector<NativeFormat> formats;
    bool four_k;
    // Indexes into formats, best first. A list shorter than formats means that a later format
    // shared its key with an earlier one and was dropped: {0, 2} leaves out the NV12 at index 1.
    std::vector<std::size_t> want;
  } cases[] = {
      {"YUY2 and NV12 share a key, MJPG after",
       {{kYuyv, 1920, 1080, 60}, {kNv12, 1920, 1080, 60}, {kMjpg, 1920, 1080, 60}}, false, {0, 2}},
      {"4K below 720p and 1080p with four_k off",
       {{kYuyv, 3840, 2160, 30}, {kYuyv, 1280, 720, 30}, {kYuyv, 1920, 1080, 30}}, false, {2, 1, 0}},
      {"4K first with four_k on", {{kYuyv, 3840, 2160, 30}, {kYuyv, 1280, 720, 30}, {kYuyv, 1920, 1080, 30}}, true,
       {0, 2, 1}},
      {"59.94 uncompressed beats 60 MJPG", {{kMjpg, 1920, 1080, 60}, {kYuyv, 1920, 1080, 59.94}}, false, {1, 0}},
      {"the rate wins over compression", {{kMjpg, 1920, 1080, 60}, {kYuyv, 1920, 1080, 30}}, false, {0, 1}},
      {"a rate above 60 counts as 60", {{kYuyv, 1920, 1080, 120}, {kYuyv, 1920, 1080, 60}}, false, {0}},
      {"8-bit before deep", {{kP010, 1920, 1080, 60}, {kYuyv, 1920, 1080, 60}}, false, {1, 0}},
      {"no formats", {}, false, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rank_formats(c.formats, c.four_k), c.want) << c.what;
}

// A stated matrix wins over the height: Bt601 stays BT.601 at 1080 lines and Bt709 holds at 480.
// Without one the height decides, so 720 gives BT.709 and 576 gives BT.601. An unstated range
// counts as limited.
TEST(DeviceFormats, YuvColour) {
  struct Case {
    Matrix matrix;
    Range range;
    std::uint32_t height;
    bool bt709, full;
  } cases[] = {
      {Matrix::Unstated, Range::Unstated, 720, true, false},  {Matrix::Unstated, Range::Unstated, 576, false, false},
      {Matrix::Bt601, Range::Unstated, 1080, false, false},   {Matrix::Bt709, Range::Limited, 480, true, false},
      {Matrix::Unstated, Range::Full, 1080, true, true},
  };
  for (const auto& c : cases) {
    CurrentFormat f{kYuyv, 1920, c.height, c.matrix, c.range};
    const auto got = device::yuv_color(f, c.height);
    EXPECT_EQ(got.bt709, c.bt709) << c.height;
    EXPECT_EQ(got.full_range, c.full) << c.height;
  }
}

// Whatever the layout, the result is packed rows with the top one first, here 2 × 2 pixels × 2
// bytes = 8 bytes. The named frames are passed without std::move because the loop further down
// needs wide and flipped whole.
TEST(DeviceFormats, CopyFrame) {
  // 2x2 pixels of 2 bytes: rows "ab" "cd" placed in a 6-byte pitch after 2 bytes of header
  Frame wide{{0, 0, 'a', 'a', 'b', 'b', 9, 9, 'c', 'c', 'd', 'd', 9, 9}, Frame::Layout{2, 6}};
  // Layout holds the offset of the top row and the step to the next one, so the rows start at
  // bytes 2 and 2 + 6 = 8. The 9s are padding and must not show up in the result.
  auto r = device::copy_frame(wide, 2, 2, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string(r->begin(), r->end()), "aabbccdd");
  // bottom-up: the first row is the last in memory
  Frame flipped{{'c', 'c', 'd', 'd', 'a', 'a', 'b', 'b'}, Frame::Layout{4, -4}};
  // The top row starts at byte 4 and the next at 4 - 4 = 0, so a negative step has to be handled
  // as a signed value.
  r = device::copy_frame(flipped, 2, 2, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string(r->begin(), r->end()), "aabbccdd");
  // rows that don't fit
  Frame narrow{std::vector<std::uint8_t>(8), Frame::Layout{0, 3}};
  // A row needs 4 bytes and the step is only 3, so the rows would overlap. The frame is refused
  // although its 8 bytes would be enough for the picture.
  r = device::copy_frame(narrow, 2, 2, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "the frame is not 2×2");
  Frame past_end{std::vector<std::uint8_t>(8), Frame::Layout{1, 4}};
  // The second row starts at 1 + 4 = 5 and would end at byte 9 of an 8-byte buffer.
  EXPECT_FALSE(device::copy_frame(past_end, 2, 2, 2));
  // plain buffers
  Frame plain{std::vector<std::uint8_t>(8, 7), std::nullopt};
  r = device::copy_frame(plain, 2, 2, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 8u);
  // a frame given up: packed rows are taken over, other layouts copied as above, a longer buffer cut to the picture
  for (Frame f : {wide, flipped, Frame{{'a', 'a', 'b', 'b', 'c', 'c', 'd', 'd', 9}, Frame::Layout{0, 4}}}) {
    // f is the loop's own copy, so giving it up leaves wide and flipped as they were. The third
    // frame has 9 bytes, and the last one must be cut off.
    r = device::copy_frame(std::move(f), 2, 2, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r->begin(), r->end()), "aabbccdd");
  }
  // Seven bytes are one short of the picture. Both ways of passing a frame are checked, first a
  // temporary and then a named one, since a buffer that is taken over needs the length check as
  // much as a copied one.
  EXPECT_FALSE(device::copy_frame(Frame{std::vector<std::uint8_t>(7), std::nullopt}, 2, 2, 2));
  Frame short_plain{std::vector<std::uint8_t>(7, 7), std::nullopt};
  r = device::copy_frame(short_plain, 2, 2, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "short frame");
}

TEST(DeviceOpen, FormsOfTheDeliveredPicture) {
  FakeSystem sys;
  auto nv12 = std::make_shared<Script>();
  nv12->current = {kNv12, 1280, 720};
  auto odd = std::make_shared<Script>();
  odd->formats = {{kYuyv, 721, 480, 30}};
  auto big = std::make_shared<Script>();
  big->formats = {{kYuyv, 1920, 1080, 60}, {kYuyv, 3840, 2160, 30}, {kMjpg, 3840, 2160, 30}};
  sys.devices = {{"NV12 card", nv12}, {"Odd card", odd}, {"Big card", big}};

  // This script lists no native formats, so only the current one can be opened. It is NV12, which
  // is delivered converted to 32-bit RGB at the same size.
  auto r = device::open_reader(sys, "NV12 card", device::FormatChoice::current(), false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->format.kind, device::PixelFormat::Kind::Rgb32);
  EXPECT_EQ(r->width, 1280u);
  EXPECT_EQ(r->height, 720u);

  // YUY2 keeps the colour of two pixels together, so a width of 721 doesn't fit it. The picture is
  // converted to RGB instead and keeps its full width.
  r = device::open_reader(sys, "Odd card", device::FormatChoice::best(0), false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->format.kind, device::PixelFormat::Kind::Rgb32);
  EXPECT_EQ(r->width, 721u);

  // With four_k off the 1080p format ranks first, yet largest still reports the 4K size. No matrix
  // is stated, so the 1080 lines give BT.709.
  r = device::open_reader(sys, "Big card", device::FormatChoice::best(0), false);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->format, (device::PixelFormat{device::PixelFormat::Kind::Yuy2, {true, false}}));
  EXPECT_EQ(r->width, 1920u);
  EXPECT_EQ(r->largest, (std::pair<std::uint32_t, std::uint32_t>{3840, 2160}));  // the last of the largest
  EXPECT_EQ(device::debug_text(r->format), "Yuy2(YuvColor { bt709: true, full_range: false })");

  // The three formats have ranks 0 to 2, so 3 is the first rank past the end.
  r = device::open_reader(sys, "Big card", device::FormatChoice::best(3), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no more formats to try");

  // The name has to match in full; the start of "Big card" is not enough.
  r = device::open_reader(sys, "Big", device::FormatChoice::best(0), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "capture device \"Big\" not found (unplugged?)");

  // The system holds the same Script object, so a change made here applies to the next open.
  nv12->open_error = "Permission denied (EACCES)";
  r = device::open_reader(sys, "NV12 card", device::FormatChoice::current(), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "could not open the device (in use by another app?): Permission denied (EACCES)");
}

TEST(DeviceOpen, ErrorNamesTheSystemCode) {
  EXPECT_EQ(capture_device::errno_text(EBUSY), "Device or resource busy (EBUSY)");
}

}  // namespace
