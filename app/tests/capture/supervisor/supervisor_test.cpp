// The capture supervisor with fake workers that count their starts and stops.
#include "capture/supervisor.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "capture/convert.h"
#include "capture/log_ring.h"
#include "support/deadline.h"

namespace {

using namespace std::chrono_literals;
using capture::CaptureSource;
using capture::SourceKind;

// The prefix picks the kind and the text after it becomes arg, so "obs:Game Capture" gives Obs
// with "Game Capture". PS5 and Xbox sources drop that text. Whatever matches no prefix, the empty
// string included, is a window title and is kept whole.
TEST(SupervisorRules, SourceKinds) {
  struct Case {
    const char* text;
    SourceKind kind;
    const char* arg;
  };
  const Case cases[] = {
      {"screen:\\\\.\\DISPLAY2", SourceKind::Monitor, "\\\\.\\DISPLAY2"},
      {"Screen:\\\\.\\DISPLAY2", SourceKind::Window, "Screen:\\\\.\\DISPLAY2"},  // prefixes are case-sensitive
      {"obs:", SourceKind::Obs, ""},
      {"obs:Game Capture", SourceKind::Obs, "Game Capture"},
      {"device:USB Video", SourceKind::Device, "USB Video"},
      {"ps5:", SourceKind::Ps5, ""},
      {"ps5:living room", SourceKind::Ps5, ""},
      {"xbox:abc", SourceKind::Xbox, ""},
      {"video:/tmp/a.mp4", SourceKind::Video, "/tmp/a.mp4"},
      {"", SourceKind::Window, ""},
      {"PS Remote Play", SourceKind::Window, "PS Remote Play"},
  };
  for (const Case& c : cases) {
    const CaptureSource s = capture::classify_source(c.text);
    EXPECT_EQ(s.kind, c.kind) << c.text;
    EXPECT_EQ(s.arg, c.arg) << c.text;
  }
}

// Both intervals are 1000 / fps in whole milliseconds with the rate capped at 60: 45 gives 22, and
// 100 gives 16 just as 60 does. They differ only at zero, where the frame interval becomes 1000
// and the stream read interval 0.
TEST(SupervisorRules, IntervalTable) {
  struct Case {
    std::uint32_t fps;
    std::uint64_t frame, stream_read;
  };
  for (const Case c : {Case{60, 16, 16}, Case{45, 22, 22}, Case{100, 16, 16}, Case{0, 1000, 0}, Case{30, 33, 33},
                       Case{12, 83, 83}, Case{25, 40, 40}, Case{1, 1000, 1000}}) {
    EXPECT_EQ(capture::frame_interval_ms(c.fps), c.frame) << c.fps;
    EXPECT_EQ(capture::stream_read_interval_ms(c.fps), c.stream_read) << c.fps;
  }
}

// What the fake ports saw.
struct Log {
  // Keyed by worker kind. Window and monitor captures share the key "capture", so a switch between
  // them counts as one more start and one more stop under the same name. Xbox runs are not counted
  // here but in the fixture's xbox_runs.
  std::map<std::string, int> starts, stops;
  std::vector<std::string> obs_args;
  int ps5_interrupts = 0;
};

// Has no thread: it is finished as soon as the shared flag is true, whether stop() set it or the
// test did through the fixture's last map. Each stop() call is counted, so stopping the same
// worker twice would show up in the log.
class FakeWorker : public capture::Worker {
 public:
  FakeWorker(std::shared_ptr<Log> log, std::string kind, std::shared_ptr<std::atomic<bool>> ended)
      : log_(std::move(log)), kind_(std::move(kind)), ended_(std::move(ended)) {}
  bool finished() const override { return ended_->load(); }
  void stop() override {
    ++log_->stops[kind_];
    ended_->store(true);
  }

