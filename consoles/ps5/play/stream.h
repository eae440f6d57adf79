// One PS5 stream inside the main program: the library session with a handler that decodes the console's video into
// pictures for the receiver, its Opus sound into 16-bit samples for the "ps5-sdl" thread, passes rumble and events
// on and asks for key frames after losses; the "ps5-sdl" thread beside it; login PINs; the stop in a fixed order.
//
//   auto play = ps::play::run(std::move(stream));
//   if (!play) return status("PS5: " + play.error().text());
//   ...
//   ps::play::stop(*play);   // no callback of the stream reaches the sink after this
//
// Locks, each held briefly: the decoder lock (one decode at a time), the key-frame lock, the Opus lock, the sound
// queue's lock, the session slot's lock. The only nesting is the Opus lock held while the sound queue's lock is taken;
// nothing takes them the other way round.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "decode/picture.h"
#include "ps5/lib/lib.h"

struct OpusDecoder;

namespace ps::play {

// The receiver of a stream's pictures, events and log lines (level 1 error, 2 warning, 4 info). Called from the
// library's threads, several at once, and from the "ps5-sdl" thread (log lines).
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  virtual void on_picture(decode::DecodedPicture picture) = 0;
  virtual void on_event(const ps::lib::Event& e) = 0;
  virtual void on_log(std::uint32_t level, std::string_view text) = 0;
};

// The stream sound the user sets, read on every packet; each value is written whole, without a lock.
struct LiveSound {
  std::atomic<std::uint32_t> volume{100};  // 0-100 as the program sets it; more counts as 100
  std::atomic<bool> on{true};
};

// All 0 at start; the worker reads them without locks.
struct StreamCounters {
  std::atomic<std::uint64_t> frames_decoded{0};
  std::atomic<std::uint64_t> decode_errors{0};
  std::atomic<std::uint64_t> controllers_open{0};  // written by the "ps5-sdl" thread
  std::atomic<std::uint64_t> frames_lost{0};       // the sum of the library's lost-frame counts
};

// What the handler hands the "ps5-sdl" thread, in order of sending.
struct SoundFormat {
  std::uint32_t channels = 0;
  std::uint32_t rate = 0;
  friend bool operator==(const SoundFormat&, const SoundFormat&) = default;
};
struct SoundSamples {
  std::vector<std::int16_t> samples;  // interleaved
  friend bool operator==(const SoundSamples&, const SoundSamples&) = default;
};
struct SoundRumble {
  std::uint8_t left = 0;
  std::uint8_t right = 0;
  friend bool operator==(const SoundRumble&, const SoundRumble&) = default;
};
using SoundMsg = std::variant<SoundFormat, SoundSamples, SoundRumble>;

// An unbounded queue from the library's threads to the "ps5-sdl" thread. Once the receiver is gone (the thread
// ended or never ran) what is sent is dropped.
class SoundQueue {
 public:
  void send(SoundMsg msg);
  // Every waiting message, in order.
  std::vector<SoundMsg> take_all();
  // How many messages wait.
  std::size_t waiting();
  void close_receiver();

 private:
  base::Mutex lock_;
  std::deque<SoundMsg> messages_ QV_GUARDED_BY(lock_);
  bool receiver_open_ QV_GUARDED_BY(lock_) = true;
};

// The merged controller the console gets: buttons (the library's bits), triggers 0-255 and the four stick axes.
struct PadState {
  std::uint32_t buttons = 0;
  std::uint8_t l2 = 0;
  std::uint8_t r2 = 0;
  std::int16_t left_x = 0, left_y = 0, right_x = 0, right_y = 0;
  friend bool operator==(const PadState&, const PadState&) = default;
};

// The running session as the handler and the "ps5-sdl" thread reach it; the library's session in the program.
class SessionPort {
 public:
  virtual ~SessionPort() = default;
  virtual void set_controller(const PadState& state) = 0;
  virtual void set_login_pin(std::string_view pin) = 0;
  virtual void request_idr() = 0;
};
using SessionPtr = std::unique_ptr<SessionPort>;

// Nothing, or the started session; `lock` is held by the "ps5-sdl" thread's sends, the login PIN and the stop.
struct SessionSlot {
  base::Mutex lock;
  SessionPtr session QV_GUARDED_BY(lock);
};

// Whether Opus decodes at this rate (8, 12, 16, 24 or 48 kHz).
bool opus_rate(std::uint32_t rate);

