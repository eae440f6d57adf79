// Opening a console stream's decoder from the stream settings (hardware or software, H.264 or H.265, the picture
// size hint) and counting its work into the stream's statistics.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "capture/state.h"
#include "console_stream/stats.h"
#include "decode/open.h"
#include "decode/picture.h"

// In namespace stream: a console stream's decoder, sink and statistics, as the stream settings (`core/src/stream`) name it.
namespace stream {

// Counts every unit and its bytes, every decoded picture with its decode time (copied out or not) and every failed
// unit, and keeps the statistics' decoder name that of the wrapped decoder; its outcome is passed on unchanged.
class CountingDecoder final : public decode::VideoDecoder {
 public:
  CountingDecoder(decode::DecoderPtr inner, StatsPtr stats)
      : inner_(std::move(inner)), stats_(std::move(stats)), shown_(inner_->name()) {}
  decode::DecodeOutcome decode(std::span<const std::uint8_t> unit, bool want_picture) override;
  std::string_view name() const override { return inner_->name(); }

 private:
  decode::DecoderPtr inner_;
  StatsPtr stats_;
  std::string shown_;  // the decoder name last written into the statistics
};

struct StreamDecoder {
  decode::DecoderPtr decoder;  // a CountingDecoder
  bool h265 = false;           // the codec to ask the console for
};

using Notes = std::function<void(const std::string&)>;

// The PS5 may get H.265 (on the graphics chip only); the Xbox is always H.264. The notes say what was chosen
// instead of what was asked. The decoder's codec and name go into the statistics.
base::Result<StreamDecoder> open_decoder(const capture::StreamOpts& opts, bool for_ps5, const StatsPtr& stats,
                                         const Notes& notes,
                                         const decode::Backends& backends = decode::system_backends());

}  // namespace stream
