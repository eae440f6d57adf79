#include "base/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(Base64, EncodesWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base::base64_encode(bytes), text);
    const auto back = base::base64_decode(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
  }
}

// Every 12-bit half of a group (the encoder looks each one up whole) against the alphabet taken six bits at a time.
TEST(Base64, EncodesEveryHalfGroupAsItsBitsSay) {
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes, want;
  for (std::uint32_t v = 0; v < 4096; ++v) {
    const std::uint32_t group = (v << 12) | (4095 - v);  // both halves, each value in each
    bytes += static_cast<char>(group >> 16);
    bytes += static_cast<char>(group >> 8);
    bytes += static_cast<char>(group);
    for (int shift = 18; shift >= 0; shift -= 6) want += alphabet[(group >> shift) & 63];
  }
  EXPECT_EQ(base::base64_encode(bytes), want);
  const auto back = base::base64_decode(want);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
}

TEST(Base64, DecodesOnlyStrictStandardBase64) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  };
  const Case cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYmFy", true, "foobar"},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"Zg", false, ""},        // not a whole group
      {"Zg=", false, ""},
      {"Zh==", false, ""},      // stray bits under the padding
      {"Zm9=", false, ""},
      {"Z===", false, ""},
      {"Zg==Zg==", false, ""},  // padding only at the very end
      {"Zm9v\n", false, ""},
      {"Zm-v", false, ""},      // URL alphabet is not the standard one
  };
  for (const auto& c : cases) {
    const auto r = base::base64_decode(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    if (r && c.ok) {
      EXPECT_EQ(std::string(r->begin(), r->end()), c.bytes) << c.text;
    }
  }
}

}  // namespace
