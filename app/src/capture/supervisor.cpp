/*
 * Turns the chosen source text into one running capture. run() repeats pass(), which copies the
 * settings into the shared capture state, places the overlays, stops workers of other kinds and
 * keeps, starts or restarts the worker of the chosen kind. Windows and monitors use capture_,
 * which is stopped on this thread; the other kinds use slots, each pairing a worker with the
 * settings it was started from, and their stops are handed to run_stopper. A failed or ended
 * worker is retried because the next pass finds its slot empty or finished.
 */
#include "capture/supervisor.h"

#include <algorithm>

#include "capture/convert.h"

namespace capture {

namespace {
constexpr std::string_view kXboxPlayerTitle = "Xbox \xE2\x80\x94 Tesmir";  // the program's own Xbox player window
}  // namespace

CaptureSource classify_source(std::string_view text) {
  struct Prefix {
    std::string_view text;
    SourceKind kind;
    bool keeps_arg;
  };
  // The table is searched in order and the first prefix that fits wins: "device:Cam" gives Device
  // with arg "Cam", "ps5:abc" gives Ps5 with an empty arg, and "Screen:1" fits none and becomes a
  // window title.
  static constexpr Prefix kPrefixes[] = {
      {"screen:", SourceKind::Monitor, true}, {"obs:", SourceKind::Obs, true},   {"device:", SourceKind::Device, true},
      {"ps5:", SourceKind::Ps5, false},       {"xbox:", SourceKind::Xbox, false}, {"video:", SourceKind::Video, true},
  };
  for (const Prefix& p : kPrefixes)
    if (text.starts_with(p.text))
      return CaptureSource{p.kind, p.keeps_arg ? std::string(text.substr(p.text.size())) : std::string()};
  return CaptureSource{SourceKind::Window, std::string(text)};
}

// Integer division cuts the fraction: 30 gives 33, 60 and 144 both give 16, and 0 is treated as 1
// and gives 1000.
std::uint64_t frame_interval_ms(std::uint32_t fps) {
  const std::uint32_t c = fps == 0 ? 1 : std::min<std::uint32_t>(fps, 60);
  return 1000 / c;
}

std::uint64_t stream_read_interval_ms(std::uint32_t fps) {
  return fps == 0 ? 0 : 1000 / std::min<std::uint32_t>(fps, 60);
}

WorkerPtr FlagThreadWorker::start(Body body) {
  std::unique_ptr<FlagThreadWorker> w(new FlagThreadWorker());
  w->thread_ = std::thread([body = std::move(body), stop = w->stop_, done = w->done_] {
    try {
      body(stop);
    } catch (...) {
      // A throw ends only this worker (a panic has gone to panics.log where it was raised); the supervisor starts
      // the source again on a later pass.
    }
    // Reached after a normal return and after a throw alike, since finished() is how pass() learns
    // that the source must be started again.
    done->store(true);
  });
  return w;
}

// Destroying a std::thread that is still joinable ends the process, so a worker dropped without a
// stop is stopped and joined here.
FlagThreadWorker::~FlagThreadWorker() {
  if (thread_.joinable()) stop();
}

bool FlagThreadWorker::finished() const { return done_->load(); }

void FlagThreadWorker::stop() {
  stop_->store(true);
  if (thread_.joinable()) thread_.join();
}

bool wait_source_change(const SharedSettings& settings, const std::string& source, std::chrono::nanoseconds wait,
                        std::chrono::milliseconds step, const std::atomic<bool>* stop) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (stop && stop->load()) return false;
    // The setting is compared after each sleep, so a change is noticed up to about one step late,
    // and a wait of zero returns false without looking at the setting.
    std::this_thread::sleep_for(step);
    const bool changed = settings.with([&](const config::Config& c) { return c.window_title != source; });
    if (changed) return true;
  }
  return false;
}

Supervisor::Supervisor(StatePtr state, std::shared_ptr<SharedSettings> settings, SupervisorPorts ports,
                       SupervisorTiming timing)
    : state_(std::move(state)), settings_(std::move(settings)), ports_(std::move(ports)), timing_(timing) {}

// Workers are stopped here directly and not through run_stopper, so the destructor returns after
// their threads have ended. Workers handed to a stopper earlier are not waited for.
Supervisor::~Supervisor() {
  stop_capture();
  for (WorkerPtr* w : {&obs_.worker, &device_.worker, &video_.worker, &ps5_.worker, &xbox_.worker}) {
    if (*w) (*w)->stop();
    w->reset();
  }
}

