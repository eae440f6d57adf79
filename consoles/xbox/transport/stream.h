// The record one Xbox stream's threads share: its status with the rule that a final status stays, the data-channel
// table with its lookup, the counters, the message and input sequences, and the stop. The record is the session
// start's progress observer: phases become plain statuses and notes go to the media sink's log.
//
//   auto shared = std::make_shared<xbox::transport::XboxStreamShared>(console_id, auth, sink, clock);
//   xbox::session::start_home_session(auth, slot, shared->console_id, *shared, 1080, tz, shared->stop_token());
//   xbox::transport::set_status(*shared, {XboxStreamStatus::Kind::Connecting});
//   xbox::transport::send_text(*shared, "control", xbox::transport::keyframe_request_message());
//
// Each lock below is held only for a copy or one small update; no path holds two of them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xbox/auth/token.h"
#include "base/result.h"
#include "base/thread_annotations.h"
#include "xbox/home/candidates.h"
#include "xbox/lib/context.h"
#include "xbox/lib/error.h"
#include "xbox/session/start.h"
#include "xbox/transport/live.h"

namespace xbox::transport {

// Counters the app reads for its statistics. Writers: the video thread (pictures, decode_errors), the controller
// thread (controllers, stored), the video track reader (access_units, access_unit_bytes, waiting_drops).
struct StreamCounters {
  std::atomic<std::uint64_t> pictures{0};
  std::atomic<std::uint64_t> decode_errors{0};
  std::atomic<std::uint64_t> controllers{0};
  std::atomic<std::uint64_t> access_units{0};
  std::atomic<std::uint64_t> access_unit_bytes{0};
  std::atomic<std::uint64_t> waiting_drops{0};
};

// Where the transport hands the stream's media; called from several threads at once.
class MediaSink {
 public:
  virtual ~MediaSink() = default;
  virtual void video(std::vector<std::uint8_t> access_unit) = 0;
  virtual void audio(std::span<const std::uint8_t> opus_packet) = 0;
  // Bits 0-15 the duration in ms, 16-23 the low-frequency motor in percent, 24-31 the high-frequency one.
  virtual void rumble(std::uint32_t command) = 0;
  // 1 a fault the user should see, 2 a failed keep-alive, 3 a decode error or refused candidate, 4 a trace line.
  virtual void log(std::uint8_t kind, std::string_view text) = 0;
};

// One WebRTC data channel as the stream uses it. The sends block until the channel took the message.
class DataChannel {
 public:
  enum class ReadyState : std::uint8_t { Connecting, Open, Closing, Closed };
  virtual ~DataChannel() = default;
  virtual std::string label() const = 0;
  virtual ReadyState ready_state() const = 0;
  virtual base::Status send_text(std::string text) = 0;  // an empty text goes as the empty-string message
  virtual base::Status send_binary(std::vector<std::uint8_t> bytes) = 0;
  virtual void close() = 0;
};

// The stream's peer connection as its owner ends it.
class PeerHandle {
 public:
  virtual ~PeerHandle() = default;
  virtual void close() = 0;
};

// The merged state of the open controllers (see input.h for the button bits).
struct PadState {
  std::uint16_t buttons = 0;
  std::int16_t lx = 0, ly = 0, rx = 0, ry = 0;
  std::uint16_t lt = 0, rt = 0;
  friend bool operator==(const PadState&, const PadState&) = default;
};

// An unbounded queue of controller states: the controller thread pushes (until it closes the queue), the stream
// loop takes.
class PadQueue {
 public:
  void push(PadState s);
  // The oldest state, waiting up to `limit` (cut short by a stop); nothing when none came.
  std::optional<PadState> pop(std::chrono::steady_clock::duration limit, std::stop_token stop);
  // The oldest state without waiting.
  std::optional<PadState> try_pop();
  // The controller thread ended: pushes are dropped from now on; what is queued can still be taken.
  void close();
  // Closed and empty: nothing will come any more.
  bool finished() const;
  // A token that fires when a state is queued (at once when one is waiting; never once the queue is finished).
  std::stop_token arrival();

