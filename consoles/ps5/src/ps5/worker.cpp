#include "ps5/worker.h"

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "capture/status_lines.h"
#include "console_stream/frame_sink.h"
#include "console_stream/stats.h"
#include "ps5/link.h"

namespace ps5 {

using namespace std::chrono_literals;

namespace {

// The status lines of an attempt: phrases the pages translate, "{name}" being the console's name and "{error}" the
// cause in the decoder's, the library's or the console's own words (the pages translate those words where their
// dictionaries have them). The cause also goes to the log, as it came.
constexpr std::string_view kConnecting = "Connecting to {name} …";
constexpr std::string_view kResting = "{name} is resting. Wake the PS5 in Source to play again.";
constexpr std::string_view kWaking = "Waking {name} …";
constexpr std::string_view kFailed = "PS5: {error}";
constexpr std::string_view kNoPictureThread = "The stream's picture could not be prepared; open the program again.";
constexpr std::string_view kPasscode = "{name}: enter your PlayStation login passcode in Source";
constexpr std::string_view kPlaying = "Playing on {name} ({n} controller(s))";
constexpr std::string_view kEndedByError = "PS5: the stream ended ({error})";

// The worker's clock: every sleep ends early, in steps of at most 10 ms, once the stop flag is up.
capture::WorkerClock stoppable(capture::WorkerClock c, std::shared_ptr<std::atomic<bool>> stop) {
  auto inner = c.sleep;
  auto steady = c.steady;
  c.sleep = [inner, steady, stop](std::chrono::nanoseconds d) {
    const auto end = steady() + d;
    while (!stop->load()) {
      const auto now = steady();
      if (now >= end) return;
      inner(std::min<std::chrono::nanoseconds>(end - now, 10ms));
    }
  };
  c.keep_going = [stop] { return !stop->load(); };
  return c;
}

WorkerPorts with_defaults(WorkerPorts p) {
  if (!p.status) p.status = [](capture::CaptureState& c, std::string text) { capture::set_status(c, std::move(text)); };
  if (!p.search)
    p.search = [](Ps5State& s) {
      auto found = find_consoles(s);
      return found ? std::move(*found) : std::vector<FoundPs5>{};
    };
  if (!p.wakeup) p.wakeup = [](std::string_view host, std::uint64_t c) { return ps::lib::wakeup(host, c); };
  if (!p.open_decoder)
    p.open_decoder = [](const capture::StreamOpts& o, const stream::StatsPtr& stats, const stream::Notes& notes) {
      return stream::open_decoder(o, true, stats, notes);
    };
  return p;
}

// The settings a running stream depends on; any change ends it (the read rate, the statistics switch and the Xbox
// height do not matter).
bool same_stream_settings(const capture::StreamOpts& a, const capture::StreamOpts& b) {
  return a.fast_recovery == b.fast_recovery && a.ps5_height == b.ps5_height && a.bitrate_kbps == b.bitrate_kbps &&
         a.fps == b.fps && a.threaded == b.threaded && a.hardware_decoder == b.hardware_decoder && a.h265 == b.h265;
}

class Attempt {
 public:
  Attempt(std::shared_ptr<Ps5State> state, capture::StatePtr capture, std::shared_ptr<std::atomic<bool>> stop,
          WorkerPorts ports)
      : state_(std::move(state)),
        capture_(std::move(capture)),
        stop_(std::move(stop)),
        ports_(with_defaults(std::move(ports))),
        clock_(stoppable(ports_.clock, stop_)) {}

  void run() {
    const Ps5Settings saved = state_->settings();
    if (!saved.console) return fail("PS5: link your PS5 in Source first.", 2s);
    console_ = *saved.console;
    const auto keys = console_keys(console_);
    if (!keys) return fail("PS5: its saved keys are damaged; link it again.", 2s);

    search();
    if (match_ && !match_->on && !wait_while_resting()) return;
    const std::string address = match_ ? match_->host : console_.host;
    if (match_ && !match_->on) wake(address, *keys);
    if (stopped()) return;
    status(named(kConnecting));
    stream(address, *keys);
  }

 private:
  bool stopped() const { return stop_->load(); }
  void status(std::string text) { ports_.status(*capture_, std::move(text)); }
  void fail(std::string text, std::chrono::seconds wait) {
    status(std::move(text));
    clock_.sleep(wait);
  }
  // The line, then the words of the library or system behind it in the log, then the wait.
  void fail(std::string text, const base::Error& why, std::chrono::seconds wait) {
    status(std::move(text));
    state_->ports().log_line("[ps5] " + why.text());
    clock_.sleep(wait);
  }
  // The same with the cause in the line's "{error}".
  void fail_because(std::string_view pattern, const base::Error& why, std::chrono::seconds wait) {
    fail(because(pattern, why.text()), why, wait);
  }
  // A pattern with "{error}" replaced by the cause.
  static std::string because(std::string_view pattern, std::string_view cause) {
    return capture::named_status(pattern, cause, "{error}");
  }
  std::string named(std::string_view pattern) const { return capture::named_status(pattern, console_.nickname); }
  void search() {
    match_ = find_console_match(ports_.search(*state_), console_.host, console_.nickname);
  }

  // Until waking is allowed, the console is gone from the search or ready, with a search every 3 s. False: stopped.
  bool wait_while_resting() {
    if (!state_->wake_allowed().load()) {
      status(named(kResting));
      while (!stopped() && !state_->wake_allowed().load() && match_ && !match_->on) {
        clock_.sleep(3s);
        if (stopped()) break;
        search();
      }
    }
    return !stopped();
  }

