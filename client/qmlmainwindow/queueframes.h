// The window's pictures in the libplacebo frame queue: the source-frame callbacks that map, unmap and free them, the
// black warm-up picture that starts a stream, and the timed lock on the queue's mutex.
#pragma once

#include <libplacebo/utils/frame_queue.h>

#include <cstdint>
#include <mutex>

extern "C" {
struct AVFrame;
}

// The libplacebo source-frame callbacks of the window's queued pictures (each picture's `opaque` is its window): map on
// demand, unmap and free after use, free a picture never mapped (counted as dropped unless it is the warm-up picture).
bool map_frame(pl_gpu gpu, pl_tex* tex, const pl_source_frame* src, pl_frame* out);
void unmap_frame(pl_gpu gpu, pl_frame* out, const pl_source_frame* src);
void discard_frame(const pl_source_frame* src);
// Discard of a snapshot replay: freed, never counted.
void discard_snapshot_frame(const pl_source_frame* src);

// A scope lock on the frame queue's mutex that reports (debug output on) a wait over 499 µs and a hold of at least
// the threshold.
class TimedMutexLocker {
 public:
  TimedMutexLocker(std::mutex* mutex, const char* label, std::int64_t threshold_us);
  ~TimedMutexLocker();
  TimedMutexLocker(const TimedMutexLocker&) = delete;
  TimedMutexLocker& operator=(const TimedMutexLocker&) = delete;

 private:
  std::mutex* mutex_;  // the frame queue's own mutex (FrameQueueState::mutex), held for this locker's life
  const char* label_;
  std::int64_t threshold_us_;
  std::int64_t requested_at_us_;
  std::int64_t locked_at_us_;
};

// The black start-up picture of a stream: limited-range black in `format` (NV12, P010, yuv420p or yuv420p10), BT.709
// for SDR, BT.2020 with SMPTE ST 2084 for HDR; its `opaque_ref` references the process-wide warm-up marker. Null when
// allocation fails.
AVFrame* make_warmup_frame(unsigned int width, unsigned int height, int pixel_format, bool hdr);
// Whether `frame` carries the warm-up marker.
bool is_warmup_frame(const AVFrame* frame);