 private:
  std::shared_ptr<Log> log_;
  std::string kind_;
  std::shared_ptr<std::atomic<bool>> ended_;
};

// The same flag scheme as FakeWorker, plus the kind and window id that the supervisor reads back.
// The window id is 0 for a monitor capture.
class FakeCapture : public capture::RunningCapture {
 public:
  FakeCapture(std::shared_ptr<Log> log, Kind kind, std::uint64_t window, std::shared_ptr<std::atomic<bool>> ended)
      : log_(std::move(log)), kind_(kind), window_(window), ended_(std::move(ended)) {}
  Kind kind() const override { return kind_; }
  std::uint64_t window() const override { return window_; }
  bool finished() const override { return ended_->load(); }
  void stop() override {
    ++log_->stops["capture"];
    ended_->store(true);
  }

 private:
  std::shared_ptr<Log> log_;
  Kind kind_;
  std::uint64_t window_;
  std::shared_ptr<std::atomic<bool>> ended_;
};

// Joins a real Supervisor to fake ports. A test edits the settings or the fake windows and
// monitors, calls sup.pass() by hand, then checks the shared state and the start and stop counts.
// No pass runs by itself, so each count belongs to a known step.
struct SupervisorTest : ::testing::Test {
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<capture::CaptureState> state = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::shared_ptr<capture::SharedSettings> settings = std::make_shared<capture::SharedSettings>();
  // The last title is present with id 0, which find_window reports exactly like a missing title
  // and capture_window refuses as not open.
  std::map<std::string, std::uint64_t> windows = {{"Game", 11}, {"Overlay Target", 22}, {"Xbox \u2014 Tesmir", 0}};
  std::map<std::string, capture::ScreenRect> monitors = {{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}}};
  bool window_start_fails = false;
  bool gdi = false;
  // The "ended" flag of the most recent worker of each kind, so a test can end one by itself.
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> last;
  // Atomic because the Xbox body counts itself on its worker's thread while the test polls the
  // number.
  std::atomic<int> xbox_runs{0};

  // Counts a start and puts a fresh flag in last. The worker before it keeps its own flag through
  // its shared_ptr, so ending the new one can't disturb the old one.
  std::shared_ptr<std::atomic<bool>> made(const std::string& kind) {
    ++log->starts[kind];
    return last[kind] = std::make_shared<std::atomic<bool>>(false);
  }
  capture::WorkerPtr worker(const std::string& kind) { return std::make_unique<FakeWorker>(log, kind, made(kind)); }

  // The lambdas hold this, so the ports must not outlive the fixture. They look up the maps and
  // the gdi switch at call time, so a test can change these between passes.
  capture::SupervisorPorts ports() {
    capture::SupervisorPorts p;
    p.find_window = [this](const std::string& t) -> std::uint64_t {
      auto it = windows.find(t);
      return it == windows.end() ? 0 : it->second;
    };
    p.monitor_rect = [this](const std::string& id) -> std::optional<capture::ScreenRect> {
      auto it = monitors.find(id);
      if (it == monitors.end()) return std::nullopt;
      return it->second;
    };
    p.capture_monitor = [this](const std::string& id, const capture::StatePtr&) {
      // A refused start returns before made() is called, so it leaves starts unchanged. The tests
      // rely on this to tell a failed attempt from a real restart.
      if (!monitors.count(id))
        return capture::capture_failed("Screen \"" + id + "\" not found (unplugged?). Pick another source.");
      return capture::CaptureStart{std::make_unique<FakeCapture>(
          log, gdi ? capture::RunningCapture::Kind::Gdi : capture::RunningCapture::Kind::Graphics, 0, made("capture"))};
    };
    p.capture_window = [this](const std::string& title, const capture::StatePtr&) {
      auto it = windows.find(title);
      if (window_start_fails || it == windows.end() || it->second == 0)
        return capture::capture_failed("window \"" + title + "\" is not open");
      return capture::CaptureStart{std::make_unique<FakeCapture>(
          log, gdi ? capture::RunningCapture::Kind::Gdi : capture::RunningCapture::Kind::Graphics, it->second,
          made("capture"))};
    };
    p.start_obs = [this](const std::string& name, std::uint16_t port, const std::string& pw, const capture::StatePtr&) {
      // Joins the arguments into one string for easy comparison: an empty name, port 4455 and an
      // empty password become "|4455|".
      log->obs_args.push_back(name + "|" + std::to_string(port) + "|" + pw);
      return worker("obs");
    };
    p.start_device = [this](const std::string&, const capture::StatePtr&, bool) { return worker("device"); };
    p.start_video = [this](const std::string&, const capture::StatePtr&) { return worker("video"); };
    p.start_ps5 = [this](const capture::StatePtr&) { return worker("ps5"); };
    p.interrupt_ps5 = [this] { ++log->ps5_interrupts; };
    // Blocks until it is told to stop, so it needs a thread of its own; called directly from
    // pass() it would never return.
    p.run_xbox = [this](std::shared_ptr<std::atomic<bool>> stop, const capture::StatePtr&) {
      ++xbox_runs;
      while (!stop->load()) std::this_thread::sleep_for(1ms);
    };
    p.run_stopper = [](std::function<void()> job) { job(); };  // stoppers run at once, for counting
    return p;
  }