 private:
  mutable base::Mutex mu_;
  std::condition_variable_any cv_;  // waits on mu_ itself, the lock held by the waiter's MutexLock
  std::deque<PadState> items_ QV_GUARDED_BY(mu_);
  bool closed_ QV_GUARDED_BY(mu_) = false;
  std::stop_source arrival_ QV_GUARDED_BY(mu_);
};

class XboxStreamShared final : public session::SessionProgress {
 public:
  XboxStreamShared(std::string console_id, std::shared_ptr<auth::XboxAuth> api, std::shared_ptr<MediaSink> sink,
                   base::Clock clock = {}, std::int32_t option = 1080, std::int32_t tz_offset_minutes = 0);

  const std::string console_id;
  const base::Clock clock;
  const Instant started;  // report timestamps count from here
  const std::shared_ptr<auth::XboxAuth> api;
  const std::shared_ptr<MediaSink> sink;
  const std::shared_ptr<StreamCounters> counters = std::make_shared<StreamCounters>();
  const std::shared_ptr<PadQueue> pad_sender = std::make_shared<PadQueue>();
  const std::int32_t option;             // the stream height handed to the session start (720 or 1080)
  const std::int32_t tz_offset_minutes;  // the local time-zone offset handed to the session start

  std::atomic<std::uint32_t> input_seq{0};    // each input report takes the value before the increment
  std::atomic<std::uint32_t> message_seq{0};  // each "message" text takes the value after the increment
  std::atomic<bool> keyframe_wanted{false};
  std::atomic<bool> fast_keyframes{false};

  // A copy of the status, taken under its lock.
  XboxStreamStatus status() const;
  // The stop: sets `stopping` and wakes every wait under stop_token().
  void request_stop() noexcept;
  bool stopping() const noexcept { return stopping_.load(); }
  std::stop_token stop_token() const noexcept { return stop_.get_token(); }

  // The session start's observer: phase n is the plain status n + 1 (while no final status came); a note goes to
  // the sink's log unchanged.
  void phase(std::uint8_t n) override;
  void note(std::uint8_t kind, std::string_view text) override { log(kind, text); }
  void log(std::uint8_t kind, std::string_view text);

  // Local candidates gathered so far (the candidate handler adds, the connection sequence reads).
  void add_local_candidate(home::IceCandidate c);
  std::vector<home::IceCandidate> local_candidates() const;

 private:
  friend void set_status(XboxStreamShared& shared, XboxStreamStatus next);
  friend std::shared_ptr<DataChannel> channel(const XboxStreamShared& shared, std::string_view label);
  friend std::shared_ptr<DataChannel> channel_entry(const XboxStreamShared& shared, std::string_view label);
  friend void register_channel(XboxStreamShared& shared, std::shared_ptr<DataChannel> ch);
  friend void clear_channels(XboxStreamShared& shared);

  mutable base::Mutex status_mu_;  // guards status_: every thread may read or write
  XboxStreamStatus status_ QV_GUARDED_BY(status_mu_);
  mutable base::Mutex channels_mu_;  // guards channels_: filled by the connection sequence, read by every sender
  std::unordered_map<std::string, std::shared_ptr<DataChannel>> channels_ QV_GUARDED_BY(channels_mu_);
  mutable base::Mutex candidates_mu_;  // guards candidates_: the candidate handler writes, the connection reads
  std::vector<home::IceCandidate> candidates_ QV_GUARDED_BY(candidates_mu_);
  std::atomic<bool> stopping_{false};
  std::stop_source stop_;
};

// Stores `next` unless a final status is already there (then `next` is dropped).
void set_status(XboxStreamShared& shared, XboxStreamStatus next);
// Puts the channel under its label, replacing (and releasing) an earlier one.
void register_channel(XboxStreamShared& shared, std::shared_ptr<DataChannel> ch);
// Empties the table, releasing every channel it held (outside the lock).
void clear_channels(XboxStreamShared& shared);
// The channel of that label when it is open at this moment; nothing otherwise (the entry stays).
std::shared_ptr<DataChannel> channel(const XboxStreamShared& shared, std::string_view label);
// The table's entry under that label whatever its channel's state; nothing when there is none.
std::shared_ptr<DataChannel> channel_entry(const XboxStreamShared& shared, std::string_view label);
// Sends one text on the channel of that label when it is open; with none, or when the send fails, the text is lost.
void send_text(const XboxStreamShared& shared, std::string_view label, std::string text);
// "WebRTC: {description}".
XboxError webrtc_error(std::string_view description);

}  // namespace xbox::transport
