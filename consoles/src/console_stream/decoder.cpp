/*
 * Opens the decoder for a console stream and measures its work. open_decoder settles the codec
 * before the stream starts, falling back from H.265 to H.264 where it must, and returns the
 * decoder wrapped in a CountingDecoder with the codec to ask for. Units then pass through the
 * wrapper's decode, which adds to the shared statistics: the counters are relaxed atomics, while
 * the decoder's name is text and changes under text_lock.
 */
#include "console_stream/decoder.h"

#include <chrono>

namespace stream {

decode::DecodeOutcome CountingDecoder::decode(std::span<const std::uint8_t> unit, bool want_picture) {
  stats_->received.fetch_add(1, std::memory_order_relaxed);
  stats_->bytes.fetch_add(unit.size(), std::memory_order_relaxed);
  const auto start = std::chrono::steady_clock::now();
  decode::DecodeOutcome out = inner_->decode(unit, want_picture);
  const auto us = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  // An outcome of Nothing matches none of these branches: the unit counts as received, but neither
  // as a frame nor as bad.
  if (std::holds_alternative<decode::Failed>(out)) {
    stats_->bad.fetch_add(1, std::memory_order_relaxed);
  } else if (const auto* s = std::get_if<decode::SizeOnly>(&out)) {
    count_frame(*stats_, us, s->width, s->height);
  } else if (const auto* p = std::get_if<decode::DecodedPicture>(&out)) {
    count_frame(*stats_, us, p->width, p->height);
  }
  // A decoder may change where it decodes once it has seen the stream (a graphics chip that can't take it): the
  // statistics name the one in use.
  if (const std::string_view now = inner_->name(); now != shown_) {
    shown_ = now;
    base::MutexLock lock(stats_->text_lock);
    stats_->decoder = shown_;
  }
  return out;
}

base::Result<StreamDecoder> open_decoder(const capture::StreamOpts& opts, bool for_ps5, const StatsPtr& stats,
                                         const Notes& notes, const decode::Backends& backends) {
  const std::uint32_t rows = for_ps5 ? opts.ps5_height : opts.xbox_height;
  // 720 rows give 1280x720; any other height, 1440 for example, gives 1920x1080.
  const std::uint32_t w = rows == 720 ? 1280 : 1920, h = rows == 720 ? 720 : 1080;
  const bool hardware = opts.hardware_decoder;
  bool h265 = for_ps5 && opts.h265;
  auto say = [&](const std::string& text) {
    if (notes) notes(text);
  };
  base::Result<decode::Opened> opened = base::Error("");
  if (h265 && hardware) {
    opened = decode::open(true, true, w, h, backends);
    if (!opened) {
      // Has to come before the second open, which overwrites opened and with it the error text
      // quoted here.
      say("H.265 needs the graphics chip's decoder (" + opened.error().text() + "): the stream is H.264");
      h265 = false;
      opened = decode::open(true, false, w, h, backends);
    }
  } else if (h265) {
    say("the software decoder (OpenH264) has no H.265: the stream is H.264 (H.265 needs Video decoder: Hardware)");
    h265 = false;
    opened = decode::open(false, false, w, h, backends);
  } else {
    opened = decode::open(hardware, false, w, h, backends);
  }
  if (!opened) return opened.error();
  if (opened->note) say(*opened->note);
  set_decoder_info(*stats, h265 ? "H.265" : "H.264", std::string(opened->decoder->name()));
  return StreamDecoder{std::make_unique<CountingDecoder>(std::move(opened->decoder), stats), h265};
}

}  // namespace stream
