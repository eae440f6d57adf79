/*
 * Turns decoded pictures into the RGBA and YUY2 frames kept in the capture state, no more often
 * than its intervals ask. push_frame converts on the calling thread, or leaves the picture in a
 * one-place slot for the convert thread; both ways end in convert_and_store. The times of the last
 * stored frames sit in FrameSinkState under its lock, and frame_due reads them so that a caller
 * can skip a picture nobody needs yet. release closes the slot, joins the thread and drops the
 * state, so no push_frame may follow it.
 */
#include "console_stream/frame_sink.h"

#include <system_error>
#include <utility>

#include "capture/convert.h"
#include "capture/thread_name.h"
#include "decode/yuy2.h"

namespace stream {

using std::chrono::milliseconds;

namespace {
// A time that is not after since gives 0; a negative difference cast to unsigned would look like a
// huge wait.
std::uint64_t ms_since(Instant now, Instant since) {
  if (now <= since) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(now - since).count());
}

struct Due {
  bool main = false;
  bool raw = false;
};

// Reads the times but does not change them, so asking twice is harmless. A stream interval of 0
// falls back to the capture interval, and a main interval below 16 becomes 15. The raw frame is
// due after three quarters of the preview interval: 16 gives 12 ms, 33 gives 99 / 4 = 24 ms.
Due due_now(FrameSinkState& s) QV_REQUIRES(s.lock) {
  const capture::CaptureState& c = *s.capture;
  const Instant now = s.clock.now();
  Due d;
  std::uint64_t interval = c.stream_read_interval_ms.load(std::memory_order_relaxed);
  if (interval == 0) interval = c.capture_interval_ms.load(std::memory_order_relaxed);
  if (interval < 16) interval = 15;
  d.main = ms_since(now, s.last_main) >= interval;
  if (capture::full_picture_wanted(c, s.process_ms()) && !c.full_picture_hold.load(std::memory_order_relaxed)) {
    std::uint64_t p = c.preview_interval_ms.load(std::memory_order_relaxed);
    if (p < 16) p = 16;
    d.raw = ms_since(now, s.last_raw) >= p * 3 / 4;
  }
  return d;
}
}  // namespace

bool frame_due(FrameSinkState& state) {
  base::MutexLock l(state.lock);
  const Due d = due_now(state);
  return d.main || d.raw;
}

void convert_and_store(FrameSinkState& state, decode::DecodedPicture picture) {
  Due due;
  {
    base::MutexLock l(state.lock);
    due = due_now(state);
  }
  if (!due.main && !due.raw) return;
  const std::size_t bytes = decode::yuy2_bytes(picture);
  if (bytes == 0) return;
  std::vector<std::uint8_t> yuy2 = state.yuy2_pool->take(bytes);
  decode::i420_to_yuy2_into(picture, state.expand, yuy2);
  // YUY2 stores pixels in pairs, so an odd width loses its last column: 1281 becomes 1280.
  const std::uint32_t w = picture.width & ~1u, h = picture.height;
  // A stretched picture is full range from here on.
  const bool full = state.full_range || state.expand;
  std::vector<std::uint8_t> rgba;
  if (due.main) {
    rgba = state.rgba_pool->take(static_cast<std::size_t>(w) * h * 4);
    capture::yuy2_to_rgba_into(yuy2, w, h, state.bt709, full, rgba);
  }
  base::MutexLock l(state.lock);
  // Read again after the conversion, which ran without the lock, so the next interval counts from
  // when the frame is stored.
  const Instant now = state.clock.now();
  if (due.main) {
    state.last_main = now;
    capture::store_frame(*state.capture, w, h, std::move(rgba), state.rgba_pool);
  }
  if (due.raw) {
    state.last_raw = now;
    capture::store_raw_frame(*state.capture, capture::RawFrame{std::move(yuy2), w, h, state.bt709, full},
                             state.yuy2_pool);
    if (state.stats) state.stats->delivered.fetch_add(1, std::memory_order_relaxed);
  } else {
    state.yuy2_pool->give(std::move(yuy2));
  }
}

