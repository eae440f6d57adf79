/*
 * Connects the library's session callbacks to the rest of the stream: video is decoded and handed
 * to the sink, sound and rumble go through a queue to the controller thread, and losses turn into
 * key-frame requests. The run function builds the queue, counters and handler first, then starts
 * the session and, if wanted, the thread. The handler keeps only a raw session pointer, so stop
 * must clear it before the session is destroyed. SoundQueue and the session slot are the two
 * places where the library's side and the controller thread meet.
 */
#include "ps5/play/stream.h"

#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "decode/decoders.h"

namespace ps::play {

using namespace std::chrono_literals;

void SoundQueue::send(SoundMsg msg) {
  base::MutexLock g(lock_);
  if (receiver_open_) messages_.push_back(std::move(msg));
}

// Moves the messages out under the lock, so the caller can work through them, slow SDL calls
// included, without holding up a sender.
std::vector<SoundMsg> SoundQueue::take_all() {
  base::MutexLock g(lock_);
  std::vector<SoundMsg> out(std::make_move_iterator(messages_.begin()), std::make_move_iterator(messages_.end()));
  messages_.clear();
  return out;
}

std::size_t SoundQueue::waiting() {
  base::MutexLock g(lock_);
  return messages_.size();
}

// Both steps share one lock hold: a send either lands before the clear and is discarded, or sees
// the closed flag and drops its message. Nothing can pile up in a queue that no one reads.
void SoundQueue::close_receiver() {
  base::MutexLock g(lock_);
  receiver_open_ = false;
  messages_.clear();
}

bool opus_rate(std::uint32_t rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

StreamHandler::StreamHandler(std::shared_ptr<StreamSink> sink, std::shared_ptr<StreamCounters> counters,
                             decode::DecoderPtr decoder, std::function<bool()> frame_due, bool fast_recovery,
                             std::shared_ptr<SoundQueue> sound, base::Clock clock)
    : sink_(std::move(sink)),
      counters_(std::move(counters)),
      frame_due_(std::move(frame_due)),
      fast_recovery_(fast_recovery),
      clock_(std::move(clock)),
      decoder_(std::move(decoder)),
      sound_(std::move(sound)) {}

StreamHandler::~StreamHandler() {
  if (opus_) opus_decoder_destroy(opus_);
}

// Waits for the key-frame lock, which request_idr keeps while it calls the session. Once this
// returns with null, no request is still using the old pointer.
void StreamHandler::set_session(SessionPort* session) {
  base::MutexLock g(idr_lock_);
  session_ = session;
}

void StreamHandler::on_event(const ps::lib::Event& e) {
  if (const auto* r = std::get_if<ps::lib::Rumble>(&e)) sound_->send(SoundRumble{r->left, r->right});
  sink_->on_event(e);
}

bool StreamHandler::on_video(std::span<const std::uint8_t> sample, std::int32_t frames_lost) {
  if (frames_lost > 0) {
    counters_->frames_lost += static_cast<std::uint64_t>(frames_lost);
    // Asked before decoding, since the loss is known whether or not this sample decodes. If
    // decoding then fails, the second request normally falls inside the 200 ms limit and is
    // dropped.
    request_idr();
  }
  // The sample goes to the decoder even when no picture is due; the flag only tells it whether one
  // is wanted.
  const bool want = frame_due_ ? frame_due_() : true;
  decode::DecodeOutcome outcome;
  {
    base::MutexLock g(decoder_lock_);
    outcome = decoder_->decode(sample, want);
  }
  if (auto* failed = std::get_if<decode::Failed>(&outcome)) {
    ++counters_->decode_errors;
    sink_->on_log(2, "video: " + failed->text);
    request_idr();
    return false;
  }
  // No output is not an error: the library is told the sample was accepted, and the decoded count
  // stays as it was.
  if (std::holds_alternative<decode::Nothing>(outcome)) return true;
  ++counters_->frames_decoded;
  if (auto* picture = std::get_if<decode::DecodedPicture>(&outcome)) sink_->on_picture(std::move(*picture));
  return true;
}

void StreamHandler::request_idr() {
  if (!fast_recovery_) return;
  base::MutexLock g(idr_lock_);
  const auto at = clock_.now();
  // With a session known, requests at 0, 150 and 210 ms send the first and third: 150 is too
  // early, and the limit counts from the last one sent, not the last one asked.
  if (last_idr_ && at - *last_idr_ < 200ms) return;
  // Checked before the time is stored, so a request made while no session is set doesn't use up
  // the 200 ms.
  if (!session_) return;
  last_idr_ = at;
  session_->request_idr();
}

void StreamHandler::on_audio_format(std::uint32_t channels, std::uint32_t rate) {
  // Sound is decoded as mono or stereo only: 0 or 1 channels give 1, and 6 give 2.
  const std::uint32_t count = channels < 2 ? 1 : 2;
  int err = OPUS_OK;
  OpusDecoder* fresh =
      rate > static_cast<std::uint32_t>(INT32_MAX) ? nullptr : opus_decoder_create(static_cast<opus_int32>(rate),
                                                                                    static_cast<int>(count), &err);
  if (!fresh) {
    // A rate above INT32_MAX never reaches Opus, so err still says OK and needs an error code for
    // the log text.
    if (err == OPUS_OK) err = OPUS_BAD_ARG;
    sink_->on_log(1, std::string("sound: ") + opus_strerror(err));
  }
  {
    // A format Opus refuses drops the decoder of the one before: its packets would not match what is played.
    base::MutexLock g(opus_lock_);
    if (opus_) opus_decoder_destroy(opus_);
    opus_ = fresh;
    opus_channels_ = count;
  }
  // Sent even when Opus refused the format: the receiving thread closes the old playback device on
  // each format message.
  sound_->send(SoundFormat{count, rate});
}

void StreamHandler::on_audio_frame(std::span<const std::uint8_t> packet) {
  base::MutexLock g(opus_lock_);
  if (!opus_) return;
  constexpr std::size_t kFrames = 5760;  // 120 ms at 48 kHz
  std::vector<std::int16_t> pcm(opus_channels_ * kFrames, 0);
  const int n = opus_decode(opus_, packet.empty() ? nullptr : packet.data(), static_cast<opus_int32>(packet.size()),
                            pcm.data(), static_cast<int>(kFrames), 0);
  if (n < 0) {
    sink_->on_log(2, std::string("sound: ") + opus_strerror(n));
    return;
  }
  // Opus returns samples per channel, so 480 in stereo keeps 960 values of the buffer.
  pcm.resize(std::min(pcm.size(), opus_channels_ * static_cast<std::size_t>(n)));
  sound_->send(SoundSamples{std::move(pcm)});
}

void StreamHandler::on_log(std::uint32_t level, std::string_view text) { sink_->on_log(level, text); }

namespace {

// The library's side of the handler: a second owner, released by the library once its threads are joined.
class LibHandler final : public ps::lib::SessionHandler {
 public:
  explicit LibHandler(std::shared_ptr<StreamHandler> h) : h_(std::move(h)) {}
  void event(const ps::lib::Event& e) override { h_->on_event(e); }
  bool video(std::span<const std::uint8_t> sample, std::int32_t frames_lost) override {
    return h_->on_video(sample, frames_lost);
  }
  void audio_format(std::uint32_t channels, std::uint32_t rate) override { h_->on_audio_format(channels, rate); }
  void audio_frame(std::span<const std::uint8_t> frame) override { h_->on_audio_frame(frame); }
  void log(std::uint32_t level, std::string_view text) override { h_->on_log(level, text); }

 private:
  std::shared_ptr<StreamHandler> h_;
};

class LibSession final : public SessionPort {
 public:
  explicit LibSession(ps::lib::Session s) : s_(std::move(s)) {}
  // The wrapper owns the library session, so destroying the SessionPtr is what ends it.
  ~LibSession() override { s_.release(); }
  void set_controller(const PadState& p) override {
    s_.set_controller(p.buttons, p.l2, p.r2, p.left_x, p.left_y, p.right_x, p.right_y);
  }
  void set_login_pin(std::string_view pin) override { s_.set_login_pin(pin); }
  void request_idr() override { s_.request_idr(); }

 private:
  ps::lib::Session s_;
};

base::Result<SessionPtr> start_library_session(const Stream& s, std::unique_ptr<ps::lib::SessionHandler> handler) {
  auto session = ps::lib::start_session(s.address, s.regist_key, s.morning, s.profile, std::move(handler));
  if (!session) return session.error();
  return SessionPtr(std::make_unique<LibSession>(std::move(*session)));
}

}  // namespace

base::Result<PlaySession> run(Stream stream, PlayPorts ports) {
  if (!stream.decoder) {
    auto made = decode::new_openh264();
    if (!made) return made.error();
    stream.decoder = std::move(*made);
  }
  auto sound = std::make_shared<SoundQueue>();
  auto counters = std::make_shared<StreamCounters>();
  // The sink and sound queue are copied because the controller thread needs them too, while the
  // decoder is moved and belongs to the handler alone.
  auto handler = std::make_shared<StreamHandler>(
      stream.sink, counters, std::move(stream.decoder), std::move(stream.frame_due), stream.fast_recovery, sound,
      ports.clock);
  if (!ports.start_session) ports.start_session = start_library_session;
  auto session = ports.start_session(stream, std::make_unique<LibHandler>(handler));
  if (!session) return session.error();
  // Callbacks may already run by now; key-frame requests made before this line find no session and
  // are dropped.
  handler->set_session(session->get());

  PlaySession play;
  play.slot = std::make_shared<SessionSlot>();
  {
    base::MutexLock lock(play.slot->lock);
    play.slot->session = std::move(*session);
  }
  play.quit = std::make_shared<std::atomic<bool>>(false);
  play.counters = counters;
  play.handler = handler;
  if (!ports.controllers) {
    sound->close_receiver();
    return play;
  }
  try {
    // The queue is captured by copy, so the catch below can still close it when the thread fails
    // to start.
    play.controller = std::thread([sound, slot = play.slot, quit = play.quit, live = stream.sound, sink = stream.sink,
                                   counters, options = std::move(ports.controller)]() mutable {
      pthread_setname_np(pthread_self(), "ps5-sdl");
      controller_loop(std::move(sound), std::move(slot), std::move(quit), std::move(live), std::move(sink),
                      std::move(counters), std::move(options));
    });
  } catch (const std::system_error&) {
    sound->close_receiver();  // the stream goes on without controllers and sound
  }
  return play;
}

// The order matters. The controller thread is joined first because it sends through the slot, then
// the handler forgets the session, and only then is the session destroyed. The null checks let
// this run on a moved-from or already stopped PlaySession.
void stop(PlaySession& play) {
  if (play.quit) *play.quit = true;
  if (play.controller.joinable()) play.controller.join();
  if (play.handler) play.handler->set_session(nullptr);
  // Taken out under the lock but destroyed after it, so a login PIN arriving meanwhile finds an
  // empty slot instead of waiting for the library's threads to join.
  SessionPtr session;
  if (play.slot) {
    base::MutexLock g(play.slot->lock);
    session = std::move(play.slot->session);
  }
  session.reset();  // stops the library session and joins its threads; the handler's last library owner goes
}

PlaySession::~PlaySession() { stop(*this); }

void set_login_pin(PlaySession& play, std::string_view pin) {
  if (!play.slot || pin.find('\0') != std::string_view::npos) return;
  base::MutexLock g(play.slot->lock);
  if (play.slot->session) play.slot->session->set_login_pin(pin);
}

}  // namespace ps::play
