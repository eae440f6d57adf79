#include "rovend/base64.h"
#include "rovend/common.h"
#include "rovend/log.h"
#include "rovend/random.h"
#include "rovend/time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(Errors, FixedTexts) {
  struct Case {
    int code;
    const char *text;
  } cases[] = {
      {0, "Success"},          {1, "Unknown"},
      {2, "Failed to parse host address"},
      {3, "Thread error"},     {4, "Memory error"},
      {5, "Unknown"},          {6, "Network error"},
      {7, "Connection Refused"}, {8, "Host is down"},
      {9, "No route to host"}, {10, "Disconnected"},
      {11, "Invalid data"},    {12, "Buffer too small"},
      {13, "Mutex is locked"}, {14, "Canceled"},
      {15, "Timeout"},         {16, "Invalid Response"},
      {17, "Invalid MAC"},     {18, "Uninitialized"},
      {19, "FEC failed"},      {20, "Unknown"},
      {21, "Unknown"},         {22, "Unknown"},
      {1000, "Unknown"},       {-1, "Unknown"},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(rovend_error_string(static_cast<RovendErrorCode>(c.code)), c.text) << c.code;
}

TEST(Errors, CodecNames) {
  EXPECT_STREQ(rovend_codec_name(ROVEND_CODEC_H264), "H264");
  EXPECT_STREQ(rovend_codec_name(ROVEND_CODEC_H265), "H265");
  EXPECT_STREQ(rovend_codec_name(ROVEND_CODEC_H265_HDR), "H265/HDR");
  EXPECT_STREQ(rovend_codec_name(static_cast<RovendCodec>(3)), "unknown");
}

TEST(Frame, LibInitAndAlignedAlloc) {
  EXPECT_EQ(rovend_lib_init(), ROVEND_ERR_SUCCESS);
  void *p = rovend_aligned_alloc(64, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
  rovend_aligned_free(p);
}

TEST(Frame, RandomAndClock) {
  uint8_t a[64] = {}, b[64] = {};
  ASSERT_EQ(rovend_random_bytes_crypt(a, sizeof(a)), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_random_bytes_crypt(b, sizeof(b)), ROVEND_ERR_SUCCESS);
  EXPECT_NE(memcmp(a, b, sizeof(a)), 0);
  std::vector<uint8_t> big(5000);  // larger than one generator request
  EXPECT_EQ(rovend_random_bytes_crypt(big.data(), big.size()), ROVEND_ERR_SUCCESS);
  uint64_t t0 = rovend_time_now_monotonic_us();
  uint64_t t1 = rovend_time_now_monotonic_us();
  EXPECT_GT(t0, 0u);
  EXPECT_GE(t1, t0);
}

struct Collected {
  std::vector<std::pair<uint32_t, std::string>> lines;
};

void collect_cb(uint32_t level, const char *msg, void *user) {
  static_cast<Collected *>(user)->lines.emplace_back(level, msg);
}

TEST(Log, LevelChars) {
  EXPECT_EQ(rovend_log_level_char(1), 'E');
  EXPECT_EQ(rovend_log_level_char(2), 'W');
  EXPECT_EQ(rovend_log_level_char(4), 'I');
  EXPECT_EQ(rovend_log_level_char(8), 'V');
  EXPECT_EQ(rovend_log_level_char(16), 'D');
  EXPECT_EQ(rovend_log_level_char(3), '?');
  EXPECT_EQ(rovend_log_level_char(32), '?');
  EXPECT_EQ(rovend_log_level_char(0), '?');
}

TEST(Log, MaskFiltersBeforeDelivery) {
  Collected c;
  rovend_log_t log;
  rovend_log_init(&log, ROVEND_LOG_ERROR | ROVEND_LOG_INFO, collect_cb, &c);
  rovend_log(&log, ROVEND_LOG_WARNING, "dropped %d", 1);
  rovend_log(&log, ROVEND_LOG_INFO, "kept %d", 2);
  rovend_log_set_level(&log, ROVEND_LOG_WARNING);
  rovend_log(&log, ROVEND_LOG_INFO, "dropped now");
  rovend_log(&log, ROVEND_LOG_WARNING, "warn");
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[0].second, "kept 2");
  EXPECT_EQ(c.lines[1].first, ROVEND_LOG_WARNING);
}

