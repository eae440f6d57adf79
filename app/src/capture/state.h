// The shared capture record: frame slots that every consumer reads, the capture settings copied in by the supervisor,
// the status texts and the overlay placement. One CaptureState lives for the whole run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "capture/buffer_pool.h"
#include "capture/types.h"
#include "shared/captured_frame.h"
#include "shared/engine_shared.h"
#include "shared/guarded.h"
#include "tv/store.h"

namespace capture {

// One YUY2 picture (Y0 U Y1 V, 2 bytes a pixel) kept for the stream-recording page.
struct RawFrame {
  std::vector<std::uint8_t> bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool bt709 = false;       // false: BT.601
  bool full_range = false;  // false: limited range
};
using RawPtr = std::shared_ptr<const RawFrame>;
using BytesPtr = std::shared_ptr<const std::vector<std::uint8_t>>;

// A monitor rectangle in screen pixels.
struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Stream settings that console streams and stream decoding read.
struct StreamOpts {
  std::uint32_t read_fps = 0;
  std::uint32_t fps = 30;
  std::uint32_t bitrate_kbps = 0;
  std::uint32_t ps5_height = 0;
  std::uint32_t xbox_height = 0;
  bool stats = false;
  bool threaded = false;
  bool hardware_decoder = false;
  bool h265 = false;
  bool fast_recovery = false;
  friend bool operator==(const StreamOpts&, const StreamOpts&) = default;
};

// A slot numbered by the page counter: the number and the value change together.
template <class P>
struct Numbered {
  std::uint64_t seq = 0;
  P value;  // empty shared pointer: the slot is empty
};

// Who writes and who reads each member. "The supervisor" is the capture supervisor's thread; "the producer" is the
// capture thread of the current source (window or monitor capture, a capture card, the stream-recording program, a
// video file or a console stream), of which one runs at a time; "the preview" is the live-preview thread; "the
// reader" is the engine's reader thread; "the page server" is the stream-recording page server's thread. Each member is
// its own lock (Guarded) or atomic, so no member is read together with another under one lock.
struct CaptureState {
  // Set once at construction, never replaced; its own members say who writes them.
  std::shared_ptr<EngineShared> shared;

  // The producer stores each picture (store_frame); the supervisor empties it when the source stops. Read by the
  // reader, the preview, the virtual camera and the frame saver (latest_frame).
  Guarded<FramePtr> latest;  // main slot
  // The supervisor (the window being captured, 0 for none). Read by the supervisor (the overlays follow it).
  std::atomic<std::uint64_t> game_window{0};
  // The supervisor (the crop of the current window or monitor source, none for others). Read by the producer when it
  // stores a picture.
  Guarded<std::optional<CropRect>> crop;
  // The supervisor (the window the overlays follow). Read by the overlay window manager (game_rect).
  std::atomic<std::uint64_t> overlay_window{0};
  // The supervisor. Read by the overlay window manager (game_rect).
  Guarded<std::optional<CropRect>> overlay_crop;
  // The supervisor (a followed monitor's rectangle). Read by the overlay window manager (game_rect).
  Guarded<std::optional<ScreenRect>> overlay_monitor;
  // The virtual camera's thread. Read by commands that show its state.
  Guarded<std::string> vcam_status;
  // The card-sound thread. Read by commands that show its state.
  Guarded<std::string> sound_status;
  // The producer (taken by store_frame for each picture's number). Read only through the pictures' numbers.
  std::atomic<std::uint64_t> frame_counter{0};
  // The supervisor and the producer (set_status; a changed text also goes to the status log). Read by the preview.
  Guarded<std::string> status;
  // The producer (store_full_frame) or, when no producer feeds it, the preview; emptied by the preview when there is
  // no picture. Read by the preview (to encode the JPEG) and the page server.
  Guarded<FramePtr> full;  // full-picture slot (reduced copy for the preview and the stream-recording page)
  // The preview (store_preview_jpeg); emptied by the preview when there is no picture. Read by the page server.
  Guarded<Numbered<BytesPtr>> preview_jpeg;
  // The console-stream producers (store_raw_frame); emptied by the preview when there is no picture. Read by the page
  // server.
  Guarded<Numbered<RawPtr>> raw;
  // Whoever stores into preview_jpeg or raw (one counter for both). Read through the slots' numbers.
  std::atomic<std::uint64_t> page_seq{0};
  // The page server (clients connected to the full picture). Read by the producer and the preview
  // (full_picture_wanted).
  std::atomic<std::uint64_t> full_picture_clients{0};
  // Whoever asks for the full picture (note_full_picture_demand). Read by the producer and the preview.
  std::atomic<std::uint64_t> full_picture_demand_ms{0};
  // The supervisor, from the settings. Read by the producer (frame_handler).
  std::atomic<std::uint64_t> capture_interval_ms{0};
  // The supervisor, from the settings. Read by the producer (frame_handler).
  std::atomic<std::uint64_t> preview_interval_ms{0};
  // The supervisor, from the settings. Read by the console-stream and stream-recording producers.
  std::atomic<std::uint64_t> stream_read_interval_ms{0};
  // The supervisor, from the settings. Read by the console streams and stream decoding.
  Guarded<StreamOpts> stream_opts;
  // The capture-card and console-stream producers (their statistics line). Read by the preview.
  Guarded<std::string> stream_stats_text;
  // The supervisor (whether the source is a monitor). No reader yet.
  std::atomic<bool> screen_source{false};
  // The window-capture producer while its compatibility path (plain screen copies) runs; also cleared when that
  // capture is stopped. Read by the overlay window manager.
  std::atomic<bool> gdi_capture{false};
  // The preview (on while the main window is hidden or minimised). Read by the producer (frame_handler).
  std::atomic<bool> full_picture_hold{false};
  // The paired TVs, their offers and pairings; each of its members has its own lock and says who writes it. Filled from
  // tvs.json by the program's start.
  tv::TvStore tvs;

