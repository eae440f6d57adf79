/*
 * Takes one run of the capture thread from the sign-in and console checks to the end of a stream.
 * The settings are read once and one frame sink is built from them; then a loop looks at the
 * play's status and the presence signals about every 100 ms. A Home signal drops the play and a
 * later signal starts another from the same PlayStart, so sink and statistics carry over the
 * pause. Each early return waits first, so a failing run isn't repeated at once.
 */
#include "xbox/xbox_native/source.h"

#include <chrono>
#include <optional>
#include <utility>

#include "capture/status_lines.h"
#include "console_stream/decoder.h"
#include "start/panic.h"

namespace xbox_native {
namespace {

using namespace std::chrono_literals;
using xbox::transport::XboxStreamStatus;
using StatusKind = XboxStreamStatus::Kind;

// end_of_stream compares a failure's text with this, letter for letter, to decide whether the
// tokens are dropped; rewording one side alone would leave them saved.
constexpr std::string_view kSignedOutText = "Signed out of Microsoft. Sign in again in Source.";
// The source's own status lines with a runtime part: phrases the pages translate ("{name}": the console's name); a
// library's or the system's words go to the log.
constexpr std::string_view kPausedAtHome = "Paused while {name} shows Home (so the game keeps HDR and Atmos)";
constexpr std::string_view kNoPictureThread = "The stream's picture could not be prepared; open the program again.";

class XboxPlayRun final : public RunningPlay {
 public:
  explicit XboxPlayRun(xbox::play::XboxPlay play) : play_(std::move(play)) {}
  XboxStreamStatus status() const override { return play_.status(); }
  std::uint64_t controllers() const override { return play_.counters().controllers.load(); }
  std::uint64_t waiting_drops() const override { return play_.counters().waiting_drops.load(); }

 private:
  xbox::play::XboxPlay play_;
};

// These options take effect when a stream starts, in the frame sink, the decoder and the play's
// arguments. A difference therefore ends the run, while changes to other options don't.
bool settings_changed(const capture::StreamOpts& now, const capture::StreamOpts& snap) {
  return now.threaded != snap.threaded || now.hardware_decoder != snap.hardware_decoder ||
         now.xbox_height != snap.xbox_height || now.fast_recovery != snap.fast_recovery;
}

// One run of the source thread with what it holds.
class SourceRun {
 public:
  SourceRun(const std::shared_ptr<capture::CaptureState>& capture, const std::shared_ptr<std::atomic<bool>>& stop,
            const std::shared_ptr<XboxState>& xbox, SourcePorts& ports)
      : capture_(capture), stop_(stop), xbox_(xbox), ports_(ports), clock_(ports.clock) {}

  void run();

 private:
  bool stopped() const { return stop_->load() || xbox_->source_restart().load(); }
  // Until `n` has passed, the stop or a restart.
  void wait_for(std::chrono::seconds n) {
    // Sleeps in 200 ms steps, so a stop during a 30 s wait is noticed within about one step.
    const xbox::Instant from = clock_.now();
    while (clock_.now() - from < n && !stopped()) clock_.sleep(200ms);
  }
  PlayPtr begin(const PlayStart& start) {
    return ports_.start_play ? ports_.start_play(start) : start_play(start, xbox_, ports_);
  }
  void status(std::string text) { capture::set_status(*capture_, std::move(text)); }
  void empty_stats() { capture_->stream_stats_text.set(std::string()); }
  void end_of_stream(const XboxStreamStatus& final_status, PlayPtr& play);