  // Must stay below the other members: its initialiser uses state and settings, and the ports
  // reach the maps and the log through this. Declared last, it is also destroyed first, while
  // everything it uses still exists.
  capture::Supervisor sup{state, settings, ports()};

  // Changes only the settings; the supervisor acts on it in the next pass().
  void source(const std::string& s) {
    settings->update([&](config::Config& c) { c.window_title = s; });
  }
  // One pixel of four bytes, the smallest picture whose data matches its size. Tests use it to see
  // whether a pass keeps or empties the main slot.
  void put_frame() { capture::store_frame(*state, 1, 1, std::vector<std::uint8_t>(4, 9)); }
};

// The rates become intervals as in the table above: 45 gives 22 ms, 100 is capped to 16 ms and 25
// gives 40 ms. The second pass changes the values while the capture runs, to show that they are
// copied again without a new start.
TEST_F(SupervisorTest, CopiesTheSettingsEveryPass) {
  settings->update([](config::Config& c) {
    c.capture_fps = 45;
    c.preview_fps = 100;
    c.stream_read_fps = 25;
    c.picture_4k = true;
    c.stream_fps = 60;
    c.window_title = "Game";
  });
  sup.pass();
  EXPECT_EQ(state->capture_interval_ms.load(), 22u);
  EXPECT_EQ(state->preview_interval_ms.load(), 16u);
  EXPECT_EQ(state->stream_read_interval_ms.load(), 40u);
  EXPECT_EQ(state->stream_opts.get().fps, 60u);
  EXPECT_EQ(capture::picture_width_limit(), 3840u);
  settings->update([](config::Config& c) {
    c.capture_fps = 0;
    c.stream_read_fps = 0;
    c.picture_4k = false;
  });
  sup.pass();
  EXPECT_EQ(state->capture_interval_ms.load(), 1000u);
  EXPECT_EQ(state->stream_read_interval_ms.load(), 0u);
  // The width limit is read without a state object, so this last change also puts the limit back
  // to 1920 for the tests that follow.
  EXPECT_EQ(capture::picture_width_limit(), 1920u);
  EXPECT_EQ(log->starts["capture"], 1) << "none of these restart the capture";
}