  // Every slot empty; the stream settings made from the default settings record.
  explicit CaptureState(std::shared_ptr<EngineShared> engine_shared);
  CaptureState(const CaptureState&) = delete;
  CaptureState& operator=(const CaptureState&) = delete;
};

// The live settings record behind its lock, shared by the threads; each takes the lock only to copy values out.
using SharedSettings = Guarded<config::Config>;

// Stream settings from the settings record, with the stream defaults.
StreamOpts stream_opts_from_config(const config::Config& c);

// A new engine record with every member empty.
std::shared_ptr<EngineShared> new_shared_state();

// Stores one picture in the main slot. Pictures with a zero side or fewer than w * h * 4 bytes are dropped without
// taking a number; with the crop on, only the cropped rows are copied. With a pool, the stored picture's buffer goes
// back to it when its last reader lets go (and so does `pixels` when only a crop of it is stored).
void store_frame(CaptureState& state, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>&& pixels,
                 const PoolPtr& pool = {});

// Stores a producer-made picture (with its own seq) in the full-picture slot, cropped when the crop is on. Pictures
// with a zero side, too few bytes or a height over 65,535 are dropped.
void store_full_frame(CaptureState& state, CapturedFrame frame);

// The JPEG and raw slots share one counter: each store takes the next number. With a pool, the raw picture's bytes go
// back to it when its last reader lets go.
void store_raw_frame(CaptureState& state, RawFrame frame, const PoolPtr& pool = {});
void store_preview_jpeg(CaptureState& state, std::vector<std::uint8_t> jpeg);

// A new reference to the picture of the main slot; never copies pixels, never waits.
FramePtr latest_frame(const CaptureState& state);

struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Pixel rectangle of a crop on a W x H picture (W, H >= 1): always inside the picture and at least 1 x 1.
// NaN fractions count as 0, infinities saturate.
PixelRect crop_rect_px(std::uint32_t w, std::uint32_t h, const CropRect& crop);

struct CroppedPicture {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::vector<std::uint8_t> pixels;
};
// Cuts the crop out of an RGBA picture; none for an empty picture or fewer than w * h * 4 bytes.
std::optional<CroppedPicture> crop_frame(std::span<const std::uint8_t> rgba, std::uint32_t w, std::uint32_t h,
                                         const CropRect& crop);

// Replaces the capture status; a text that differs from the previous one also goes to the log ring.
void set_status(CaptureState& state, std::string text);

// Milliseconds on the process clock (a monotonic instant taken the first time anyone asks).
std::uint64_t process_ms();

// Stores a full-picture demand made now (1 in place of 0, which means "never").
void note_full_picture_demand(CaptureState& state, std::uint64_t now_ms);

// Whether a producer should feed the full-picture slot at now_ms: wanted while stream clients are connected or the
// last demand is under 2,000 ms old. (The hold flag is checked separately by the producers.)
bool full_picture_wanted(const CaptureState& state, std::uint64_t now_ms);

}  // namespace capture