void run_convert_thread(PictureSlot& slot, FrameSinkState& state) {
  for (;;) {
    std::optional<decode::DecodedPicture> picture;
    {
      base::MutexLock l(slot.lock);
      slot.wake.wait(l, [&]() QV_REQUIRES(slot.lock) { return slot.pending.has_value() || slot.closed; });
      if (slot.closed) return;  // a picture still pending goes with the slot
      picture = std::move(slot.pending);
      slot.pending.reset();
    }
    // Runs with the slot unlocked, so push_frame can leave a newer picture during a slow
    // conversion.
    convert_and_store(state, std::move(*picture));
  }
}

base::Result<FrameSink> new_frame_sink(std::shared_ptr<capture::CaptureState> capture, bool bt709, bool full_range,
                                       bool expand, bool threaded, StatsPtr stats, base::Clock clock,
                                       std::function<std::uint64_t()> process_ms) {
  FrameSink sink;
  sink.state = std::make_shared<FrameSinkState>();
  FrameSinkState& s = *sink.state;
  s.capture = std::move(capture);
  s.stats = std::move(stats);
  s.clock = std::move(clock);
  s.process_ms = std::move(process_ms);
  s.bt709 = bt709;
  s.full_range = full_range;
  s.expand = expand;
  // A second in the past: the first picture is due at once.
  {
    base::MutexLock l(s.lock);
    s.last_main = s.clock.now() - std::chrono::seconds(1);
    s.last_raw = s.last_main;
  }
  if (threaded) {
    sink.slot = std::make_shared<PictureSlot>();
    try {
      // The thread holds its own shared pointers and none to sink, which is moved out to the
      // caller while the thread runs.
      sink.thread = std::thread([slot = sink.slot, state = sink.state] {
        capture::set_thread_name("stream-convert");
        run_convert_thread(*slot, *state);
      });
    } catch (const std::system_error& e) {
      return base::Error("thread", e.what());
    }
  }
  return sink;
}

void push_frame(FrameSink& sink, decode::DecodedPicture picture) {
  if (!sink.slot) {
    convert_and_store(*sink.state, std::move(picture));
    return;
  }
  {
    base::MutexLock l(sink.slot->lock);
    sink.slot->pending = std::move(picture);  // an older picture still waiting is dropped
  }
  sink.slot->wake.notify_one();
}

std::function<bool()> FrameSink::due_predicate() const {
  if (!slot) return {};
  return [s = state] { return frame_due(*s); };
}

void FrameSink::release() {
  if (slot) {
    {
      base::MutexLock l(slot->lock);
      slot->closed = true;
    }
    slot->wake.notify_all();
  }
  if (thread.joinable()) thread.join();
  slot.reset();
  state.reset();
}

FrameSink& FrameSink::operator=(FrameSink&& other) noexcept {
  if (this != &other) {
    // Must come first: assigning to a std::thread that is still joinable ends the program.
    release();
    state = std::move(other.state);
    slot = std::move(other.slot);
    thread = std::move(other.thread);
  }
  return *this;
}

FrameSink::~FrameSink() { release(); }

void publish_stats(StatsPublish& publish, capture::CaptureState& capture, StreamStats& stats,
                   std::uint64_t lost_total, Instant now) {
  if (now - publish.last < std::chrono::seconds(1)) return;
  publish.last = now;
  // lost_total is a running total, so just the growth is added: 5 and then 8 adds 3. A total that
  // went down adds nothing and becomes the new base.
  if (lost_total > publish.last_lost) stats.lost.fetch_add(lost_total - publish.last_lost);
  publish.last_lost = lost_total;
  const std::string line = format_stats(take_stats(stats));
  const bool show = capture.stream_opts.get().stats;
  capture.stream_stats_text.set(show ? line : std::string());
}

}  // namespace stream
