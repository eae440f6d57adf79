/*
 * Checks the 16-bit and 32-bit byte order helpers against a table of values and their expected
 * bytes.
 */
#include "rovend/byteorder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

// Network order both ways: the high byte first, each value read back as written, at an offset into a buffer.
TEST(ByteOrder, ReadsAndWritesBigEndian) {
  struct Case {
    uint32_t value;
    std::array<uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {0x00000000u, {0x00, 0x00, 0x00, 0x00}}, {0x00000001u, {0x00, 0x00, 0x00, 0x01}},
      {0x12345678u, {0x12, 0x34, 0x56, 0x78}}, {0x80000000u, {0x80, 0x00, 0x00, 0x00}},
      {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF}}, {0xA1B2C3D4u, {0xA1, 0xB2, 0xC3, 0xD4}},
  };
  for (const Case& c : cases) {
    // The 0xEE filler shows stray writes: the 32-bit write at offset 1 may touch bytes 1 to 4, so
    // bytes 0 and 5 must keep it.
    std::array<uint8_t, 7> buf{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    put_be32(buf.data() + 1, c.value);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(buf[5], 0xEE);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(buf[1 + i], c.bytes[i]) << std::hex << c.value;
    EXPECT_EQ(be32(c.bytes.data()), c.value);
    EXPECT_EQ(be16(c.bytes.data()), static_cast<uint16_t>(c.value >> 16));
    EXPECT_EQ(be16(c.bytes.data() + 2), static_cast<uint16_t>(c.value));
    // This write overlaps the previous one on purpose: 0x12345678 leaves 0x56 and 0x78 in bytes 4
    // and 5.
    put_be16(buf.data() + 4, static_cast<uint16_t>(c.value));
    EXPECT_EQ(buf[4], c.bytes[2]);
    EXPECT_EQ(buf[5], c.bytes[3]);
    EXPECT_EQ(buf[6], 0xEE);
  }
}

}  // namespace