  const std::shared_ptr<capture::CaptureState>& capture_;
  const std::shared_ptr<std::atomic<bool>>& stop_;
  const std::shared_ptr<XboxState>& xbox_;
  SourcePorts& ports_;
  const base::Clock& clock_;
};

// drop_tokens doesn't raise the restart flag, so the 15 s wait still runs in full with the reason
// on show; the next run then finds no token and asks for a sign-in. An Ended stream waits 3 s and
// leaves the last error alone.
void SourceRun::end_of_stream(const XboxStreamStatus& final_status, PlayPtr& play) {
  const bool failed = final_status.kind == StatusKind::Failed;
  if (failed && final_status.text == kSignedOutText) xbox_->drop_tokens();
  if (failed) xbox_->set_error(final_status.text);
  play.reset();
  empty_stats();
  status(final_status.text);
  wait_for(failed ? 15s : 3s);
}

void SourceRun::run() {
  // Cleared before anything is read. XboxState changes its record first and raises the flag after,
  // so an earlier change is read below and a later one ends this run. A flag left up would make
  // stopped() true at once.
  xbox_->source_restart().store(false);
  auto api = xbox_->api();
  if (!api) {
    status("Xbox: sign in with a code in Source first.");
    wait_for(30s);
    return;
  }
  const XboxSettings settings = xbox_->settings();
  if (!settings.console) {
    status("Xbox: choose your console in Source first.");
    wait_for(30s);
    return;
  }
  const Console console = *settings.console;
  const capture::StreamOpts snap = capture_->stream_opts.get();
  stream::StatsPtr stats = stream::reset_stats();
  auto made = stream::new_frame_sink(capture_, true, false, false, snap.threaded, stats);
  if (!made) {
    status(std::string(kNoPictureThread));
    xbox_->ports().log_line("[xbox] " + made.error().text());
    wait_for(15s);
    return;
  }
  // Kept for the whole run and used again after a pause. A height of 720 stays 720; anything else,
  // such as 0 or 1440, becomes 1080.
  const PlayStart start{snap, stats, std::make_shared<stream::FrameSink>(std::move(*made)), api, console,
                        snap.xbox_height == 720 ? 720u : 1080u};
  PlayPtr play = begin(start);
  stream::StatsPublish timer{0, clock_.now()};
  auto spawned = ports_.spawn_presence(api, console.id);
  if (!spawned) {
    play.reset();
    empty_stats();
    app::panic(spawned.error().text());
  }
  PresenceHandle presence = std::move(*spawned);
  // Set 5 s back so the first pass is already beyond the 1 s limit and writes its status.
  xbox::Instant last_note = clock_.now() - 5s;
  std::optional<XboxStreamStatus> previous;

  while (!stopped()) {
    if (!play) {
      // Any signal but 2 is discarded here. Clearing `previous` makes the new play's first status
      // count as new, even if it equals the last one before the pause.
      if (presence.take_signal() == 2) {
        play = begin(start);
        previous.reset();
        continue;
      }
      if (clock_.now() - last_note > 1s) {
        status(capture::named_status(kPausedAtHome, console.name));
        last_note = clock_.now();
      }
      clock_.sleep(100ms);
      continue;
    }
    if (capture_->stream_opts.with([&](const capture::StreamOpts& o) { return settings_changed(o, snap); })) break;
    stream::publish_stats(timer, *capture_, *stats, play->waiting_drops(), clock_.now());
    const XboxStreamStatus now_status = play->status();
    const std::uint64_t c = play->controllers();
    presence.set_controllers_in_use(c != 0);
    // A Home signal while a controller is open is taken and has no effect.
    if (presence.take_signal() == 1 && c == 0) {
      play.reset();
      last_note = clock_.now() - 5s;
      continue;
    }
    const bool same = previous && *previous == now_status;
    if (!same || clock_.now() - last_note > 1s) {
      status(status_text(now_status, console.name, c));
      last_note = clock_.now();
      // Clears the error on entering Playing, not while staying there. set_error emits a status
      // each time, so without this test the pages would get an extra one about every second.
      if (now_status.kind == StatusKind::Playing && !(previous && previous->kind == StatusKind::Playing))
        xbox_->set_error(std::string());
    }
    if (now_status.is_final()) {
      end_of_stream(now_status, play);
      return;
    }
    previous = now_status;
    clock_.sleep(100ms);
  }
  // Reached on a stop, a restart or a changed option; a final status returns above, after
  // end_of_stream has done both steps.
  play.reset();
  empty_stats();
}

}  // namespace

SinkOutput::SinkOutput(std::shared_ptr<stream::FrameSink> sink, bool debug, std::function<void(std::string_view)> line)
    : sink_(std::move(sink)), debug_(debug), line_(line ? std::move(line) : capture::print_xbox_line) {}

void SinkOutput::picture(decode::DecodedPicture picture) { stream::push_frame(*sink_, std::move(picture)); }

void SinkOutput::log(std::uint8_t kind, std::string_view text) {
  if (kind <= 2 || debug_) line_(text);
}

// tm_gmtoff is in seconds east of UTC: 19800 gives 330 for +5:30, and -12600 gives -210 for -3:30.
// A time that can't be converted gives 0.
std::int32_t tz_offset_minutes(std::time_t at) {
  std::tm local{};
  if (::localtime_r(&at, &local) == nullptr) return 0;
  return static_cast<std::int32_t>(local.tm_gmtoff / 60);
}

PlayPtr start_play(const PlayStart& start, const std::shared_ptr<XboxState>& xbox, const SourcePorts& ports) {
  const auto line = ports.line ? ports.line : std::function<void(std::string_view)>(capture::print_xbox_line);
  xbox::play::VideoSetup video;
  // Without the app's decoder the play side decodes with its own OpenH264; the notes stay on standard error.
  auto opened = stream::open_decoder(start.opts, false, start.stats, [line](const std::string& m) { line(m); });
  if (opened) video.decoder = std::move(opened->decoder);
  video.pacing = start.sink->due_predicate();
  video.fast_keyframes = start.opts.fast_recovery;
  // `live` points at the switches inside XboxState but shares ownership of the whole state, so
  // they stay valid while the play holds it, and set_sound and set_controllers write to the same
  // flags.
  xbox::play::PlayStartArgs args{
      .api = start.api,
      .console_id = start.console.id,
      .option = static_cast<std::int32_t>(start.height),
      .tz_offset_minutes = tz_offset_minutes(std::time(nullptr)),
      .live = std::shared_ptr<xbox::transport::XboxLiveFlags>(xbox, &xbox->live()),
      .output = std::make_shared<SinkOutput>(start.sink, ports.debug, line),
      .video = std::move(video),
  };
  args.clock = ports.clock;
  return std::make_unique<XboxPlayRun>(xbox::play::start(std::move(args), {.run = ports.session}));
}

void run_source(const std::shared_ptr<capture::CaptureState>& capture, const std::shared_ptr<std::atomic<bool>>& stop,
                const std::shared_ptr<XboxState>& xbox, SourcePorts ports) {
  if (!ports.spawn_presence) {
    ports.spawn_presence = [clock = ports.clock](std::shared_ptr<xbox::auth::XboxAuth> api, std::string id) {
      return spawn_presence(std::move(api), std::move(id), {.clock = clock});
    };
  }
  SourceRun(capture, stop, xbox, ports).run();
}

}  // namespace xbox_native
