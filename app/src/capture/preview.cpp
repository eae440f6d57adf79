/*
 * Drives the preview from one repeated pass. A pass takes the picture in the full slot, or makes a
 * reduced copy of the latest frame when one is wanted and the slots are empty, and encodes a
 * picture it hasn't seen yet into the JPEG slot. At intervals it also reports to the main window,
 * sets the hold flag and empties the slots once there is no latest frame. The members that
 * remember earlier passes have no lock, so one thread must make all the passes.
 */
#include "capture/preview.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "capture/convert.h"
#include "json/codec.h"

namespace app {

using capture::FramePtr;

const json::Record<PreviewStatus>& json_record(const PreviewStatus*) {
  // Built once and shared by later calls. The order of the field calls is the order in the written
  // JSON, so moving one changes the payload.
  static const json::Record<PreviewStatus> r = json::Record<PreviewStatus>("PreviewStatus")
                                                   .field("live", &PreviewStatus::live)
                                                   .field("w", &PreviewStatus::w)
                                                   .field("h", &PreviewStatus::h)
                                                   .field("status", &PreviewStatus::status)
                                                   .field("preview_url", &PreviewStatus::preview_url)
                                                   .field("stream_stats", &PreviewStatus::stream_stats)
                                                   .field("composited", &PreviewStatus::composited);
  return r;
}

Preview::Preview(std::shared_ptr<capture::ShellPort> shell, std::shared_ptr<capture::SharedSettings> settings,
                 std::shared_ptr<capture::CaptureState> state, std::function<std::uint64_t()> now_ms, bool debug)
    : shell_(std::move(shell)),
      settings_(std::move(settings)),
      state_(std::move(state)),
      now_ms_(std::move(now_ms)),
      debug_(debug) {}

void Preview::pass() {
  capture::CaptureState& st = *state_;
  FramePtr full = st.full.get();
  const std::uint64_t now = now_ms_();

  // Our own full picture, when one is wanted and no source feeds the full, JPEG or raw slot.
  if (!full && capture::full_picture_wanted(st, now) && !st.preview_jpeg.get().value && !st.raw.get().value) {
    // The latest frame can be missing although a picture is wanted; then nothing is made in this
    // pass.
    if (FramePtr latest = capture::latest_frame(st)) {
      capture::CapturedFrame small =
          capture::downscale_frame(latest->pixels, latest->w, latest->h, std::size_t(latest->w) * 4, false);
      if (!small.pixels.empty()) {
        full = std::make_shared<const capture::CapturedFrame>(std::move(small));
        st.full.set(full);  // directly: the latest frame is already cropped
      }
    }
  }

  // Pictures are compared by pointer, not content. Holding last_encoded_ keeps the old picture
  // alive, so a new one can't get the same address and be mistaken for it.
  if (full && full != last_encoded_) {
    // Set before encoding, so a picture the encoder refuses is not tried again on each pass.
    last_encoded_ = full;
    const auto t0 = std::chrono::steady_clock::now();
    if (auto jpeg = encoder_.encode(full->pixels, full->w, full->h, 85)) {
      capture::store_preview_jpeg(st, std::move(*jpeg));
    }
    if (debug_) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      std::fprintf(stderr, "[preview] %ux%u JPEG in %.1f ms\n", full->w, full->h, ms);
    }
  }

  // The empty optional makes the first pass report at once. After a report at 1200 ms the next
  // comes in the first pass at 1700 ms or later.
  if (!last_status_ms_ || now - *last_status_ms_ >= 500) {
    last_status_ms_ = now;
    emit_status(now);
  }
}

void Preview::emit_status(std::uint64_t) {
  capture::CaptureState& st = *state_;
  const capture::WindowView main = shell_->window("main");
  // A failed visibility query counts as hidden, while a failed minimised query counts as not
  // minimised.
  const bool showing = main.found && main.visible.value_or(false) && !main.minimized.value_or(false);
  st.full_picture_hold.store(!showing, std::memory_order_relaxed);

  // One reference serves the whole report, so live, w and h describe the same picture even if a
  // producer stores another meanwhile.
  const FramePtr latest = capture::latest_frame(st);
  PreviewStatus s;
  s.live = latest != nullptr;
  s.w = latest ? latest->w : 0;
  s.h = latest ? latest->h : 0;
  s.status = st.status.get();
  const std::uint16_t port = settings_->with([](const config::Config& c) { return c.obs_page_port; });
  s.preview_url = "http://127.0.0.1:" + std::to_string(port) + "/preview";
  s.stream_stats = st.stream_stats_text.get();
  s.composited = shell_->composited();
  try {
    (void)shell_->emit_text_to("main", "frame", json::to_text(s));
  } catch (const std::exception&) {
    // An emission failure is ignored.
  }

  if (!latest) {
    // No source: serve no stale picture.
    st.full.take();
    // Only the value is dropped. The number stays, and the next store takes a higher one from the
    // shared counter, so a number is not used twice.
    st.preview_jpeg.update([](capture::Numbered<capture::BytesPtr>& n) { n.value.reset(); });
    st.raw.update([](capture::Numbered<capture::RawPtr>& n) { n.value.reset(); });
  }
}

void run_preview(std::shared_ptr<capture::ShellPort> shell, std::shared_ptr<capture::SharedSettings> settings,
                 std::shared_ptr<capture::CaptureState> state) {
  Preview preview(std::move(shell), std::move(settings), std::move(state));
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    preview.pass();
  }
}

}  // namespace app
