// The play side of one Xbox stream. `start` makes the media sink the transport delivers to, the stream thread
// "xbox-stream" that runs the session, the video thread "xbox-video" that decodes access units in batches and hands
// the newest picture on, and the SDL thread "xbox-sdl" (xbox_pads.h). Dropping the returned handle stops all three.
//
//   auto play = xbox::play::start({.api = auth, .console_id = "F4000…", .option = 1080, .tz_offset_minutes = 60,
//                                  .live = live, .output = output, .video = {.fast_keyframes = true}},
//                                 {.run = xbox::play::webrtc_session(factory)});
//   if (play.status().kind == XboxStreamStatus::Kind::Playing) ...
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <opus/opus.h>

#include "xbox/auth/token.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "decode/picture.h"
#include "xbox/lib/context.h"
#include "xbox/play/xbox_pads.h"
#include "xbox/play/xbox_queue.h"
#include "xbox/transport/peer.h"
#include "xbox/transport/stream.h"

namespace xbox::play {

// What the app gives the play side: pictures (into its frame pipeline) and log lines of the kinds of MediaSink::log.
class PlayOutput {
 public:
  virtual ~PlayOutput() = default;
  virtual void picture(decode::DecodedPicture picture) = 0;
  virtual void log(std::uint8_t kind, std::string_view text) = 0;
};

struct VideoSetup {
  decode::DecoderPtr decoder;          // none: the play side's own OpenH264
  std::function<bool()> pacing;        // none: every batch's newest picture is due
  bool fast_keyframes = false;
};

using VideoQueue = Queue<std::vector<std::uint8_t>>;

// The session of a stream, run on "xbox-stream" until it ends or the record's stop.
using SessionRun = std::function<void(const std::shared_ptr<transport::XboxStreamShared>& shared)>;
// The transport's session over that WebRTC stack, on a fresh runtime of two "xbox-rt" workers; a runtime that can't be
// built is the status `Failed` with its reason.
SessionRun webrtc_session(std::shared_ptr<transport::PeerFactory> factory);

struct OpusDeleter {
  void operator()(OpusDecoder* d) const { opus_decoder_destroy(d); }
};
using OpusPtr = std::unique_ptr<OpusDecoder, OpusDeleter>;

// The parts of the play side tests put their own in place of.
struct PlayPorts {
  SessionRun run{};                                                      // none: the stream thread runs no session
  std::function<base::Result<decode::DecoderPtr>()> software_decoder{};  // none: OpenH264
  std::function<base::Result<OpusPtr>()> opus{};                         // none: libopus at 48 kHz stereo
  SdlHooks sdl{};
  bool start_stream_thread = true;  // false: as when "xbox-stream" could not be started
};

// The transport's media sink of the play side. Its four locks are independent; audio takes decoder, buffer, sender.
class PlaySink final : public transport::MediaSink {
 public:
  PlaySink(std::shared_ptr<transport::XboxLiveFlags> live, std::shared_ptr<PlayOutput> output,
           std::shared_ptr<VideoQueue> video, std::shared_ptr<SoundQueue> sound,
           std::function<base::Result<OpusPtr>()> opus = {});

  void video(std::vector<std::uint8_t> access_unit) override;
  // Decoded now unless the sound is off or at gain 0; the samples go to the SDL thread.
  void audio(std::span<const std::uint8_t> opus_packet) override;
  void rumble(std::uint32_t command) override;
  void log(std::uint8_t kind, std::string_view text) override;
  // Closes the video queue; later access units are dropped.
  void close_video();

 private:
  std::shared_ptr<transport::XboxLiveFlags> live_;
  std::shared_ptr<PlayOutput> output_;
  base::Mutex video_mu_;
  std::shared_ptr<VideoQueue> video_ QV_GUARDED_BY(video_mu_);  // taken out by close_video
  base::Mutex sound_mu_;
  std::shared_ptr<SoundQueue> sound_ QV_GUARDED_BY(sound_mu_);
  base::Mutex decoder_mu_;
  OpusPtr decoder_ QV_GUARDED_BY(decoder_mu_);  // made on the first packet with sound on
  std::function<base::Result<OpusPtr>()> make_opus_;
  base::Mutex pcm_mu_;
  std::vector<opus_int16> pcm_ QV_GUARDED_BY(pcm_mu_) = std::vector<opus_int16>(11520);  // 120 ms of stereo
};

// "xbox-stream" and its record.
class StreamThread {
 public:
  StreamThread() = default;
  StreamThread(StreamThread&&) noexcept = default;
  StreamThread& operator=(StreamThread&& other) noexcept;
  ~StreamThread() { stop(); }

  std::shared_ptr<transport::XboxStreamShared> shared;
  std::shared_ptr<transport::StreamCounters> counters;
  std::thread thread;  // not joinable when it could not be started

  // Sets the record's stop, wakes its waits and waits for the thread.
  void stop();
};

// The record and "xbox-stream" running `run` with it. `fast_keyframes` is in the record before the thread starts.
StreamThread start_thread(std::shared_ptr<auth::XboxAuth> api, std::string console_id, std::int32_t option,
                          std::int32_t tz_offset_minutes, std::shared_ptr<transport::MediaSink> sink,
                          bool fast_keyframes, SessionRun run, bool start = true, base::Clock clock = {});

struct PlayStartArgs {
  std::shared_ptr<auth::XboxAuth> api;
  std::string console_id;
  std::int32_t option = 1080;
  std::int32_t tz_offset_minutes = 0;
  std::shared_ptr<transport::XboxLiveFlags> live;
  std::shared_ptr<PlayOutput> output;
  VideoSetup video;
  base::Clock clock = {};  // the record's, the SDL loop's
};

// The handle of a running stream; the only owner of its threads. Dropping it stops them in order: the stream
// thread, the video queue, the SDL loop, then each play thread is waited for.
class XboxPlay {
 public:
  XboxPlay() = default;
  XboxPlay(XboxPlay&&) noexcept = default;
  XboxPlay& operator=(XboxPlay&& other) noexcept;
  ~XboxPlay() { stop(); }

  // The stream's status; `Starting` while the handle holds no stream thread.
  transport::XboxStreamStatus status() const;
  // The counters (zero and unused without a stream thread).
  const transport::StreamCounters& counters() const { return *counters_; }
  // The record, or none without a stream thread.
  const std::shared_ptr<transport::XboxStreamShared>& shared() const { return stream_.shared; }
  std::size_t play_threads() const { return threads_.size(); }
  void stop();

 private:
  friend XboxPlay start(PlayStartArgs args, PlayPorts ports);
  std::vector<std::thread> threads_;
  std::shared_ptr<PlaySink> sink_;
  std::shared_ptr<std::atomic<bool>> sdl_stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<transport::StreamCounters> counters_ = std::make_shared<transport::StreamCounters>();
  StreamThread stream_;
};

// Never fails: a thread that can't be started is missing from the handle.
XboxPlay start(PlayStartArgs args, PlayPorts ports = {});

// OpenH264, or the reason it can't be made.
base::Result<decode::DecoderPtr> open_software_decoder();

// The body of "xbox-video": each wait's units decoded as one batch in order, only the last one asked for a picture
// (and the pacing asked for it alone); the status `Failed` "video decoder: {why}" when no decoder can be had.
void video_thread(std::shared_ptr<transport::XboxStreamShared> shared, std::shared_ptr<PlayOutput> output,
                  std::shared_ptr<VideoQueue> units, decode::DecoderPtr decoder, std::function<bool()> pacing,
                  std::function<base::Result<decode::DecoderPtr>()> software = {});

}  // namespace xbox::play
