#include "console_stream/stats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/test_clock.h"

namespace {

using namespace std::chrono_literals;

TEST(StreamStats, FirstWindowHasNoRatesThenRatesFollowTheWindowLength) {
  test_support::TestClock c;
  auto s = stream::reset_stats(c.clock());
  s->received = 10;
  s->bytes = 5000;
  auto first = stream::take_stats(*s);
  EXPECT_EQ(first.received_fps, 0);
  EXPECT_EQ(first.kbps, 0);

  // Two seconds: 60 more units of 250000 bytes, 50 pictures of 4 ms each, 20 delivered.
  c.advance(2s);
  s->received += 60;
  s->bytes += 250000;
  for (int i = 0; i < 50; ++i) stream::count_frame(*s, 4000, 1920, 1080);
  s->delivered += 20;
  s->lost = 3;
  s->bad = 1;
  stream::set_decoder_info(*s, "H.264", "OpenH264");
  auto w = stream::take_stats(*s);
  EXPECT_DOUBLE_EQ(w.received_fps, 30);
  EXPECT_DOUBLE_EQ(w.decoded_fps, 25);
  EXPECT_DOUBLE_EQ(w.delivered_fps, 10);
  EXPECT_DOUBLE_EQ(w.decode_ms, 4.0);
  EXPECT_DOUBLE_EQ(w.kbps, 1000);
  EXPECT_EQ(w.lost, 3u);
  EXPECT_EQ(w.bad, 1u);
  EXPECT_EQ(w.width, 1920u);
  EXPECT_EQ(w.height, 1080u);
  EXPECT_EQ(stream::format_stats(w),
            "30/25/10 fps \xC2\xB7 decode 4.0 ms \xC2\xB7 lost 3 \xC2\xB7 bad 1 \xC2\xB7 1000 kbps \xC2\xB7 "
            "1920\xC3\x97" "1080 H.264 OpenH264");

  // A window without time gives no rates; one without pictures no decode time. Totals stay totals.
  auto empty = stream::take_stats(*s);
  EXPECT_EQ(empty.received_fps, 0);
  EXPECT_EQ(empty.decode_ms, 0);
  EXPECT_EQ(empty.lost, 3u);
}

TEST(StreamStats, FormatLeavesOutWhatIsNotKnown) {
  stream::StreamStatsSnapshot s;
  s.received_fps = 59.6;
  s.decoded_fps = 0.4;
  s.decode_ms = 12.34;
  s.kbps = 8000.5;
  EXPECT_EQ(stream::format_stats(s),
            "60/0/0 fps \xC2\xB7 decode 12.3 ms \xC2\xB7 lost 0 \xC2\xB7 bad 0 \xC2\xB7 8000 kbps");
  s.width = 1280;  // no height: no size
  s.decoder = "OpenH264";
  EXPECT_EQ(stream::format_stats(s),
            "60/0/0 fps \xC2\xB7 decode 12.3 ms \xC2\xB7 lost 0 \xC2\xB7 bad 0 \xC2\xB7 8000 kbps OpenH264");
}

TEST(StreamStats, CountsFromSeveralThreadsAddUp) {
  auto s = stream::reset_stats();
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        stream::count_frame(*s, 2, 640, 360);
        stream::take_stats(*s);
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(s->decoded.load(), 4000u);
  EXPECT_EQ(s->decode_us.load(), 8000u);
}

}  // namespace

namespace {

// The edge list of the statistics: one second of 30 pictures of 2 ms and 1,000,000 bytes, and the line's tail when
// the size or the decoder is not known.
TEST(StreamStats, OneSecondWindowAndTheLinesTail) {
  test_support::TestClock c;
  auto s = stream::reset_stats(c.clock());
  stream::take_stats(*s);
  c.advance(1s);
  for (int i = 0; i < 30; ++i) stream::count_frame(*s, 2000, 0, 0);
  s->bytes += 1'000'000;
  const auto w = stream::take_stats(*s);
  EXPECT_DOUBLE_EQ(w.decoded_fps, 30);
  EXPECT_DOUBLE_EQ(w.decode_ms, 2.0);
  EXPECT_DOUBLE_EQ(w.kbps, 8000);

  struct Case {
    std::uint32_t w, h;
    const char* codec;
    const char* tail;
  };
  for (const Case& k : {Case{0, 1080, "H.264", " kbps H.264"}, Case{1920, 1080, "", " kbps \xC2\xB7 1920\xC3\x97" "1080"},
                        Case{0, 0, "", " kbps"}}) {
    stream::StreamStatsSnapshot snap = w;
    snap.width = k.w;
    snap.height = k.h;
    snap.codec = k.codec;
    const std::string line = stream::format_stats(snap);
    EXPECT_TRUE(line.starts_with("0/30/0 fps \xC2\xB7 decode 2.0 ms \xC2\xB7 lost 0 \xC2\xB7 bad 0 \xC2\xB7 8000 kbps"))
        << line;
    EXPECT_TRUE(line.ends_with(k.tail)) << line;
  }
}

}  // namespace
