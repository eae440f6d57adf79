// Blue-green-red-unused rows to RGBA rows, top-down from either row order.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "capture/frame_handler.h"

namespace {

// The destination's bytes.
std::vector<std::uint8_t> bytes_of(const std::vector<std::uint32_t>& words) {
  std::vector<std::uint8_t> out(words.size() * 4);
  std::memcpy(out.data(), words.data(), out.size());
  return out;
}

TEST(BgrxRows, ABottomUpPictureComesOutTopDown) {
  // Two rows of two pixels with a pitch of 12 bytes (4 bytes of padding), stored bottom row first.
  const std::vector<std::uint8_t> stored = {
      1,  2,  3,  0, 4,  5,  6,  0, 99, 99, 99, 99,  // the picture's bottom row
      10, 20, 30, 0, 40, 50, 60, 7, 99, 99, 99, 99,  // its top row
  };
  std::vector<std::uint32_t> out(4);
  ASSERT_TRUE(capture::bgrx_to_rgba_rows(2, 2, stored.data() + 12, -12, out));
  EXPECT_EQ(bytes_of(out), (std::vector<std::uint8_t>{30, 20, 10, 255, 60, 50, 40, 255, 3, 2, 1, 255, 6, 5, 4, 255}));

  ASSERT_TRUE(capture::bgrx_to_rgba_rows(2, 2, stored.data(), 12, out));
  EXPECT_EQ(bytes_of(out), (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255, 30, 20, 10, 255, 60, 50, 40, 255}));
}

TEST(BgrxRows, ADestinationTooSmallIsLeftAlone) {
  const std::vector<std::uint8_t> px(2 * 2 * 4, 9);
  std::vector<std::uint32_t> out(3, 0);
  EXPECT_FALSE(capture::bgrx_to_rgba_rows(2, 2, px.data(), 8, out));
  EXPECT_EQ(out, std::vector<std::uint32_t>(3, 0));
  EXPECT_TRUE(capture::bgrx_to_rgba_rows(0, 2, px.data(), 8, {}));
}

}  // namespace
