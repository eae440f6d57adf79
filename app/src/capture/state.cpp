/*
 * Holds the operations by which the capture threads hand pictures, status and demand to one
 * another. A picture is checked for size, cropped if a crop is set, and then published as a shared
 * pointer, so a reader keeps its picture while newer ones replace it in the slot. Pooled pictures
 * carry a deleter that gives their buffer back. Demand for the full picture is a time mark that
 * runs out unless it is renewed.
 */
#include "capture/state.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "capture/log_ring.h"
#include "config/access.h"
#include "config/defaults.h"
#include "config/normalize.h"

namespace capture {

namespace {

// Whether a buffer holds at least w * h * 4 bytes (without forming a product that could overflow).
bool holds_rgba(std::size_t bytes, std::uint32_t w, std::uint32_t h) {
  return bytes / 4 >= static_cast<std::uint64_t>(w) * h;
}

// round(v) saturated into 0 ... 2^32 - 1; NaN gives 0.
std::uint32_t round_sat_u32(double v) {
  const double r = std::round(v);
  if (!(r > 0)) return 0;  // NaN, zero and negatives
  // Converting a double beyond the integer's range is undefined behaviour, so large values and
  // infinity are caught before the cast.
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

}  // namespace

StreamOpts stream_opts_from_config(const config::Config& c) {
  StreamOpts o;
  o.read_fps = c.stream_read_fps;
  o.fps = c.stream_fps == 0 ? 30 : c.stream_fps;
  o.bitrate_kbps = config::stream_bitrate_or_default(c);
  o.ps5_height = config::ps5_resolution_or_default(c);
  o.xbox_height = config::xbox_resolution_or_default(c);
  o.stats = c.stream_stats;
  o.threaded = c.stream_threaded;
  o.hardware_decoder = c.stream_decoder == "hardware";
  o.h265 = c.stream_codec == "h265";
  o.fast_recovery = c.stream_fast_recovery;
  return o;
}

CaptureState::CaptureState(std::shared_ptr<EngineShared> engine_shared)
    : shared(std::move(engine_shared)), stream_opts(stream_opts_from_config([] {
        // the stream settings of a default record as the settings normalisation leaves it
        config::Config c = config::default_config();
        config::normalize(c);
        return c;
      }())) {}

std::shared_ptr<EngineShared> new_shared_state() { return std::make_shared<EngineShared>(); }

PixelRect crop_rect_px(std::uint32_t w, std::uint32_t h, const CropRect& crop) {
  if (w == 0) w = 1;
  if (h == 0) h = 1;
  PixelRect r;
  // The origin stops at the last pixel, which leaves room for at least one. With w = 100, crop.x =
  // 0.999 rounds to 100 and becomes 99, and the width is then limited to 100 - 99 = 1.
  r.x = std::min(round_sat_u32(crop.x * w), w - 1);
  r.y = std::min(round_sat_u32(crop.y * h), h - 1);
  r.w = std::min(round_sat_u32(crop.w * w), w - r.x);
  // A tiny crop can round to nothing: 0.001 of 100 pixels gives 0. One pixel still fits, since r.x
  // is at most w - 1.
  if (r.w == 0) r.w = 1;
  r.h = std::min(round_sat_u32(crop.h * h), h - r.y);
  if (r.h == 0) r.h = 1;
  return r;
}

std::optional<CroppedPicture> crop_frame(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                                         const CropRect& crop) {
  if (w == 0 || h == 0 || !holds_rgba(rgba.size(), w, h)) return std::nullopt;
  const PixelRect r = crop_rect_px(w, h, crop);
  CroppedPicture out;
  out.w = r.w;
  out.h = r.h;
  const std::size_t row_bytes = static_cast<std::size_t>(r.w) * 4;
  out.pixels.resize(row_bytes * r.h);
  for (std::uint32_t i = 0; i < r.h; ++i) {
    // Widened before multiplying so that large pictures don't wrap at 32 bits. With w = 100 and a
    // crop at (10, 2), the first row starts at (2 * 100 + 10) * 4 = 840.
    const std::size_t src = (static_cast<std::size_t>(r.y + i) * w + r.x) * 4;
    std::memcpy(out.pixels.data() + i * row_bytes, rgba.data() + src, row_bytes);
  }
  return out;
}

void store_frame(CaptureState& state, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>&& pixels,
                 const PoolPtr& pool) {
  if (w == 0 || h == 0 || !holds_rgba(pixels.size(), w, h)) return;
  const std::optional<CropRect> crop = state.crop.get();
  std::shared_ptr<CapturedFrame> frame;
  if (pool) {
    // The deleter holds its own reference to the pool, so the pool outlives every picture that
    // must return a buffer to it.
    frame.reset(new CapturedFrame, [pool](CapturedFrame* f) {
      pool->give(std::move(f->pixels));
      delete f;
    });
  } else {
    frame = std::make_shared<CapturedFrame>();
  }
  if (crop) {
    auto cut = crop_frame(pixels, w, h, *crop);
    if (!cut) return;
    // Only after crop_frame has copied its rows: once given back, the buffer may be handed out
    // again.
    if (pool) pool->give(std::move(pixels));
    frame->pixels = std::move(cut->pixels);
    frame->w = cut->w;
    frame->h = cut->h;
  } else {
    pixels.resize(static_cast<std::size_t>(w) * h * 4);  // rows of exactly w * 4 bytes; a shrink copies nothing
    frame->pixels = std::move(pixels);
    frame->w = w;
    frame->h = h;
  }
  // Numbered only after the last early return, so dropped pictures leave no gap. The first picture
  // gets 1.
  frame->seq = state.frame_counter.fetch_add(1, std::memory_order_relaxed) + 1;
  state.latest.set(std::move(frame));
}

void store_full_frame(CaptureState& state, CapturedFrame frame) {
  // The limits apply to the picture as it arrives, so one that is too tall is dropped even if the
  // crop would make it small enough.
  if (frame.w == 0 || frame.h == 0 || frame.h > 65535 || !holds_rgba(frame.pixels.size(), frame.w, frame.h)) return;
  const std::optional<CropRect> crop = state.crop.get();
  if (crop) {
    auto cut = crop_frame(frame.pixels, frame.w, frame.h, *crop);
    if (!cut) return;
    frame.pixels = std::move(cut->pixels);
    frame.w = cut->w;
    frame.h = cut->h;
  } else {
    frame.pixels.resize(static_cast<std::size_t>(frame.w) * frame.h * 4);
  }
  // Cropping replaces the pixels and the sides only; the producer's seq goes into the slot
  // unchanged.
  state.full.set(std::make_shared<const CapturedFrame>(std::move(frame)));
}

namespace {
// Takes the next page number under the slot's lock, so a slot's number only rises even when two producers race.
template <class P>
void store_numbered(CaptureState& state, Guarded<Numbered<P>>& slot, P value) {
  slot.update([&](Numbered<P>& n) {
    n.seq = state.page_seq.fetch_add(1, std::memory_order_relaxed) + 1;
    std::swap(n.value, value);
  });
  // `value` now holds the previous entry, released here outside the lock.
}
}  // namespace

void store_raw_frame(CaptureState& state, RawFrame frame, const PoolPtr& pool) {
  if (!pool) {
    store_numbered<RawPtr>(state, state.raw, std::make_shared<const RawFrame>(std::move(frame)));
    return;
  }
  // The bytes move into a heap record whose deleter returns them to the pool. When a later store
  // replaces this picture, a reader that still holds it delays that return.
  std::shared_ptr<RawFrame> kept(new RawFrame(std::move(frame)), [pool](RawFrame* f) {
    pool->give(std::move(f->bytes));
    delete f;
  });
  store_numbered<RawPtr>(state, state.raw, std::move(kept));
}

void store_preview_jpeg(CaptureState& state, std::vector<std::uint8_t> jpeg) {
  store_numbered<BytesPtr>(state, state.preview_jpeg,
                           std::make_shared<const std::vector<std::uint8_t>>(std::move(jpeg)));
}

FramePtr latest_frame(const CaptureState& state) { return state.latest.get(); }

void set_status(CaptureState& state, std::string text) {
  std::optional<std::string> line;
  state.status.update([&](std::string& current) {
    // Copied before the move below empties the text. An unchanged text leaves line empty, so
    // repeating a status doesn't fill the log.
    if (current != text) line = text;
    current = std::move(text);
  });
  if (line) push_log_line(*line);  // after the status lock is released
}

std::uint64_t process_ms() {
  // The first caller sets the zero point and so gets about 0; times from this clock mean nothing
  // outside the process.
  static const auto start = std::chrono::steady_clock::now();
  const auto d = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void note_full_picture_demand(CaptureState& state, std::uint64_t now_ms) {
  // A demand in the clock's first millisecond would otherwise read as no demand at all.
  state.full_picture_demand_ms.store(now_ms == 0 ? 1 : now_ms, std::memory_order_relaxed);
}

bool full_picture_wanted(const CaptureState& state, std::uint64_t now_ms) {
  if (state.full_picture_clients.load(std::memory_order_relaxed) != 0) return true;
  const std::uint64_t demand = state.full_picture_demand_ms.load(std::memory_order_relaxed);
  if (demand == 0) return false;
  // A demand stamped later than now_ms, as another thread may do, counts as age 0 instead of
  // wrapping to a huge age. A demand at 5000 is good through 6999 and has run out at 7000.
  const std::uint64_t age = now_ms > demand ? now_ms - demand : 0;
  return age <= 1999;
}

}  // namespace capture