template <class Key>
bool Supervisor::stop_slot(Slot<Key>& slot) {
  if (!slot.worker) return false;
  // The stopper owns the worker from here on; the supervisor does not wait for it.
  std::shared_ptr<Worker> w(std::move(slot.worker));
  // std::function needs a copyable callable, which is why the unique_ptr became a shared_ptr. With
  // the default run_stopper the old worker may still be winding down while its replacement starts.
  ports_.run_stopper([w] { w->stop(); });
  slot.worker = nullptr;
  slot.key = Key{};
  return true;
}

bool Supervisor::stop_capture() {
  if (!capture_) return false;
  stop_message_thread(capture_);  // on this thread: a new capture never starts while the old one runs
  capture_.reset();
  capture_key_.clear();
  return true;
}

void Supervisor::replace_capture(const CaptureSource& src, const std::string& source, bool overlay_setting_empty) {
  if (capture_ && capture_key_ == source && !capture_->finished()) return;
  stop_capture();
  // Cleared before the start is tried, so a failed start does not leave the previous window or
  // picture in the state.
  state_->game_window.store(0);
  state_->latest.set(nullptr);
  if (src.kind == SourceKind::Monitor) {
    CaptureStart r = ports_.capture_monitor ? ports_.capture_monitor(src.arg, state_) : capture_failed("");
    if (r.ok()) {
      const bool compat = (*r)->kind() == RunningCapture::Kind::Gdi;
      set_status(*state_, "Capturing screen \"" + src.arg + "\"" + (compat ? " (compatibility mode)" : ""));
      capture_ = std::move(r).value();
      capture_key_ = source;
    } else {
      set_status(*state_, r.error().text());
    }
    return;
  }
  CaptureStart r = ports_.capture_window ? ports_.capture_window(source, state_) : capture_failed("");
  if (r.ok()) {
    const std::uint64_t window = (*r)->window();
    state_->game_window.store(window);
    // pass() placed the overlays before this capture existed, using the game_window of that
    // moment; storing the new window here saves the overlay from waiting a pass.
    if (overlay_setting_empty) state_->overlay_window.store(window);
    const bool compat = (*r)->kind() == RunningCapture::Kind::Gdi;
    set_status(*state_, "Capturing \"" + source + "\"" +
                            (compat ? " (compatibility mode: only while it's the window in front, and what covers "
                                      "it is read too)"
                                    : ""));
    capture_ = std::move(r).value();
    capture_key_ = source;
  } else if (source == kXboxPlayerTitle) {
    set_status(*state_, "The Xbox player is closed: open it in Source (Open the Xbox player).");
  } else {
    set_status(*state_, r.error().text());
  }
}