TEST(Log, MessagesAroundTheStackBufferSize) {
  Collected c;
  rovend_log_t log;
  rovend_log_init(&log, ROVEND_LOG_ALL, collect_cb, &c);
  for (size_t n : {255u, 256u, 257u, 5000u}) {
    std::string s(n, 'x');
    s[n - 1] = 'y';
    rovend_log(&log, ROVEND_LOG_INFO, "%s", s.c_str());
    ASSERT_FALSE(c.lines.empty());
    EXPECT_EQ(c.lines.back().second, s) << n;
  }
}

// The default sink colours its level marks on a terminal only: captured standard output (a pipe) gets bare lines.
TEST(Log, DefaultSinkPlainWhenNotATerminal) {
  testing::internal::CaptureStdout();
  rovend_log(nullptr, ROVEND_LOG_ERROR, "boom %d", 7);
  rovend_log(nullptr, ROVEND_LOG_INFO, "plain");
  rovend_log(nullptr, ROVEND_LOG_WARNING, "w");
  rovend_log(nullptr, ROVEND_LOG_DEBUG, "d");
  rovend_log(nullptr, ROVEND_LOG_VERBOSE, "v");
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "[E] boom 7\n[I] plain\n[W] w\n[D] d\n[V] v\n");
}

TEST(Log, Hexdump17Bytes) {
  Collected c;
  rovend_log_t log;
  rovend_log_init(&log, ROVEND_LOG_ALL, collect_cb, &c);
  uint8_t data[17];
  for (int i = 0; i < 17; i++) data[i] = static_cast<uint8_t>(0x30 + i);
  data[1] = ' ';
  data[2] = 0x7f;
  rovend_log_hexdump(&log, ROVEND_LOG_DEBUG, data, sizeof(data));
  ASSERT_EQ(c.lines.size(), 3u);
  EXPECT_EQ(c.lines[0].second, "offset 0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f  0123456789abcdef");
  EXPECT_EQ(c.lines[1].second,
            "     0 30 20 7f 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f 0..3456789:;<=>?");
  EXPECT_EQ(c.lines[2].second, "    10 40 " + std::string(45, ' ') + "@" + std::string(15, ' '));
  EXPECT_EQ(c.lines[1].second.size(), c.lines[2].second.size());

  c.lines.clear();
  rovend_log_hexdump(&log, ROVEND_LOG_DEBUG, data, 0);
  EXPECT_EQ(c.lines.size(), 1u);
  c.lines.clear();
  rovend_log_set_level(&log, ROVEND_LOG_ERROR);
  rovend_log_hexdump(&log, ROVEND_LOG_DEBUG, data, sizeof(data));
  EXPECT_TRUE(c.lines.empty());
}

TEST(Log, HexdumpRaw) {
  Collected c;
  rovend_log_t log;
  rovend_log_init(&log, ROVEND_LOG_ALL, collect_cb, &c);
  const uint8_t data[] = {0x00, 0xab, 0x10, 0xff};
  rovend_log_hexdump_raw(&log, ROVEND_LOG_INFO, data, sizeof(data));
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0].second, "00ab10ff");
}

TEST(Log, SnifferCollectsMaskedLevelsAndForwardsAll) {
  Collected fwd;
  rovend_log_t forward;
  rovend_log_init(&forward, ROVEND_LOG_ALL, collect_cb, &fwd);
  rovend_log_sniffer_t sniffer;
  rovend_log_sniffer_init(&sniffer, ROVEND_LOG_ERROR, &forward);
  EXPECT_STREQ(rovend_log_sniffer_get_buffer(&sniffer), "");
  rovend_log_t *log = rovend_log_sniffer_get_log(&sniffer);
  rovend_log(log, ROVEND_LOG_ERROR, "first %s", "bad");
  rovend_log(log, ROVEND_LOG_INFO, "just info");
  rovend_log(log, ROVEND_LOG_ERROR, "second");
  rovend_log(log, ROVEND_LOG_ERROR, "%s", "");  // empty texts are not collected
  EXPECT_STREQ(rovend_log_sniffer_get_buffer(&sniffer), "[E] first bad\n[E] second");
  EXPECT_EQ(sniffer.length, strlen("[E] first bad\n[E] second"));
  ASSERT_EQ(fwd.lines.size(), 4u);
  EXPECT_EQ(fwd.lines[1].second, "just info");
  rovend_log_sniffer_fini(&sniffer);
}

