/*
 * Carries one stream from the transport to the app over up to three threads joined by two queues.
 * Video access units go from PlaySink through the video queue to video_thread, which hands
 * finished pictures to the output. Opus packets are decoded inside the sink, on the thread that
 * delivers them, and share the sound queue with rumble commands on their way to the controller
 * loop. The threads share one stream record, whose counters the handle exposes too. XboxPlay owns
 * the threads, and its stop relies on a fixed order to end them.
 */
#include "xbox/play/xbox_play.h"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <utility>

#include "base/thread_name.h"
#include "decode/decoders.h"
#include "xbox/transport/run.h"
#include "xbox/transport/workers.h"

namespace xbox::play {
namespace {

using transport::XboxStreamStatus;
using Kind = XboxStreamStatus::Kind;

// Linux refuses thread names longer than 15 characters, and the result is ignored here, so a new
// name has to fit.
void name_thread(const char* name) {
  ::pthread_setname_np(::pthread_self(), name);
  base::register_thread_name(name);
}

// A thread, or nothing when the system refused one.
template <class F>
std::optional<std::thread> spawn(F f) {
  // The callable is moved into the thread, so its captures are gone when the start fails; a caller
  // must keep its own reference to whatever it still has to close.
  try {
    return std::thread(std::move(f));
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

base::Result<OpusPtr> libopus_decoder() {
  int err = OPUS_OK;
  OpusPtr d(opus_decoder_create(48000, 2, &err));
  if (err != OPUS_OK || !d) return base::Error(opus_strerror(err));
  return d;
}

}  // namespace

SessionRun webrtc_session(std::shared_ptr<transport::PeerFactory> factory) {
  // The factory is captured by value, which keeps it alive as long as the returned function.
  return [factory](const std::shared_ptr<transport::XboxStreamShared>& shared) {
    std::shared_ptr<transport::Workers> workers;
    try {
      workers = std::make_shared<transport::Workers>(2);
    } catch (const std::exception& e) {
      // An exception that left a thread's body would end the process, so the reason goes into the
      // status instead.
      transport::set_status(*shared, {Kind::Failed, e.what()});
      return;
    }
    transport::run_stream(shared, *shared->pad_sender, *factory, workers);
    workers->stop();
  };
}

PlaySink::PlaySink(std::shared_ptr<transport::XboxLiveFlags> live, std::shared_ptr<PlayOutput> output,
                   std::shared_ptr<VideoQueue> video, std::shared_ptr<SoundQueue> sound,
                   std::function<base::Result<OpusPtr>()> opus)
    : live_(std::move(live)),
      output_(std::move(output)),
      video_(std::move(video)),
      sound_(std::move(sound)),
      make_opus_(opus ? std::move(opus) : libopus_decoder) {}

// The queue pointer is copied under the lock and used outside it. If close_video runs in between,
// the copy still points to a live queue, whose closed flag makes the send drop the unit.
void PlaySink::video(std::vector<std::uint8_t> access_unit) {
  std::shared_ptr<VideoQueue> q;
  {
    base::MutexLock lock(video_mu_);
    q = video_;
  }
  if (q) (void)q->send(std::move(access_unit));
}

void PlaySink::close_video() {
  std::shared_ptr<VideoQueue> q;
  {
    base::MutexLock lock(video_mu_);
    // Leaving null behind makes later units drop at once and a second call do nothing.
    q = std::exchange(video_, nullptr);
  }
  if (q) q->close();
}

void PlaySink::audio(std::span<const std::uint8_t> opus_packet) {
  // Tested before any lock or decoding, so a muted stream costs no decode and doesn't create the
  // decoder.
  if (gain(*live_) == 0.0f) return;
  base::MutexLock dlock(decoder_mu_);
  // A failed make leaves decoder_ null, so the next audible packet tries again and logs again.
  if (!decoder_) {
    auto made = make_opus_();
    if (!made) {
      output_->log(1, "sound: " + made.error().text());
      return;
    }
    decoder_ = std::move(*made);
  }
  base::MutexLock block(pcm_mu_);
  // Opus counts samples per channel: the 11520-element buffer is offered as 5760, and a 20 ms
  // packet returns n = 960, of which 2 * 960 = 1920 interleaved values are sent on.
  const int n = opus_decode(decoder_.get(), opus_packet.data(), static_cast<opus_int32>(opus_packet.size()),
                            pcm_.data(), static_cast<int>(pcm_.size() / 2), 0);
  // A negative count is an Opus error code; the packet is dropped and the decoder kept for the
  // next one.
  if (n < 0) return;
  base::MutexLock slock(sound_mu_);
  (void)sound_->send(Pcm(pcm_.begin(), pcm_.begin() + 2 * n));
}

void PlaySink::rumble(std::uint32_t command) {
  base::MutexLock lock(sound_mu_);
  (void)sound_->send(Rumble{command});
}

void PlaySink::log(std::uint8_t kind, std::string_view text) { output_->log(kind, text); }

// The held thread is stopped first, because assigning over a joinable std::thread terminates the
// process, and stop still needs the old record to ask for the end.
StreamThread& StreamThread::operator=(StreamThread&& other) noexcept {
  if (this != &other) {
    stop();
    shared = std::move(other.shared);
    counters = std::move(other.counters);
    thread = std::move(other.thread);
  }
  return *this;
}

// The request has to precede the join, or the join would last until the session ended by itself.
// Repeated calls and moved-from objects are fine: there is then nothing left to join.
void StreamThread::stop() {
  if (shared) shared->request_stop();
  if (thread.joinable()) thread.join();
}

StreamThread start_thread(std::shared_ptr<auth::XboxAuth> api, std::string console_id, std::int32_t option,
                          std::int32_t tz_offset_minutes, std::shared_ptr<transport::MediaSink> sink,
                          bool fast_keyframes, SessionRun run, bool start, base::Clock clock) {
  StreamThread t;
  t.shared = std::make_shared<transport::XboxStreamShared>(std::move(console_id), std::move(api), std::move(sink),
                                                           std::move(clock), option, tz_offset_minutes);
  t.counters = t.shared->counters;
  // Set before the thread starts: the track and peer handlers read it from their first event on.
  t.shared->fast_keyframes = fast_keyframes;
  if (!start) return t;
  // The thread holds its own reference to the record, so the record outlives the session whatever
  // the handle does.
  auto th = spawn([shared = t.shared, run = std::move(run)] {
    name_thread("xbox-stream");
    if (run) run(shared);
  });
  if (th) t.thread = std::move(*th);
  return t;
}

base::Result<decode::DecoderPtr> open_software_decoder() {
  auto d = decode::new_openh264();
  if (d) return d;
  std::string why = d.error().text();
  // video_thread puts this prefix before the reason, so it is cut here: "video decoder: no memory"
  // becomes "no memory" and shows the prefix once in the status.
  constexpr std::string_view prefix = "video decoder: ";
  if (why.starts_with(prefix)) why.erase(0, prefix.size());
  return base::Error(why);
}

void video_thread(std::shared_ptr<transport::XboxStreamShared> shared, std::shared_ptr<PlayOutput> output,
                  std::shared_ptr<VideoQueue> units, decode::DecoderPtr decoder, std::function<bool()> pacing,
                  std::function<base::Result<decode::DecoderPtr>()> software) {
  // A missing decoder is made on this thread, so a slow or failed open doesn't hold up `start`.
  if (!decoder) {
    auto made = software ? software() : open_software_decoder();
    if (!made) {
      transport::set_status(*shared, {Kind::Failed, "video decoder: " + made.error().text()});
      return;
    }
    decoder = std::move(*made);
  }
  transport::StreamCounters& counters = *shared->counters;
  std::vector<std::vector<std::uint8_t>> batch;
  // Ends only when the queue is closed and empty, so units queued before the close are still
  // decoded.
  while (auto first = units->receive()) {
    batch.clear();
    batch.push_back(std::move(*first));
    while (auto more = units->try_receive()) batch.push_back(std::move(*more));
    // Older units are decoded too, since later H.264 pictures may refer to them. With three units
    // waiting, the calls ask for a picture as false, false, then whatever pacing says.
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const bool last = i + 1 == batch.size();
      const bool want = last && (!pacing || pacing());
      decode::DecodeOutcome out = decoder->decode(batch[i], want);
      // An error doesn't end the batch: the flag asks for a keyframe to recover from, and the
      // remaining units are still decoded.
      if (auto* f = std::get_if<decode::Failed>(&out)) {
        counters.decode_errors++;
        shared->keyframe_wanted = true;
        output->log(3, "video: " + f->text);
      } else if (std::holds_alternative<decode::SizeOnly>(out)) {
        // A last unit decoded without a picture still counts, so `pictures` grows by at most one a
        // batch.
        if (last) counters.pictures++;
      } else if (auto* p = std::get_if<decode::DecodedPicture>(&out)) {
        if (last) {
          counters.pictures++;
          output->picture(std::move(*p));
        }
      }
    }
  }
}

XboxPlay& XboxPlay::operator=(XboxPlay&& other) noexcept {
  if (this != &other) {
    stop();
    threads_ = std::move(other.threads_);
    sink_ = std::move(other.sink_);
    sdl_stop_ = std::move(other.sdl_stop_);
    counters_ = std::move(other.counters_);
    stream_ = std::move(other.stream_);
  }
  return *this;
}

transport::XboxStreamStatus XboxPlay::status() const {
  // A session that has ended by itself stays joinable, so its final status can be read until stop
  // joins the thread; after that the default status is returned.
  if (!stream_.thread.joinable() || !stream_.shared) return {};
  return stream_.shared->status();
}

// The video thread sleeps in receive until its queue closes, so the close must come before the
// joins. The null checks cover an empty or moved-from handle.
void XboxPlay::stop() {
  stream_.stop();
  if (sink_) sink_->close_video();
  if (sdl_stop_) sdl_stop_->store(true);
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

XboxPlay start(PlayStartArgs args, PlayPorts ports) {
  XboxPlay play;
  auto video = std::make_shared<VideoQueue>();
  auto sound = std::make_shared<SoundQueue>();
  play.sink_ = std::make_shared<PlaySink>(args.live, args.output, video, sound, std::move(ports.opus));
  // The session may deliver before the other two threads exist; the queues hold what arrives
  // meanwhile.
  play.stream_ = start_thread(args.api, args.console_id, args.option, args.tz_offset_minutes, play.sink_,
                              args.video.fast_keyframes, std::move(ports.run), ports.start_stream_thread, args.clock);
  play.counters_ = play.stream_.counters;
  const auto shared = play.stream_.shared;
  // Mutable, so that the captured decoder can be moved on into video_thread.
  if (auto t = spawn([shared, output = args.output, video, decoder = std::move(args.video.decoder),
                      pacing = std::move(args.video.pacing), software = std::move(ports.software_decoder)]() mutable {
        name_thread("xbox-video");
        video_thread(shared, output, video, std::move(decoder), std::move(pacing), std::move(software));
        video->close();  // the receiver is gone: later units are dropped
      })) {
    play.threads_.push_back(std::move(*t));
  } else {
    // Without a receiver the unbounded queue would grow for the whole stream; closed, it drops
    // each unit.
    video->close();
  }
  if (auto t = spawn([shared, live = args.live, output = args.output, sound, stop = play.sdl_stop_,
                      hooks = std::move(ports.sdl)]() mutable {
        name_thread("xbox-sdl");
        controller_loop(shared, live, output, sound, stop, std::move(hooks));
      })) {
    play.threads_.push_back(std::move(*t));
  } else {
    sound->close();
  }
  return play;
}

}  // namespace xbox::play