  void wake(const std::string& address, const ConsoleKeys& keys) {
    status(named(kWaking));
    if (const auto credential = parse_wake_credential(keys.regist_key)) (void)ports_.wakeup(address, *credential);
    const auto start = clock_.now();
    while (!stopped() && clock_.now() - start < 40s) {
      clock_.sleep(2s);
      if (stopped()) return;
      bool ready = false;
      for (const FoundPs5& f : ports_.search(*state_)) ready = ready || (f.host == address && f.on);
      if (ready) return;
    }
  }

  void stream(const std::string& address, const ConsoleKeys& keys) {
    const capture::StreamOpts opts = capture_->stream_opts.get();
    auto stats = stream::reset_stats(clock_);
    auto decoder = ports_.open_decoder(opts, stats, [this](const std::string& note) {
      const std::string line = "[ps5] " + note;
      state_->ports().error_line(line);
      state_->ports().log_line(line);
    });
    if (!decoder) return fail_because(kFailed, decoder.error(), 3s);
    auto frames = stream::new_frame_sink(capture_, true, false, true, opts.threaded, stats, clock_);
    if (!frames) return fail(std::string(kNoPictureThread), frames.error(), 3s);
    auto sink = std::make_shared<StreamSink>(state_, &*frames);

    ps::play::Stream s;
    s.address = address;
    s.regist_key = keys.regist_key;
    s.morning = keys.rp_key;
    s.profile.width = opts.ps5_height == 720 ? 1280 : 1920;
    s.profile.height = opts.ps5_height == 720 ? 720 : 1080;
    s.profile.max_fps = opts.fps;
    s.profile.bitrate = opts.bitrate_kbps;
    s.profile.codec = decoder->h265 ? 1 : 0;
    s.sound = std::shared_ptr<ps::play::LiveSound>(state_, &state_->live_sound());
    s.sink = sink;
    s.decoder = std::move(decoder->decoder);
    s.frame_due = frames->due_predicate();
    s.fast_recovery = opts.fast_recovery;
    auto play = ps::play::run(std::move(s), ports_.play);
    if (!play) return fail_because(kFailed, play.error(), 3s);

    watch(*play, opts, *sink, *stats);
    ps::play::stop(*play);
    capture_->stream_stats_text.set(std::string());
  }

  void watch(ps::play::PlaySession& play, const capture::StreamOpts& opts, const StreamSink& sink,
             stream::StreamStats& stats) {
    auto last_status = clock_.now() - 5s;
    stream::StatsPublish publish{0, clock_.now()};
    state_->console_changed() = false;
    state_->wake_allowed() = true;
    for (;;) {
      if (stopped()) return;
      if (state_->console_changed().exchange(false)) return;
      if (!same_stream_settings(capture_->stream_opts.get(), opts)) return;
      stream::publish_stats(publish, *capture_, stats, play.counters->frames_lost.load(), clock_.now());
      if (auto pin = state_->take_login_pin()) ps::play::set_login_pin(play, *pin);
      const std::optional<ps::lib::Event> last = sink.last_event();
      if (last) {
        if (const auto* quit = std::get_if<ps::lib::Quit>(&*last)) return on_quit(*quit);
      }
      if (clock_.now() - last_status > 1s) {
        last_status = clock_.now();
        if (last && std::holds_alternative<ps::lib::LoginPinRequest>(*last))
          status(named(kPasscode));
        else if (play.counters->frames_decoded.load() > 0)
          status(named(
              capture::named_status(kPlaying, std::to_string(play.counters->controllers_open.load()), "{n}")));
      }
      clock_.sleep(50ms);
    }
  }

  void on_quit(const ps::lib::Quit& quit) {
    state_->wake_allowed() = false;
    status(because(quit.error ? kEndedByError : kFailed, quit.reason));
    state_->ports().log_line("[ps5] the stream ended: " + quit.reason);
    state_->set_pin_wanted(std::nullopt);
    state_->ports().emit(state_->status_value());
    clock_.sleep(3s);
  }

  const std::shared_ptr<Ps5State> state_;
  const capture::StatePtr capture_;
  const std::shared_ptr<std::atomic<bool>> stop_;
  const WorkerPorts ports_;
  const capture::WorkerClock clock_;
  Console console_;
  std::optional<FoundPs5> match_;
};

}  // namespace

void run_worker(const std::shared_ptr<Ps5State>& state, const capture::StatePtr& capture,
                const std::shared_ptr<std::atomic<bool>>& stop, const WorkerPorts& ports) {
  Attempt(state, capture, stop, ports).run();
}

capture::WorkerPtr spawn_worker(std::shared_ptr<Ps5State> state, capture::StatePtr capture, WorkerPorts ports) {
  return capture::FlagThreadWorker::start(
      [state = std::move(state), capture = std::move(capture), ports = std::move(ports)](
          std::shared_ptr<std::atomic<bool>> stop) { run_worker(state, capture, stop, ports); });
}

void bind_supervisor(capture::SupervisorPorts& ports, std::shared_ptr<Ps5State> state, WorkerPorts worker) {
  // Whether the last worker was still running when its stop flag went up (a replacement, not an end of its own).
  auto stopped_running = std::make_shared<std::atomic<bool>>(false);
  ports.start_ps5 = [state, worker = std::move(worker), stopped_running](const capture::StatePtr& capture) {
    if (stopped_running->exchange(false)) state->wake_allowed() = true;
    return capture::FlagThreadWorker::start(
        [state, capture, worker, stopped_running](std::shared_ptr<std::atomic<bool>> stop) {
          run_worker(state, capture, stop, worker);
          if (stop->load()) *stopped_running = true;
        });
  };
  ports.interrupt_ps5 = [state] { state->wake_allowed() = true; };
}

}  // namespace ps5