// The first pass starts the capture. The passes after it must leave the worker, the status, the
// stored picture and the log alone.
TEST_F(SupervisorTest, TheSameWindowIsNeverRestarted) {
  source("Game");
  EXPECT_EQ(sup.pass().wait, 1s);
  EXPECT_EQ(log->starts["capture"], 1);
  EXPECT_EQ(state->game_window.load(), 11u);
  EXPECT_EQ(state->overlay_window.load(), 11u);
  EXPECT_EQ(state->status.get(), "Capturing \"Game\"");
  put_frame();
  const std::size_t log_lines = capture::log_ring().size();
  // A text the supervisor would not write itself, so any status set by the next three passes
  // becomes visible.
  state->status.set("someone else's text");
  for (int i = 0; i < 3; ++i) sup.pass();
  EXPECT_EQ(log->starts["capture"], 1);
  EXPECT_EQ(log->stops["capture"], 0);
  EXPECT_EQ(state->status.get(), "someone else's text") << "no status is set while the capture runs";
  EXPECT_TRUE(capture::latest_frame(*state)) << "the main slot is kept";
  EXPECT_EQ(state->game_window.load(), 11u);
  EXPECT_EQ(capture::log_ring().size(), log_lines);

  // Changing the crop takes effect without a restart.
  settings->update([](config::Config& c) { c.source_crop = capture::CropRect{0, 0, 0.5, 0.5}; });
  sup.pass();
  EXPECT_EQ(state->crop.get(), (capture::CropRect{0, 0, 0.5, 0.5}));
  EXPECT_EQ(state->overlay_crop.get(), (capture::CropRect{0, 0, 0.5, 0.5}));
  EXPECT_EQ(log->starts["capture"], 1);
}

// Walks one source through its end, failed retries and recovery, then through compatibility mode
// on a screen and on a window.
TEST_F(SupervisorTest, AWorkerThatEndedOrFailedIsStartedAgain) {
  source("Game");
  sup.pass();
  last["capture"]->store(true);  // ended by itself (the window closed)
  windows.erase("Game");
  // One pass does both halves: it stops the finished capture, then tries to start a new one. The
  // window is gone, so the port's error becomes the status and the game window falls back to 0.
  sup.pass();
  EXPECT_EQ(log->stops["capture"], 1);
  EXPECT_EQ(state->status.get(), "window \"Game\" is not open");
  EXPECT_EQ(state->game_window.load(), 0u);
  sup.pass();
  sup.pass();
  EXPECT_EQ(log->starts["capture"], 1) << "failed starts leave the slot empty";
  // The source setting hasn't changed since the failure; the window's return alone is enough for
  // the next pass to start it.
  windows["Game"] = 11;
  sup.pass();
  EXPECT_EQ(log->starts["capture"], 2);
  EXPECT_EQ(state->status.get(), "Capturing \"Game\"");

  // Affects only captures made from now on, since the kind is fixed when the fake is built. The
  // status text must then name compatibility mode.
  gdi = true;
  source("screen:\\\\.\\DISPLAY1");
  sup.pass();
  EXPECT_EQ(state->status.get(), "Capturing screen \"\\\\.\\DISPLAY1\" (compatibility mode)");
  EXPECT_EQ(state->overlay_monitor.get(), (capture::ScreenRect{0, 0, 1920, 1080}));
  EXPECT_TRUE(state->screen_source.load());
  EXPECT_EQ(state->game_window.load(), 0u);
  sup.pass();  // the overlays take the captured window of the pass before
  EXPECT_EQ(state->overlay_window.load(), 0u);
  source("Game");
  sup.pass();
  EXPECT_EQ(state->status.get(),
            "Capturing \"Game\" (compatibility mode: only while it's the window in front, and what covers it is read "
            "too)");
  // Going from a screen back to a window must also clear the monitor rectangle, or the overlays
  // would still have the old screen's place.
  EXPECT_FALSE(state->overlay_monitor.get());
}

// For the Xbox player's title the supervisor shows its own advice, not the port's "is not open"
// text. For an unknown screen the port's message is passed on unchanged.
TEST_F(SupervisorTest, StatusTextsOfFailedStarts) {
  source("Xbox \u2014 Tesmir");
  sup.pass();
  EXPECT_EQ(state->status.get(), "The Xbox player is closed: open it in Source (Open the Xbox player).");
  source("screen:\\\\.\\DISPLAY7");
  sup.pass();
  EXPECT_EQ(state->status.get(), "Screen \"\\\\.\\DISPLAY7\" not found (unplugged?). Pick another source.");
  EXPECT_EQ(log->starts["capture"], 0);
}