std::string b64(const std::string &in) {
  char out[128];
  EXPECT_EQ(rovend_base64_encode(reinterpret_cast<const uint8_t *>(in.data()), in.size(), out, sizeof(out)),
            ROVEND_ERR_SUCCESS);
  return out;
}

std::pair<RovendErrorCode, std::string> unb64(const std::string &in, size_t cap = 128) {
  uint8_t out[128];
  size_t size = cap;
  RovendErrorCode err = rovend_base64_decode(in.data(), in.size(), out, &size);
  if (err != ROVEND_ERR_SUCCESS) return {err, ""};
  return {err, std::string(reinterpret_cast<char *>(out), size)};
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> v[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                   {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                   {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"}};
  for (const auto &[plain, coded] : v) {
    EXPECT_EQ(b64(plain), coded);
    EXPECT_EQ(unb64(coded), std::make_pair(ROVEND_ERR_SUCCESS, plain)) << coded;
  }
}

TEST(Base64, EncodeCapacity) {
  const uint8_t ff = 0xff;
  char out[5];
  EXPECT_EQ(rovend_base64_encode(&ff, 1, out, 5), ROVEND_ERR_SUCCESS);
  EXPECT_STREQ(out, "/w==");
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(rovend_base64_encode(&ff, 1, small, 4), ROVEND_ERR_BUF_TOO_SMALL);
  char one[1];
  EXPECT_EQ(rovend_base64_encode(nullptr, 0, one, 1), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(rovend_base64_encode(nullptr, 0, one, 0), ROVEND_ERR_BUF_TOO_SMALL);
}

TEST(Base64, DecodeEdgeCases) {
  EXPECT_EQ(unb64("YWJj", 2).first, ROVEND_ERR_BUF_TOO_SMALL);
  EXPECT_EQ(unb64("YWJj", 3), std::make_pair(ROVEND_ERR_SUCCESS, std::string("abc")));
  EXPECT_EQ(unb64("YW\x80Jj").first, ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(unb64("YW\xffJj").first, ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(unb64("YW Jj").first, ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(unb64("YW\r\nJj").first, ROVEND_ERR_INVALID_DATA);  // only a line feed is skipped
  EXPECT_EQ(unb64("YW\nJj"), std::make_pair(ROVEND_ERR_SUCCESS, std::string("abc")));
  EXPECT_EQ(unb64("Zg==garbage!!"), std::make_pair(ROVEND_ERR_SUCCESS, std::string("f")));
  EXPECT_EQ(unb64("Zm9vY"), std::make_pair(ROVEND_ERR_SUCCESS, std::string("foo")));  // lone digit ignored
  EXPECT_EQ(unb64("Zm9vYg", 3).first, ROVEND_ERR_BUF_TOO_SMALL);
  // The given length bounds the read.
  uint8_t out[8];
  size_t size = sizeof(out);
  EXPECT_EQ(rovend_base64_decode("Zm9vYmFy", 4, out, &size), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(size, 3u);
}

TEST(Base64, RoundTripAllByteValues) {
  std::vector<uint8_t> in(256);
  for (int i = 0; i < 256; i++) in[i] = static_cast<uint8_t>(i);
  for (size_t n = 0; n <= in.size(); n += 37) {
    std::vector<char> text(4 * ((n + 2) / 3) + 1);
    ASSERT_EQ(rovend_base64_encode(in.data(), n, text.data(), text.size()), ROVEND_ERR_SUCCESS);
    std::vector<uint8_t> back(n + 3);
    size_t size = back.size();
    ASSERT_EQ(rovend_base64_decode(text.data(), strlen(text.data()), back.data(), &size), ROVEND_ERR_SUCCESS);
    ASSERT_EQ(size, n);
    EXPECT_EQ(memcmp(back.data(), in.data(), n), 0);
  }
}

}  // namespace
