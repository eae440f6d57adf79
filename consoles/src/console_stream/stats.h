// The statistics of one console stream: what the receiving and decoding code counts (units received, bytes,
// pictures decoded with their decode time, pictures delivered to the capture slots, losses, failed units), taken one
// window at a time and written as the one status line the interface shows.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/thread_annotations.h"

// In namespace stream: a console stream's decoder, sink and statistics, as the stream settings (`core/src/stream`) name it.
namespace stream {

// Shared by the threads of one stream: the client's video thread counts received units and decoded pictures, the
// frame sink (video or conversion thread) counts delivered pictures, the source thread adds losses and takes the
// windows. The counters are atomic; the window and the texts have their own locks.
struct StreamStats {
  explicit StreamStats(base::Clock clock = {}) : clock(std::move(clock)) {}

  const base::Clock clock;  // set at creation; the windows are measured on its steady time

  base::Mutex window_lock;  // guards window_start and at_start
  std::optional<std::chrono::steady_clock::time_point> window_start QV_GUARDED_BY(window_lock);
  // received, bytes, decoded, decode_us, delivered at the window's start
  std::uint64_t at_start[5] QV_GUARDED_BY(window_lock) = {};

  std::atomic<std::uint64_t> received{0};   // units handed to the decoder
  std::atomic<std::uint64_t> bytes{0};      // their bytes
  std::atomic<std::uint64_t> decoded{0};    // pictures the decoder gave (copied out or not)
  std::atomic<std::uint64_t> decode_us{0};  // decode time of those calls, microseconds
  std::atomic<std::uint64_t> delivered{0};  // pictures stored into the capture slots
  std::atomic<std::uint64_t> lost{0};       // lost frames since the stream began
  std::atomic<std::uint64_t> bad{0};        // failed decode calls
  std::atomic<std::uint64_t> picture_size{0};  // last decoded picture: width << 32 | height

  base::Mutex text_lock;  // guards codec and decoder
  std::string codec QV_GUARDED_BY(text_lock);     // "H.264" or "H.265"
  std::string decoder QV_GUARDED_BY(text_lock);   // the decoder's name
};
using StatsPtr = std::shared_ptr<StreamStats>;

// One window of statistics.
struct StreamStatsSnapshot {
  std::string codec;
  std::string decoder;
  double received_fps = 0;
  double decoded_fps = 0;
  double delivered_fps = 0;
  double decode_ms = 0;  // mean decode time of the window's pictures
  std::uint64_t lost = 0;  // totals, not per window
  std::uint64_t bad = 0;
  double kbps = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A fresh record: every counter 0, no window yet, empty texts.
StatsPtr reset_stats(base::Clock clock = {});

// One decoded picture: its decode time and size.
void count_frame(StreamStats& stats, std::uint64_t micros, std::uint32_t width, std::uint32_t height);

void set_decoder_info(StreamStats& stats, std::string codec, std::string decoder);

// The window since the last call (all rates 0 for the first), and starts the next one.
StreamStatsSnapshot take_stats(StreamStats& stats);

// "R/D/V fps · decode X.X ms · lost L · bad B · K kbps", then " · W×H" when the size is known, then the codec and
// the decoder's name when set.
std::string format_stats(const StreamStatsSnapshot& s);

}  // namespace stream