Supervisor::Pass Supervisor::pass() {
  // 1. The settings, copied under their lock (the stream settings' lock nested inside it).
  std::string source, obs_password, overlay_setting;
  std::uint16_t obs_port = 0;
  std::optional<CropRect> source_crop, overlay_crop_setting;
  bool picture_4k = false;
  settings_->with([&](const config::Config& c) {
    state_->capture_interval_ms.store(frame_interval_ms(c.capture_fps));
    state_->preview_interval_ms.store(frame_interval_ms(c.preview_fps));
    state_->stream_read_interval_ms.store(stream_read_interval_ms(c.stream_read_fps));
    state_->stream_opts.set(stream_opts_from_config(c));
    set_picture_width_limit(c.picture_4k ? 3840 : 1920);
    source = c.window_title;
    obs_port = c.obs_port;
    obs_password = c.obs_password;
    source_crop = c.source_crop;
    overlay_setting = c.overlay_window;
    overlay_crop_setting = c.overlay_crop;
    picture_4k = c.picture_4k;
  });

  // 2-3. The kind and the capture crop.
  const CaptureSource src = classify_source(source);
  const bool window_or_monitor = src.kind == SourceKind::Window || src.kind == SourceKind::Monitor;
  state_->screen_source.store(source.starts_with("screen:"));
  state_->crop.set(window_or_monitor ? source_crop : std::nullopt);

  // 4. Where the overlays go; the lookups are repeated every pass.
  auto monitor_rect = [&](const std::string& id) {
    return ports_.monitor_rect ? ports_.monitor_rect(id) : std::nullopt;
  };
  // Three cases: a window title is looked up, "screen:2" passes the id "2" to monitor_rect, and an
  // empty setting makes the overlays follow the source, including its crop.
  if (!overlay_setting.empty() && !overlay_setting.starts_with("screen:")) {
    state_->overlay_window.store(ports_.find_window ? ports_.find_window(overlay_setting) : 0);
    state_->overlay_monitor.set(std::nullopt);
    state_->overlay_crop.set(overlay_crop_setting);
  } else if (overlay_setting.starts_with("screen:")) {
    state_->overlay_window.store(0);
    state_->overlay_monitor.set(monitor_rect(overlay_setting.substr(7)));
    state_->overlay_crop.set(overlay_crop_setting);
  } else {
    state_->overlay_window.store(window_or_monitor ? state_->game_window.load() : 0);
    state_->overlay_monitor.set(src.kind == SourceKind::Monitor ? monitor_rect(src.arg) : std::nullopt);
    state_->overlay_crop.set(window_or_monitor ? source_crop : std::nullopt);
  }

  // 5. One worker for the chosen kind.
  auto keep_or_replace = [&](auto& slot, const auto& key, auto&& start) {
    // The key holds what the worker was started with, so a changed key means a restart. When
    // start() returns null the slot stays empty and the next pass tries again.
    if (slot.worker && slot.key == key && !slot.worker->finished()) return;
    stop_slot(slot);
    state_->game_window.store(0);
    state_->latest.set(nullptr);
    slot.worker = start();
    slot.key = key;
  };
  auto empty_main_if = [&](bool stopped) {
    // Clearing only after a real stop matters: doing it on each pass would wipe the picture of the
    // source that is still running.
    if (stopped) state_->latest.set(nullptr);
  };
  const Pass regular{source, timing_.pass_wait};

  if (src.kind == SourceKind::Video) {
    // These stops need no clearing of the picture, because a switch to video finds video_ empty
    // and so goes through the start in keep_or_replace, which clears it.
    stop_capture();
    stop_slot(device_);
    stop_slot(obs_);
    stop_slot(ps5_);
    stop_slot(xbox_);
    keep_or_replace(video_, src.arg, [&]() -> WorkerPtr {
      return ports_.start_video ? ports_.start_video(src.arg, state_) : nullptr;
    });
    // The shorter wait lets a video worker that has finished be started again soon, after about
    // 250 ms with the default timing instead of 1 s.
    return Pass{source, timing_.video_wait};
  }
  empty_main_if(stop_slot(video_));

  if (src.kind == SourceKind::Obs) {
    stop_capture();
    stop_slot(device_);
    stop_slot(ps5_);
    stop_slot(xbox_);
    // Port and password are part of the key, so editing either one in the settings reconnects even
    // when the source name is the same.
    keep_or_replace(obs_, ObsKey{src.arg, obs_port, obs_password}, [&]() -> WorkerPtr {
      set_status(*state_, "Connecting to OBS for \"" + src.arg + "\" ...");
      return ports_.start_obs ? ports_.start_obs(src.arg, obs_port, obs_password, state_) : nullptr;
    });
    return regular;
  }
  empty_main_if(stop_slot(obs_));

  if (src.kind == SourceKind::Xbox) {
    stop_capture();
    stop_slot(device_);
    stop_slot(ps5_);
    keep_or_replace(xbox_, NoKey{}, [&]() -> WorkerPtr {
      if (!ports_.run_xbox) return nullptr;
      return FlagThreadWorker::start(
          [run = ports_.run_xbox, state = state_](std::shared_ptr<std::atomic<bool>> stop) { run(stop, state); });
    });
    return regular;
  }
  empty_main_if(stop_slot(xbox_));

  if (src.kind == SourceKind::Ps5) {
    stop_capture();
    stop_slot(device_);
    keep_or_replace(ps5_, NoKey{}, [&]() -> WorkerPtr { return ports_.start_ps5 ? ports_.start_ps5(state_) : nullptr; });
    return regular;
  }
  if (stop_slot(ps5_)) {
    state_->latest.set(nullptr);
    if (ports_.interrupt_ps5) ports_.interrupt_ps5();
  }

  if (src.kind == SourceKind::Device) {
    stop_capture();
    keep_or_replace(device_, DeviceKey{src.arg, picture_4k}, [&]() -> WorkerPtr {
      set_status(*state_, "Opening capture device \"" + src.arg + "\" ...");
      return ports_.start_device ? ports_.start_device(src.arg, state_, picture_4k) : nullptr;
    });
    return regular;
  }
  empty_main_if(stop_slot(device_));

  // All slots are empty by now, so the window or monitor capture is the one worker still held.
  replace_capture(src, source, overlay_setting.empty());
  return regular;
}

void Supervisor::run(const std::atomic<bool>* stop) {
  while (!(stop && stop->load())) {
    const Pass p = pass();
    wait_source_change(*settings_, p.source, p.wait, timing_.step, stop);
  }
}

void run_supervisor(StatePtr state, std::shared_ptr<SharedSettings> settings, SupervisorPorts ports) {
  Supervisor s(std::move(state), std::move(settings), std::move(ports));
  s.run();
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // run() without a stop flag never returns
}

}  // namespace capture
