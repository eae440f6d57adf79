// The samples between the card's input stream and the speakers' output stream: the ring of the newest 120 ms in the
// output's layout, the input side that converts, resamples and maps channels, and the output side that primes with
// 30 ms, plays at the volume and falls silent when the ring runs dry. No audio library here: the streams' callbacks
// call `InputFeed::deliver` and `OutputFeed::fill`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "base/thread_annotations.h"

namespace card_sound {

// The ring, shared by the two callbacks (each holds the lock only to copy samples in or out).
struct SoundRing {
  explicit SoundRing(std::uint32_t out_rate, std::uint32_t out_channels)
      : max_samples(static_cast<std::size_t>(out_rate) * out_channels * 12 / 100) {}
  base::Mutex mutex;
  std::deque<float> samples QV_GUARDED_BY(mutex);    // interleaved frames in the output's layout and rate
  const std::size_t max_samples;  // 120 ms of output sound
};

// The counters the tool and the tests read: written by the callbacks with atomic additions.
struct Counters {
  std::atomic<std::uint64_t> samples_in{0};   // every input sample delivered
  std::atomic<std::uint64_t> samples_out{0};  // output samples served while primed
};

// The volume the watcher stores and the output callback loads, 0.0 to 1.0.
using SharedVolume = std::atomic<float>;

// The input callback's state; one per input stream, used only on that stream's thread.
class InputFeed {
 public:
  InputFeed(std::shared_ptr<SoundRing> ring, std::shared_ptr<Counters> counters, std::uint32_t in_channels,
            std::uint32_t out_channels, std::uint32_t in_rate, std::uint32_t out_rate);

  // One buffer of 32-bit float or 16-bit samples, all channels interleaved.
  void deliver(std::span<const float> samples);
  void deliver(std::span<const std::int16_t> samples);

  // Resamples and maps one buffer into `out` (appended), carrying the position and the last frame to the next buffer.
  void resample(std::span<const float> in, std::vector<float>& out);

  double position() const { return position_; }

 private:
  std::shared_ptr<SoundRing> ring_;
  std::shared_ptr<Counters> counters_;
  std::uint32_t in_channels_, out_channels_, in_rate_, out_rate_;
  std::vector<float> previous_;   // the last complete frame of the previous buffer
  double position_ = 0.0;         // in input frames from the current buffer's first frame
  std::vector<float> converted_;  // reused from buffer to buffer
  std::vector<float> scratch_;    // 16-bit input converted to floats
};

// The output callback's state; one per output stream, used only on that stream's thread.
class OutputFeed {
 public:
  OutputFeed(std::shared_ptr<SoundRing> ring, std::shared_ptr<SharedVolume> volume, std::shared_ptr<Counters> counters,
             std::uint32_t out_channels, std::uint32_t out_rate);

  void fill(std::span<float> out);
  void fill(std::span<std::int16_t> out);

  bool primed() const { return primed_; }

 private:
  std::shared_ptr<SoundRing> ring_;
  std::shared_ptr<SharedVolume> volume_;
  std::shared_ptr<Counters> counters_;
  std::uint32_t out_channels_, out_rate_;
  bool primed_ = false;
  std::vector<float> scratch_;  // for 16-bit output
};

}  // namespace card_sound