// The password and the port belong to the key that decides on a restart, so each change adds one
// start, from 1 to 2 to 3. The old worker is stopped too, as the stop count after the password
// change shows.
TEST_F(SupervisorTest, StreamRecordingSourceRestartsOnlyForItsKey) {
  source("obs:");
  sup.pass();
  EXPECT_EQ(log->obs_args.back(), "|4455|");
  EXPECT_EQ(state->status.get(), "Connecting to OBS for \"\" ...");
  sup.pass();
  EXPECT_EQ(log->starts["obs"], 1);
  settings->update([](config::Config& c) { c.obs_password = "new secret"; });
  sup.pass();
  EXPECT_EQ(log->stops["obs"], 1);
  EXPECT_EQ(log->starts["obs"], 2);
  EXPECT_EQ(log->obs_args.back(), "|4455|new secret");
  settings->update([](config::Config& c) { c.obs_port = 4466; });
  sup.pass();
  EXPECT_EQ(log->starts["obs"], 3);
  settings->update([](config::Config& c) { c.source_crop = capture::CropRect{0.1, 0.1, 0.5, 0.5}; });
  sup.pass();
  EXPECT_EQ(log->starts["obs"], 3) << "the crop is not part of the key";
  EXPECT_FALSE(state->crop.get()) << "no crop for a stream-recording source";
}

// Moves through PS5, card, Xbox, video and window in turn. The counts build up over the whole
// test, so a new step in the middle shifts the numbers expected later.
TEST_F(SupervisorTest, ConsoleAndCardSources) {
  source("ps5:");
  sup.pass();
  source("ps5:another console");
  sup.pass();
  EXPECT_EQ(log->starts["ps5"], 1) << "PS5 sources have no key";

  // Stored while PS5 is still the source, so the empty slot checked below proves that the switch
  // to the card dropped the old picture.
  put_frame();
  source("device:USB Video");
  sup.pass();
  EXPECT_EQ(log->stops["ps5"], 1);
  EXPECT_EQ(log->ps5_interrupts, 1);
  EXPECT_EQ(log->starts["device"], 1);
  EXPECT_EQ(state->status.get(), "Opening capture device \"USB Video\" ...");
  EXPECT_FALSE(capture::latest_frame(*state));
  settings->update([](config::Config& c) { c.picture_4k = true; });
  sup.pass();
  EXPECT_EQ(log->starts["device"], 2) << "4K pictures restart the card";

  source("xbox:");
  sup.pass();
  // Two stops by now: one from the 4K restart and one from leaving the card for Xbox.
  EXPECT_EQ(log->stops["device"], 2);
  // The Xbox body starts on another thread, so its count may still be 0 when pass() returns and
  // has to be polled.
  EXPECT_TRUE([&] {
    for (int i = 0; i < 6000 && xbox_runs.load() == 0; ++i) std::this_thread::sleep_for(5ms);  // up to 30 s
    return xbox_runs.load() == 1;
  }());
  source("video:/tmp/clip.mp4");
  // A video source asks for the next pass after 250 ms, where a window source waits a full second.
  EXPECT_EQ(sup.pass().wait, 250ms);
  EXPECT_EQ(log->starts["video"], 1);
  source("Game");
  EXPECT_EQ(sup.pass().wait, 1s);
  EXPECT_EQ(log->stops["video"], 1);
  EXPECT_EQ(log->ps5_interrupts, 1) << "only leaving a running PS5 source interrupts it";
}

