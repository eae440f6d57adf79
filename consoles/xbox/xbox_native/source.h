// The Xbox capture source: the thread the capture supervisor runs for "xbox:". It checks the sign-in and the chosen
// console, streams the console's pictures into the capture slots through the console-stream frame sink, keeps the
// capture status and statistics, pauses while the console shows Home with no controller in use (so the game keeps
// HDR and Atmos) and resumes when a game is back. It returns when the supervisor stops it, the sign-in or console
// changes, a stream setting changes or the stream ends; the supervisor then starts it again while "xbox:" is chosen.
//
//   ports.run_xbox = [xbox, session](auto stop, const capture::StatePtr& st) {
//     xbox_native::run_source(st, stop, xbox, {.session = session});
//   };
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "capture/state.h"
#include "console_stream/frame_sink.h"
#include "console_stream/stats.h"
#include "xbox/auth/token.h"
#include "xbox/lib/context.h"
#include "xbox/play/xbox_play.h"
#include "xbox/records/settings.h"
#include "xbox/transport/stream.h"
#include "xbox/xbox_native/presence.h"
#include "xbox/xbox_native/state.h"

namespace xbox_native {

// The play side's output in the app: pictures into the frame sink, log lines as "[xbox] {}" on standard error
// (kinds 3 and up only in debug runs).
class SinkOutput final : public xbox::play::PlayOutput {
 public:
  SinkOutput(std::shared_ptr<stream::FrameSink> sink, bool debug, std::function<void(std::string_view)> line = {});
  void picture(decode::DecodedPicture picture) override;
  void log(std::uint8_t kind, std::string_view text) override;

 private:
  std::shared_ptr<stream::FrameSink> sink_;
  bool debug_;
  std::function<void(std::string_view)> line_;
};

// The local offset from UTC in minutes at that instant, east positive, daylight time included.
std::int32_t tz_offset_minutes(std::time_t at);

// What a stream start is given.
struct PlayStart {
  capture::StreamOpts opts;  // the snapshot taken when the source thread started
  stream::StatsPtr stats;
  std::shared_ptr<stream::FrameSink> sink;
  std::shared_ptr<xbox::auth::XboxAuth> api;
  Console console;
  std::uint32_t height = 1080;  // 720 or 1080
};

// A running stream as the source thread watches it; dropping it stops the stream and its threads.
class RunningPlay {
 public:
  virtual ~RunningPlay() = default;
  virtual xbox::transport::XboxStreamStatus status() const = 0;
  virtual std::uint64_t controllers() const = 0;
  virtual std::uint64_t waiting_drops() const = 0;
};
using PlayPtr = std::unique_ptr<RunningPlay>;

struct SourcePorts {
  xbox::play::SessionRun session{};                       // the stream's session (the WebRTC one)
  base::Clock clock{};                                    // the steady clock by default
  std::function<PlayPtr(const PlayStart&)> start_play{};  // none: `start_play` below
  std::function<base::Result<PresenceHandle>(std::shared_ptr<xbox::auth::XboxAuth>, std::string)> spawn_presence{};
  bool debug = false;                            // log lines of kinds 3 and up too
  std::function<void(std::string_view)> line{};  // none: capture::print_xbox_line
};

// The app's decoder (software when it can't be opened), the frame sink's pacing, the local offset, and the play
// side started with the live switches of `xbox`.
PlayPtr start_play(const PlayStart& start, const std::shared_ptr<XboxState>& xbox, const SourcePorts& ports);

// The thread body. A presence thread that can't be started ends it with the panic "failed to spawn thread".
void run_source(const std::shared_ptr<capture::CaptureState>& capture, const std::shared_ptr<std::atomic<bool>>& stop,
                const std::shared_ptr<XboxState>& xbox, SourcePorts ports = {});

}  // namespace xbox_native