// The session's handler, shared by the library's threads. Outlives the session: the library lets go of it only after
// the session's threads have been joined.
class StreamHandler {
 public:
  // decoder: not null. frame_due: none means every picture is wanted. clock: the key-frame limit's.
  StreamHandler(std::shared_ptr<StreamSink> sink, std::shared_ptr<StreamCounters> counters, decode::DecoderPtr decoder,
                std::function<bool()> frame_due, bool fast_recovery, std::shared_ptr<SoundQueue> sound,
                base::Clock clock = {});
  ~StreamHandler();
  StreamHandler(const StreamHandler&) = delete;
  StreamHandler& operator=(const StreamHandler&) = delete;

  // The session key-frame requests go to (null: none, from then on nothing is asked).
  void set_session(SessionPort* session);

  void on_event(const ps::lib::Event& e);
  // false when the sample failed to decode (the library then treats the frame as lost).
  bool on_video(std::span<const std::uint8_t> sample, std::int32_t frames_lost);
  void on_audio_format(std::uint32_t channels, std::uint32_t rate);
  void on_audio_frame(std::span<const std::uint8_t> packet);
  void on_log(std::uint32_t level, std::string_view text);
  // At most one a 200 ms, and only with fast recovery on and a session known.
  void request_idr();

 private:
  const std::shared_ptr<StreamSink> sink_;
  const std::shared_ptr<StreamCounters> counters_;
  const std::function<bool()> frame_due_;
  const bool fast_recovery_;
  const base::Clock clock_;

  base::Mutex decoder_lock_;
  decode::DecoderPtr decoder_ QV_GUARDED_BY(decoder_lock_);

  base::Mutex idr_lock_;
  SessionPort* session_ QV_GUARDED_BY(idr_lock_) = nullptr;
  std::optional<std::chrono::steady_clock::time_point> last_idr_ QV_GUARDED_BY(idr_lock_);

  base::Mutex opus_lock_;
  OpusDecoder* opus_ QV_GUARDED_BY(opus_lock_) = nullptr;
  std::uint32_t opus_channels_ QV_GUARDED_BY(opus_lock_) = 1;

  const std::shared_ptr<SoundQueue> sound_;
};

// What one stream is started with.
struct Stream {
  std::string address;
  std::array<std::uint8_t, 16> regist_key{};
  std::array<std::uint8_t, 16> morning{};
  ps::lib::VideoProfile profile;
  std::shared_ptr<LiveSound> sound;
  std::shared_ptr<StreamSink> sink;
  decode::DecoderPtr decoder;      // none: OpenH264
  std::function<bool()> frame_due;  // none: every picture
  bool fast_recovery = false;
};

// The controller and sound thread's seams: its clock (the 4 ms wait, the 500 ms resend) and the SDL start-up steps a
// test may make fail.
struct ControllerOptions {
  base::Clock clock;
  // SDL_InitSubSystem; the SDL error text on failure.
  std::function<base::Status(std::uint32_t flags)> init_subsystem;
};

// What the stream is started over; tests put a scripted session in the library's place.
struct PlayPorts {
  // Starts the library session with the handler (default: ps::lib::start_session).
  std::function<base::Result<SessionPtr>(const Stream& stream, std::unique_ptr<ps::lib::SessionHandler> handler)>
      start_session;
  ControllerOptions controller;
  bool controllers = true;  // false: no "ps5-sdl" thread (the stream's picture and events alone)
  base::Clock clock;  // the key-frame limit's clock
};

class PlaySession {
 public:
  PlaySession() = default;
  PlaySession(PlaySession&&) noexcept = default;
  PlaySession& operator=(PlaySession&&) noexcept = default;
  ~PlaySession();  // stops a stream still running

  std::shared_ptr<SessionSlot> slot;
  std::shared_ptr<std::atomic<bool>> quit;
  std::shared_ptr<StreamCounters> counters;
  std::shared_ptr<StreamHandler> handler;
  std::thread controller;  // absent when it could not be started
};

// Starts the stream: the session, then the "ps5-sdl" thread. Errors: the decoder's text when OpenH264 cannot be made,
// the library's text (or "bad address") when the session cannot start.
base::Result<PlaySession> run(Stream stream, PlayPorts ports = {});
// Raises the quit flag, joins the "ps5-sdl" thread, takes the session out and stops it. After it returns no callback
// of this stream reaches the sink. A second call does nothing.
void stop(PlaySession& play);
// Hands the PIN to the session when there is one and the text has no NUL byte; otherwise nothing.
void set_login_pin(PlaySession& play, std::string_view pin);

// The "ps5-sdl" thread's body: returns when the quit flag is raised, or at once when SDL cannot be used.
void controller_loop(std::shared_ptr<SoundQueue> sound, std::shared_ptr<SessionSlot> slot,
                     std::shared_ptr<std::atomic<bool>> quit, std::shared_ptr<LiveSound> live,
                     std::shared_ptr<StreamSink> sink, std::shared_ptr<StreamCounters> counters,
                     ControllerOptions options = {});

}  // namespace ps::play