// A worker body that throws ends only its thread: the program goes on, the worker reads finished, and the next
// pass with the same source starts it again.
TEST(FlagThreadWorker, AThrowEndsOnlyTheWorker) {
  std::atomic<int> runs{0};
  capture::WorkerPtr w = capture::FlagThreadWorker::start([&](std::shared_ptr<std::atomic<bool>>) {
    ++runs;
    throw std::runtime_error("failed to spawn thread");
  });
  // Waits up to 2000 times 5 ms, about 10 s, and leaves as soon as the worker reads finished.
  for (int i = 0; i < 2000 && !w->finished(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(w->finished());
  // Stopping a worker that has already ended must return normally and must not run the body again.
  w->stop();
  EXPECT_EQ(runs.load(), 1);
}

TEST_F(SupervisorTest, AnXboxSourceThatThrowsIsStartedAgain) {
  capture::SupervisorPorts p = ports();
  p.run_xbox = [this](std::shared_ptr<std::atomic<bool>>, const capture::StatePtr&) {
    ++xbox_runs;
    throw std::runtime_error("failed to spawn thread");
  };
  // A second supervisor on the same state and settings, with only the Xbox port replaced. The
  // fixture's own sup makes no pass in this test, so the two don't compete.
  capture::Supervisor s{state, settings, p};
  source("xbox:");
  s.pass();
  // Passes are repeated because one that comes before the throw still sees a running worker and
  // starts nothing. A second run proves that a later pass noticed the end.
  for (int i = 0; i < 2000 && xbox_runs.load() < 2; ++i) {
    std::this_thread::sleep_for(5ms);
    s.pass();
  }
  EXPECT_GE(xbox_runs.load(), 2);
}

// Goes through the overlay settings in order: none, a named window, an unknown screen, a known
// screen, and a named window beside a captured one.
TEST_F(SupervisorTest, OverlayPlacement) {
  // A card source: no crop, and the overlays follow nothing unless the setting names a window.
  settings->update([](config::Config& c) {
    c.window_title = "Game";
    c.source_crop = capture::CropRect{0, 0, 1, 0.5};
  });
  // Capturing the game first gives the state a window and a crop, so the checks after the switch
  // to the card show that both are cleared.
  sup.pass();
  source("device:Card");
  sup.pass();
  EXPECT_FALSE(state->crop.get());
  EXPECT_EQ(state->overlay_window.load(), 0u);
  EXPECT_FALSE(state->overlay_crop.get());

  settings->update([](config::Config& c) {
    c.overlay_window = "Overlay Target";
    c.overlay_crop = capture::CropRect{0.5, 0, 0.5, 1};
  });
  sup.pass();
  EXPECT_EQ(state->overlay_window.load(), 22u);
  EXPECT_EQ(state->overlay_crop.get(), (capture::CropRect{0.5, 0, 0.5, 1}));

  // A screen that can't be found leaves the overlays with neither window nor monitor; the window
  // 22 of the pass before must not linger.
  settings->update([](config::Config& c) { c.overlay_window = "screen:unknown"; });
  sup.pass();
  EXPECT_EQ(state->overlay_window.load(), 0u);
  EXPECT_FALSE(state->overlay_monitor.get());
  settings->update([](config::Config& c) { c.overlay_window = "screen:\\\\.\\DISPLAY1"; });
  sup.pass();
  EXPECT_EQ(state->overlay_monitor.get(), (capture::ScreenRect{0, 0, 1920, 1080}));

  // A named overlay window is not replaced by the captured one.
  settings->update([](config::Config& c) {
    c.overlay_window = "Overlay Target";
    c.window_title = "Game";
  });
  sup.pass();
  EXPECT_EQ(state->game_window.load(), 11u);
  EXPECT_EQ(state->overlay_window.load(), 22u);
}

// Without a change the call returns false and must last the full 100 ms. With one it returns true
// soon after the source differs from the "A" passed in.
TEST(SupervisorWait, EndsEarlyWhenTheSourceChanges) {
  capture::SharedSettings settings;
  settings.update([](config::Config& c) { c.window_title = "A"; });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(capture::wait_source_change(settings, "A", 100ms, 10ms));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 100ms);

  std::thread changer([&] {
    std::this_thread::sleep_for(50ms);
    settings.update([](config::Config& c) { c.window_title = "B"; });
  });
  t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(capture::wait_source_change(settings, "A", 10s, 30ms));
  const auto took = std::chrono::steady_clock::now() - t0;
  // The thread holds settings by reference, so it must be joined before the test ends.
  changer.join();
  EXPECT_LT(took, test_support::deadline_limit(5s, 9s)) << "ends at the change, long before the 10 s";
}

}  // namespace
