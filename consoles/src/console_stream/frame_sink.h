// The frame sink of a console stream: the decoded pictures of the console clients go into the capture slots, the
// main slot (RGBA, at the stream reading rate) and the raw slot (YUY2, for the stream-recording page while it watches),
// from one YUY2 conversion, on the client's video thread or on a "stream-convert" thread that keeps only the newest
// picture. The same module publishes the stream's statistics line.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "capture/buffer_pool.h"
#include "capture/state.h"
#include "console_stream/stats.h"
#include "decode/picture.h"

// In namespace stream: a console stream's decoder, sink and statistics, as the stream settings (`core/src/stream`) name it.
namespace stream {

using Instant = std::chrono::steady_clock::time_point;

// Shared by the sink, its conversion thread and the frame-due predicate.
struct FrameSinkState {
  base::Mutex lock;  // guards the two store times; held during the due tests and the stores
  Instant last_main QV_GUARDED_BY(lock);  // written by whichever thread converts (video or conversion thread)
  Instant last_raw QV_GUARDED_BY(lock);   // the same
  // Set at creation.
  std::shared_ptr<capture::CaptureState> capture;
  StatsPtr stats;
  base::Clock clock;                          // its intervals
  std::function<std::uint64_t()> process_ms;  // the capture's process clock (the page's picture requests)
  bool bt709 = true;
  bool full_range = false;
  bool expand = false;
  // The buffers of the stored pictures, used again once the slots let go of them (one pool a picture size).
  capture::PoolPtr yuy2_pool = std::make_shared<capture::BufferPool>();
  capture::PoolPtr rgba_pool = std::make_shared<capture::BufferPool>();
};

// The newest picture waiting for the conversion thread. `lock` guards both fields.
struct PictureSlot {
  base::Mutex lock;
  base::CondVar wake;
  std::optional<decode::DecodedPicture> pending QV_GUARDED_BY(lock);
  bool closed QV_GUARDED_BY(lock) = false;
};

// Owned by the console client's picture callback; releasing it stops and joins the conversion thread.
class FrameSink {
 public:
  FrameSink() = default;
  FrameSink(FrameSink&&) noexcept = default;
  FrameSink& operator=(FrameSink&& other) noexcept;
  ~FrameSink();

  std::shared_ptr<FrameSinkState> state;
  std::shared_ptr<PictureSlot> slot;  // only with a conversion thread
  std::thread thread;

  // The frame-due test for the client's decoder (a sink without a conversion thread gives none: every picture).
  std::function<bool()> due_predicate() const;

 private:
  void release();
};

// The sink; with `threaded` also its "stream-convert" thread ("thread: {why}" when it can't be started).
base::Result<FrameSink> new_frame_sink(std::shared_ptr<capture::CaptureState> capture, bool bt709, bool full_range,
                                       bool expand, bool threaded, StatsPtr stats, base::Clock clock = {},
                                       std::function<std::uint64_t()> process_ms = capture::process_ms);

// A decoded picture from the client: converted now, or left for the conversion thread (replacing an older one).
void push_frame(FrameSink& sink, decode::DecodedPicture picture);
// Whether a picture arriving now would be stored anywhere.
bool frame_due(FrameSinkState& state);
void convert_and_store(FrameSinkState& state, decode::DecodedPicture picture);
void run_convert_thread(PictureSlot& slot, FrameSinkState& state);

// Kept by the stream's source thread between publications.
struct StatsPublish {
  std::uint64_t last_lost = 0;
  Instant last;
};
// At most once a second: adds the lost frames since the last call, takes a statistics window and stores its line as
// the capture's statistics text (the empty text while the stream statistics are off).
void publish_stats(StatsPublish& publish, capture::CaptureState& capture, StreamStats& stats,
                   std::uint64_t lost_total, Instant now);

}  // namespace stream
