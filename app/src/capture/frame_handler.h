// The per-capture hand-off of pictures into the frame slots. A producer asks what is due, reads a picture only then,
// and hands its rows over: the main frame at most every max(capture_interval_ms, 15) ms, the full picture (for the
// preview and the stream-recording page) only while someone wants it, the preview is not on hold, and at most every
// max(preview_interval_ms, 16) * 3 / 4 ms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "capture/state.h"

namespace capture {

// Rows of 4-byte pixels as a producer has them: RGBA, or blue, green, red, unused (an X server's TrueColor layout).
struct PixelRows {
  const std::uint8_t* data = nullptr;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::size_t pitch = 0;  // bytes from one row to the next, at least w * 4
  bool bgrx = false;
};

// Packs blue-green-red-unused rows into RGBA rows of w * 4 bytes with alpha 255.
void bgrx_to_rgba(const PixelRows& rows, std::uint8_t* out);

// The same over rows given by their first row and a stride that may be negative (a bottom-up picture passes its last
// row and minus its pitch, and comes out top-down): row i starts at source + i * stride and fills the 32-bit words
// width * i to width * (i + 1) - 1 of the destination with the bytes R, G, B, 255. False, writing nothing, when the
// destination is too small.
bool bgrx_to_rgba_rows(std::uint32_t rows, std::uint32_t width, const std::uint8_t* source, std::ptrdiff_t stride,
                       std::span<std::uint32_t> destination);

class FrameHandler {
 public:
  using Clock = std::function<std::uint64_t()>;  // milliseconds on the process clock

  // Both "last stored" times start one second before now, so the first picture is stored at once.
  explicit FrameHandler(std::shared_ptr<CaptureState> state, Clock now = process_ms);

  struct Due {
    bool main = false;
    bool full = false;
    bool any() const { return main || full; }
  };
  std::uint64_t now() const { return clock_(); }
  // Stamps both "last stored" times with `now` (a loop that starts its intervals at its own start).
  void restart(std::uint64_t now);
  Due due(std::uint64_t now) const;
  // Milliseconds until a picture of the kinds in `which` is next due (0: due now), at most `cap`; the full picture
  // counts only while it is wanted and not on hold. `cap` when none of them can come due.
  std::uint64_t wait_ms(std::uint64_t now, std::uint64_t cap, Due which = Due{true, true}) const;
  // Stores what `due` names from one picture and stamps its time. Rows with a zero side or a pitch under w * 4 are
  // dropped. Returns what was stored. A main picture is written into a buffer of an earlier one that every reader
  // has let go of, when there is one.
  Due deliver(const PixelRows& rows, Due due, std::uint64_t now);

 private:
  std::uint64_t main_period() const;
  std::uint64_t full_period() const;

  std::shared_ptr<CaptureState> state_;
  Clock clock_;
  std::int64_t last_main_;
  std::int64_t last_full_;
  // The main pictures' buffers: taken by deliver() on the capture thread, given back by whichever thread drops a
  // stored picture's last reference.
  PoolPtr pool_ = std::make_shared<BufferPool>();
};

}  // namespace capture
