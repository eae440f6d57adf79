/*
 * Turns a producer's rows into stored frames at two separate paces. A producer asks due(), reads a
 * picture when something is due, and passes that answer with the rows to deliver(), which moves
 * the times that due() and wait_ms() measure from. Intervals and the hold flag are read from the
 * shared CaptureState at each call, so a change counts from the next check.
 */
#include "capture/frame_handler.h"

#include <algorithm>
#include <cstring>

#include "capture/convert.h"

namespace capture {

namespace {
// memcpy lets rows start at any alignment. Bytes 10 20 30 00 (hex) load as 0x00302010, become
// 0xFF102030 and are stored as 30 20 10 FF.
void bgrx_row(const std::uint8_t* src, std::uint8_t* dst, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t v;
    std::memcpy(&v, src + i * 4, 4);
    // bytes B G R X (little-endian word 0xXXRRGGBB) to R G B 255 (word 0xFFBBGGRR)
    v = 0xFF000000u | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
    std::memcpy(dst + i * 4, &v, 4);
  }
}
}  // namespace

void bgrx_to_rgba(const PixelRows& rows, std::uint8_t* out) {
  for (std::uint32_t y = 0; y < rows.h; ++y) {
    bgrx_row(rows.data + static_cast<std::size_t>(y) * rows.pitch, out + static_cast<std::size_t>(y) * rows.w * 4,
             rows.w);
  }
}

bool bgrx_to_rgba_rows(std::uint32_t rows, std::uint32_t width, const std::uint8_t* source, std::ptrdiff_t stride,
                       std::span<std::uint32_t> destination) {
  // The product is taken in 64 bits, so large sides can't wrap round and pass the check.
  if (static_cast<std::uint64_t>(rows) * width > destination.size()) return false;
  auto* dst = reinterpret_cast<std::uint8_t*>(destination.data());
  for (std::uint32_t i = 0; i < rows; ++i) {
    bgrx_row(source + static_cast<std::ptrdiff_t>(i) * stride, dst + static_cast<std::size_t>(i) * width * 4, width);
  }
  return true;
}

FrameHandler::FrameHandler(std::shared_ptr<CaptureState> state, Clock now)
    : state_(std::move(state)), clock_(std::move(now)) {
  const auto start = static_cast<std::int64_t>(clock_());
  // Signed times may go below zero: a clock at 200 gives -800, still 1000 ms back, where unsigned
  // arithmetic would wrap.
  last_main_ = start - 1000;
  last_full_ = start - 1000;
}

void FrameHandler::restart(std::uint64_t now) {
  last_main_ = static_cast<std::int64_t>(now);
  last_full_ = static_cast<std::int64_t>(now);
}

std::uint64_t FrameHandler::main_period() const {
  return std::max<std::uint64_t>(state_->capture_interval_ms.load(std::memory_order_relaxed), 15);
}

std::uint64_t FrameHandler::full_period() const {
  // Multiplies before dividing: the floor of 16 gives 12 ms, and 100 gives 75 ms.
  return std::max<std::uint64_t>(state_->preview_interval_ms.load(std::memory_order_relaxed), 16) * 3 / 4;
}

FrameHandler::Due FrameHandler::due(std::uint64_t now) const {
  const auto t = static_cast<std::int64_t>(now);
  Due d;
  d.main = t - last_main_ >= static_cast<std::int64_t>(main_period());
  d.full = full_picture_wanted(*state_, now) && !state_->full_picture_hold.load(std::memory_order_relaxed) &&
           t - last_full_ >= static_cast<std::int64_t>(full_period());
  return d;
}

std::uint64_t FrameHandler::wait_ms(std::uint64_t now, std::uint64_t cap, Due which) const {
  const auto t = static_cast<std::int64_t>(now);
  // With last_main_ 1000, a period of 15 and t 1010 the wait is 5 ms; an overdue picture gives 0,
  // not a negative wait.
  auto wait = static_cast<std::int64_t>(cap);
  if (which.main)
    wait = std::min(wait, std::max<std::int64_t>(0, last_main_ + static_cast<std::int64_t>(main_period()) - t));
  if (which.full && full_picture_wanted(*state_, now) && !state_->full_picture_hold.load(std::memory_order_relaxed))
    wait = std::min(wait, std::max<std::int64_t>(0, last_full_ + static_cast<std::int64_t>(full_period()) - t));
  return static_cast<std::uint64_t>(std::max<std::int64_t>(wait, 0));
}

FrameHandler::Due FrameHandler::deliver(const PixelRows& rows, Due due, std::uint64_t now) {
  Due stored;
  // Dividing the pitch avoids computing w * 4, which could overflow in 32 bits.
  if (rows.data == nullptr || rows.w == 0 || rows.h == 0 || rows.pitch / 4 < rows.w) return stored;
  const auto t = static_cast<std::int64_t>(now);
  if (due.full) {
    // Stamped before the conversion, so a picture that downscale_frame rejects also uses up its
    // period.
    last_full_ = t;
    // Straight from the producer's rows: the downscale reads each source row once.
    const std::span<const std::uint8_t> bytes(rows.data, rows.pitch * (rows.h - 1) + std::size_t{rows.w} * 4);
    // The span stops at the last row's pixels, so the producer needs no padding after that row.
    CapturedFrame full = downscale_frame(bytes, rows.w, rows.h, rows.pitch, rows.bgrx);
    if (full.w != 0) {
      store_full_frame(*state_, std::move(full));
      stored.full = true;
    }
  }
  if (due.main) {
    last_main_ = t;
    std::vector<std::uint8_t> pixels = pool_->take(std::size_t{rows.w} * rows.h * 4);  // every byte is written below
    if (rows.bgrx) {
      bgrx_to_rgba(rows, pixels.data());
    } else if (rows.pitch == std::size_t{rows.w} * 4) {
      // RGBA input keeps its own alpha here and in the row loop; the blue-first path writes 255.
      std::memcpy(pixels.data(), rows.data, pixels.size());
    } else {
      for (std::uint32_t y = 0; y < rows.h; ++y)
        std::memcpy(pixels.data() + std::size_t{y} * rows.w * 4, rows.data + y * rows.pitch, std::size_t{rows.w} * 4);
    }
    store_frame(*state_, rows.w, rows.h, std::move(pixels), pool_);
    stored.main = true;
  }
  return stored;
}

}  // namespace capture
