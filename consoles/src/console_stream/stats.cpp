/*
 * Counters grow for the whole life of a stream's record, and a reading turns their growth since
 * the previous reading into rates. count_frame adds with relaxed atomics and takes no lock, while
 * take_stats holds the window lock as it compares the counters with the values kept at the last
 * call and keeps the new ones. Its snapshot is a plain copy, so format_stats can write the line
 * without a lock.
 */
#include "console_stream/stats.h"

#include <cstdio>

namespace stream {

StatsPtr reset_stats(base::Clock clock) { return std::make_shared<StreamStats>(std::move(clock)); }

void count_frame(StreamStats& stats, std::uint64_t micros, std::uint32_t width, std::uint32_t height) {
  stats.decoded.fetch_add(1, std::memory_order_relaxed);
  stats.decode_us.fetch_add(micros, std::memory_order_relaxed);
  // One atomic word holds both sizes, so a reader can't pair the width of one picture with the
  // height of another. The width is widened first because a 32-bit value can't be shifted by 32.
  stats.picture_size.store((std::uint64_t{width} << 32) | height, std::memory_order_relaxed);
}

void set_decoder_info(StreamStats& stats, std::string codec, std::string decoder) {
  base::MutexLock lock(stats.text_lock);
  stats.codec = std::move(codec);
  stats.decoder = std::move(decoder);
}

StreamStatsSnapshot take_stats(StreamStats& stats) {
  const auto now = stats.clock.now();
  const std::uint64_t values[5] = {stats.received.load(), stats.bytes.load(), stats.decoded.load(),
                                   stats.decode_us.load(), stats.delivered.load()};
  StreamStatsSnapshot s;
  base::MutexLock lock(stats.window_lock);
  if (stats.window_start) {
    const double secs = std::chrono::duration<double>(now - *stats.window_start).count();
    std::uint64_t grew[5];
    // A counter below its start value gives 0, as the unsigned difference would wrap to a huge
    // rate.
    for (int i = 0; i < 5; ++i) grew[i] = values[i] >= stats.at_start[i] ? values[i] - stats.at_start[i] : 0;
    if (secs > 0) {
      s.received_fps = static_cast<double>(grew[0]) / secs;
      s.decoded_fps = static_cast<double>(grew[2]) / secs;
      s.delivered_fps = static_cast<double>(grew[4]) / secs;
      s.kbps = static_cast<double>(grew[1]) * 8.0 / secs / 1000.0;
    }
    // For example 50,000 us over 10 pictures is 5.0 ms.
    if (grew[2] > 0) s.decode_ms = static_cast<double>(grew[3]) / static_cast<double>(grew[2]) / 1000.0;
  }
  stats.window_start = now;
  for (int i = 0; i < 5; ++i) stats.at_start[i] = values[i];
  {
    // text_lock is taken inside window_lock; code that needs both must keep this order.
    base::MutexLock texts(stats.text_lock);
    s.codec = stats.codec;
    s.decoder = stats.decoder;
  }
  s.lost = stats.lost.load();
  s.bad = stats.bad.load();
  const std::uint64_t size = stats.picture_size.load();
  s.width = static_cast<std::uint32_t>(size >> 32);
  s.height = static_cast<std::uint32_t>(size & 0xffffffffu);
  return s;
}

std::string format_stats(const StreamStatsSnapshot& s) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "%.0f/%.0f/%.0f fps \xC2\xB7 decode %.1f ms \xC2\xB7 lost %llu \xC2\xB7 bad %llu \xC2\xB7 %.0f kbps",
                s.received_fps, s.decoded_fps, s.delivered_fps, s.decode_ms, static_cast<unsigned long long>(s.lost),
                static_cast<unsigned long long>(s.bad), s.kbps);
  std::string out = buf;
  if (s.width != 0 && s.height != 0) {
    out += " \xC2\xB7 " + std::to_string(s.width) + "\xC3\x97" + std::to_string(s.height);
  }
  if (!s.codec.empty()) out += " " + s.codec;
  if (!s.decoder.empty()) out += " " + s.decoder;
  return out;
}

}  // namespace stream
