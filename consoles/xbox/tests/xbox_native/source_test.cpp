// The Xbox source thread with a scripted play handle and presence cells on a real capture state, its waits on a
// clock that lets them pass one at a time: the texts in order, restarts, the Home pause, the ends of a stream, and
// the local time-zone offset.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "capture/state.h"
#include "capture/supervisor.h"
#include "start/panic.h"
#include "support/fake_services.h"
#include "support/fake_sink.h"
#include "support/test_clock.h"
#include "xbox_fixture.h"
#include "xbox/xbox_native/source.h"

namespace {

using namespace std::chrono_literals;
using xbox::transport::XboxStreamStatus;
using Kind = XboxStreamStatus::Kind;

// A clock whose waits the test lets pass one at a time; `pass` returns once the thread is in its next wait (or done).
// Made with `std::make_shared`; `clock()` keeps it alive.
class StepClock final : public std::enable_shared_from_this<StepClock> {
 public:
  // The first argument shares ownership with this object but points at its time_, so reads of the
  // time and waits act on the same clock. Needs an owning shared_ptr to exist already, or
  // shared_from_this throws. The stop token is dropped: only a permit from the test ends a wait,
  // never a stop request.
  base::Clock clock() {
    return test_support::TestClock::routed(
        std::shared_ptr<test_support::TestClock>(shared_from_this(), &time_),
        [self = shared_from_this()](std::chrono::nanoseconds d, std::stop_token) { return self->wait(d); });
  }
  xbox::Instant now() const { return time_.now(); }
  // Waits until the thread is in a wait (true) or has finished (false).
  bool settle() {
    // A thread is inside a wait exactly while entered_ is ahead of released_. After 20 s with
    // neither a wait nor an end the result is false too, so a hung thread looks like a finished
    // one here; finished() tells them apart.
    std::unique_lock g(m_);
    cv_.wait_for(g, 20s, [&] { return entered_ > released_ || finished_; });
    return entered_ > released_;
  }
  // False means that the thread did not reach another wait, which the tests read as the end of the
  // source thread. Example: with 3 waits entered and 2 released, one permit brings released_ to 3,
  // and settle() then holds until the fourth wait is entered.
  bool pass() {
    if (!settle()) return false;
    std::unique_lock g(m_);
    // Taken before the permit is given, so that the release it causes can be told from earlier
    // ones.
    const std::uint64_t before = released_;
    ++permits_;
    cv_.notify_all();
    cv_.wait_for(g, 20s, [&] { return released_ > before; });
    // settle() locks the same mutex, which is not recursive, so it has to be free here.
    g.unlock();
    return settle();
  }
  // Lets waits pass until `d` of clock time went by or the thread finished.
  void pass_for(std::chrono::steady_clock::duration d) {
    // Whole waits pass, so the clock can end up later than asked for by up to the length of the
    // last wait, less a moment. The time is checked before each pass, so no pass is made once the
    // instant is reached.
    const xbox::Instant until = now() + d;
    while (now() < until && pass()) {
    }
  }
  // Called by the source thread as its last step. Without it every settle() after the end would
  // sit out its 20 s.
  void finish() {
    std::lock_guard g(m_);
    finished_ = true;
    cv_.notify_all();
  }
  bool finished() const {
    std::lock_guard g(m_);
    return finished_;
  }

 private:
  bool wait(std::chrono::steady_clock::duration d) {
    std::unique_lock g(m_);
    ++entered_;
    cv_.notify_all();
    // No time limit here: a thread left in a wait stays there until a permit comes, which is why
    // the fixture must pass all waits before it joins.
    cv_.wait(g, [&] { return permits_ > 0; });
    --permits_;
    // The count and the time change under one hold of the lock, so when pass() sees the release
    // the clock has already moved on by d.
    ++released_;
    time_.advance(d);
    cv_.notify_all();
    return true;
  }

  test_support::TestClock time_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t entered_ = 0, released_ = 0;
  int permits_ = 0;
  bool finished_ = false;
};

// What the scripted play handles report; each handle counts itself alive until dropped.
struct PlayScript {
  // Guards status and starts, which the test and the source thread both touch; the two counters
  // are atomic and are read without it.
  std::mutex m;
  XboxStreamStatus status;
  std::atomic<std::uint64_t> controllers{0};
  std::atomic<int> alive{0};
  std::vector<xbox_native::PlayStart> starts;
  void set(XboxStreamStatus s) {
    std::lock_guard g(m);
    status = std::move(s);
  }
  std::size_t start_count() {
    std::lock_guard g(m);
    return starts.size();
  }
};

// A handle keeps no state of its own: it reports whatever the script holds at that moment. The
// tests take alive == 0 as proof that the source dropped its handle, and so stopped the stream.
class ScriptedPlay final : public xbox_native::RunningPlay {
 public:
  explicit ScriptedPlay(std::shared_ptr<PlayScript> s) : s_(std::move(s)) { ++s_->alive; }
  ~ScriptedPlay() override { --s_->alive; }
  XboxStreamStatus status() const override {
    std::lock_guard g(s_->m);
    return s_->status;
  }
  std::uint64_t controllers() const override { return s_->controllers.load(); }
  std::uint64_t waiting_drops() const override { return 0; }

 private:
  std::shared_ptr<PlayScript> s_;
};

class XboxSource : public ::testing::Test {
 protected:
  XboxSource() : env(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}
  // The source thread uses the fixture's members through this, and destroying a joinable
  // std::thread terminates the process, so it is ended before any member goes.
  ~XboxSource() override { end(); }

  void sign_in() {
    xbox->complete(xbox->next_sign_in(),
                   xbox::auth::XboxAuth::from_refresh_token(env.ctx, test_support::kRefreshMarker, nullptr),
                   test_support::kRefreshMarker, "Tag");
  }
  void ready() {
    sign_in();
    xbox->choose_console({"F1", "Box", "XboxSeriesX"});
  }
  xbox_native::SourcePorts ports() {
    return {.clock = clock ? clock->clock() : base::Clock{},  // none made: the steady clock
            .start_play =
                [s = script](const xbox_native::PlayStart& p) -> xbox_native::PlayPtr {
              {
                std::lock_guard g(s->m);
                s->starts.push_back(p);
                // A new stream starts from the default status. Otherwise the play of the next run
                // would at once report the last status of the one before, such as Ended.
                s->status = {};
              }
              return std::make_unique<ScriptedPlay>(s);
            },
            .spawn_presence = [this](std::shared_ptr<xbox::auth::XboxAuth>,
                                     std::string) -> base::Result<xbox_native::PresenceHandle> {
              if (presence_fails) return base::Error("failed to spawn thread");
              // Fresh cells for each presence start, so a test that wants to look at the cells of
              // a finished run has to do so before the next start(). The write happens before the
              // thread's next wait, and the test reads after that wait is reached, so the clock's
              // mutex orders the two.
              cells = std::make_shared<xbox_native::PresenceCells>();
              return xbox_native::PresenceHandle(cells);
            }};
  }
  // A new run of the source thread, as the supervisor starts one; returns once it is in its first wait.
  void start() {
    // The previous run is joined before clock and stop are replaced, since that thread reads the
    // clock member when it calls ports().
    end();
    clock = std::make_shared<StepClock>();
    stop = std::make_shared<std::atomic<bool>>(false);
    // The clock and the flag are captured by value, so this run keeps its own pair; the rest is
    // reached through this.
    thread = std::thread([this, c = clock, s = stop] {
      xbox_native::run_source(capture, s, xbox, ports());
      c->finish();
    });
    clock->settle();
  }
  void end() {
    if (!thread.joinable()) return;
    // The flag alone does not wake a thread that is held in a wait, so waits are let through until
    // it has seen the flag and finished. For a run that ended by itself the loop stops at once and
    // only the join is left.
    stop->store(true);
    while (clock->pass()) {
    }
    thread.join();
  }
  std::string status() { return capture->status.get(); }
  // One pass of the stream loop with the play reporting `s`.
  void playing_as(XboxStreamStatus s) {
    script->set(std::move(s));
    ASSERT_TRUE(clock->pass());
  }

  // Order matters: env comes first because xbox is made from it, and the members below are what
  // the source thread works on.
  xbox_test::Env env;
  std::shared_ptr<xbox_native::XboxState> xbox = env.make();
  std::shared_ptr<capture::CaptureState> capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::shared_ptr<PlayScript> script = std::make_shared<PlayScript>();
  std::shared_ptr<xbox_native::PresenceCells> cells;
  bool presence_fails = false;
  std::shared_ptr<StepClock> clock;
  std::shared_ptr<std::atomic<bool>> stop;
  std::thread thread;
};

TEST_F(XboxSource, WaitsForASignInAndAConsoleButNotTheWhole30Seconds) {
  start();
  EXPECT_EQ(status(), "Xbox: sign in with a code in Source first.");
  clock->pass_for(5s);
  ASSERT_FALSE(clock->finished());
  sign_in();  // the finished sign-in asks the source to restart
  // False: the thread left its wait about 5 s in, well before 30 s, and finished instead of
  // waiting again.
  EXPECT_FALSE(clock->pass());
  start();
  EXPECT_EQ(status(), "Xbox: choose your console in Source first.");
  clock->pass_for(2s);
  xbox->choose_console({"F1", "Box", "XboxSeriesX"});
  EXPECT_FALSE(clock->pass());
  start();
  EXPECT_EQ(status(), "Starting the stream from Box \u2026");
  EXPECT_EQ(script->start_count(), 1u);
}

TEST_F(XboxSource, ShowsTheStreamTextsInOrderAndThePlayingClearsTheError) {
  ready();
  xbox->set_error("The Xbox sent no picture.");
  capture->stream_opts.set({.xbox_height = 720, .threaded = false, .hardware_decoder = false});
  start();
  ASSERT_EQ(script->start_count(), 1u);
  EXPECT_EQ(script->starts[0].height, 720u);
  EXPECT_EQ(script->starts[0].console.id, "F1");
  std::vector<std::string> texts = {status()};
  for (Kind k : {Kind::Waking, Kind::WaitingForConsole, Kind::Connecting}) {
    playing_as({k});
    texts.push_back(status());
  }
  EXPECT_EQ(xbox->last_error(), "The Xbox sent no picture.") << "kept until the stream plays";
  // Set before the pass, so that the same pass puts the count in the text and marks the
  // controllers as in use for the presence thread.
  script->controllers = 1;
  playing_as({Kind::Playing});
  texts.push_back(status());
  EXPECT_EQ(texts, (std::vector<std::string>{"Starting the stream from Box \u2026", "Waking Box \u2026",
                                             "Waiting for Box to get ready \u2026", "Connecting to Box \u2026",
                                             "Playing on Box (1 controller(s))"}));
  EXPECT_EQ(xbox->last_error(), "");
  EXPECT_TRUE(cells->controllers_in_use.load());
}

TEST_F(XboxSource, AnotherConsoleStopsTheStreamAtOnceAndTheNextRunStreamsIt) {
  ready();
  start();
  playing_as({Kind::Playing});
  capture->stream_stats_text.set("12 fps");
  xbox->choose_console({"F2", "Den", "XboxOne"});
  EXPECT_FALSE(clock->pass()) << "ended in the pass after the change";
  EXPECT_EQ(script->alive.load(), 0);
  EXPECT_EQ(capture->stream_stats_text.get(), "");
  EXPECT_TRUE(cells->stop.load()) << "the presence thread is told to end";
  EXPECT_EQ(status(), "Playing on Box (0 controller(s))") << "a stop leaves the text";
  start();
  ASSERT_EQ(script->start_count(), 2u);
  EXPECT_EQ(script->starts[1].console.id, "F2");
  EXPECT_EQ(status(), "Starting the stream from Den \u2026");
}

TEST_F(XboxSource, StreamSettingsThatRestartTheStream) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*change)(capture::StreamOpts&);
    bool restarts;
  };
  const std::vector<Case> cases = {
      {"height", [](capture::StreamOpts& o) { o.xbox_height = 720; }, true},
      {"conversion thread", [](capture::StreamOpts& o) { o.threaded = !o.threaded; }, true},
      {"hardware decoder", [](capture::StreamOpts& o) { o.hardware_decoder = !o.hardware_decoder; }, true},
      {"fast keyframes", [](capture::StreamOpts& o) { o.fast_recovery = !o.fast_recovery; }, true},
      {"H.265 is not used by the Xbox", [](capture::StreamOpts& o) { o.h265 = !o.h265; }, false},
  };
  ready();
  for (const Case& c : cases) {
    // Puts every other setting back to its default, so a change made by one case does not carry
    // over to the next, and makes 720 a real change in the height case.
    capture->stream_opts.set({.xbox_height = 1080});
    start();
    playing_as({Kind::Playing});
    capture::StreamOpts o = capture->stream_opts.get();
    c.change(o);
    capture->stream_opts.set(o);
    // Up to two passes are allowed for the change to be noticed. A restart shows as the thread
    // finishing, so a false from either pass means not running; the H.265 case has to get through
    // both.
    const bool running = clock->pass() && clock->pass();
    EXPECT_EQ(!running, c.restarts) << c.name;
    EXPECT_EQ(script->alive.load(), c.restarts ? 0 : 1) << c.name;
    end();
  }
}

TEST_F(XboxSource, HomeWithoutAControllerPausesUntilAGameIsBack) {
  ready();
  start();
  playing_as({Kind::Playing});
  cells->focus_signal = 1;
  ASSERT_TRUE(clock->pass());
  EXPECT_EQ(script->alive.load(), 0) << "the stream stopped within the pass";
  const std::string paused = "Paused while Box shows Home (so the game keeps HDR and Atmos)";
  EXPECT_EQ(status(), paused);
  // A foreign text shows when the source writes its own again: it still stands after 1 s of waits
  // and is replaced within the next 200 ms.
  capture::set_status(*capture, "something else");
  clock->pass_for(1s);
  EXPECT_EQ(status(), "something else") << "not before a second has passed";
  clock->pass_for(200ms);
  EXPECT_EQ(status(), paused) << "set again every second";
  cells->focus_signal = 2;
  ASSERT_TRUE(clock->pass());
  // Both starts belong to one run of the source thread: the pause drops the first handle and the
  // resume makes a second, so the count is 2 while only 1 is alive.
  EXPECT_EQ(script->start_count(), 2u);
  EXPECT_EQ(script->alive.load(), 1);
  EXPECT_EQ(status(), "Starting the stream from Box \u2026");
}

TEST_F(XboxSource, HomeWhileAControllerIsOpenIsIgnored) {
  ready();
  start();
  script->controllers = 2;
  playing_as({Kind::Playing});
  cells->focus_signal = 1;
  ASSERT_TRUE(clock->pass());
  // The signal is used up even though it is ignored, so it cannot pause the stream later, once the
  // controllers are closed.
  EXPECT_EQ(cells->focus_signal.load(), 0) << "the signal is taken";
  EXPECT_EQ(script->alive.load(), 1);
  EXPECT_EQ(status(), "Playing on Box (2 controller(s))");
}

// The last two cases have the same kind and differ only in their text: the signed-out text also
// drops the sign-in and the api, while any other failure here keeps both.
TEST_F(XboxSource, TheEndsOfAStream) {
  struct Case {
    const char* name;
    XboxStreamStatus final_status;
    std::chrono::seconds wait;
    bool signed_in_after;
    std::string error_after;
  };
  const std::string signed_out = "Signed out of Microsoft. Sign in again in Source.";
  const std::vector<Case> cases = {
      {"the console ended it", {Kind::Ended, "The Xbox ended the stream."}, 3s, true, ""},
      {"a failure", {Kind::Failed, "The Xbox sent no picture."}, 15s, true, "The Xbox sent no picture."},
      {"signed out", {Kind::Failed, signed_out}, 15s, false, signed_out},
  };
  for (const Case& c : cases) {
    // Signs in again for each case. The signed-out case comes last, and the start after the loop
    // relies on the state it leaves.
    ready();
    xbox->set_error("");
    start();
    playing_as({Kind::Playing});
    capture->stream_stats_text.set("30 fps");
    playing_as(c.final_status);
    EXPECT_EQ(status(), c.final_status.text) << c.name;
    EXPECT_EQ(script->alive.load(), 0) << c.name;
    EXPECT_EQ(capture->stream_stats_text.get(), "") << c.name;
    EXPECT_EQ(xbox->last_error(), c.error_after) << c.name;
    EXPECT_EQ(xbox->status().find("signed_in")->as_bool(), c.signed_in_after) << c.name;
    EXPECT_EQ(xbox->api() != nullptr, c.signed_in_after) << c.name;
    // The source is already in its closing wait, but none of it has passed, so the clock time from
    // here to the end of the thread is exactly the 3 s or 15 s expected.
    const xbox::Instant from = clock->now();
    while (clock->pass()) {
    }
    EXPECT_EQ(clock->now() - from, c.wait) << c.name;
    EXPECT_TRUE(cells->stop.load()) << c.name;
    // Joined without setting the stop flag, as the thread ended by itself; the next start() then
    // finds nothing to end.
    thread.join();
  }
  start();
  EXPECT_EQ(status(), "Xbox: sign in with a code in Source first.") << "after the signed-out failure";
}

TEST_F(XboxSource, APresenceThreadThatCannotStartEndsOnlyTheSourceThread) {
  ready();
  presence_fails = true;
  // Runs without start(), so no step clock exists and the waits take real time; hence the polling
  // for the end.
  auto worker = capture::FlagThreadWorker::start([this](std::shared_ptr<std::atomic<bool>> s) {
    xbox_native::run_source(capture, s, xbox, ports());
  });
  ASSERT_TRUE(test_support::eventually([&] { return worker->finished(); }));
  worker->stop();
  // One start shows that the play is started before the presence thread is asked for, so the
  // failure has a running stream to clean up.
  EXPECT_EQ(script->start_count(), 1u);
  EXPECT_EQ(script->alive.load(), 0) << "the stream it had started is stopped";
}

// Kinds 1 and 2 always reach standard error; 3 and up only in a debug run.
TEST(SinkOutput, WritesTheKindsOfItsRun) {
  for (bool debug : {false, true}) {
    std::vector<std::string> lines;
    // The callback collects the lines in place of standard error, so the test can compare them in
    // order.
    xbox_native::SinkOutput out(nullptr, debug, [&](std::string_view l) { lines.emplace_back(l); });
    for (std::uint8_t kind = 1; kind <= 4; ++kind) out.log(kind, "kind " + std::to_string(kind));
    const std::vector<std::string> expected =
        debug ? std::vector<std::string>{"kind 1", "kind 2", "kind 3", "kind 4"}
              : std::vector<std::string>{"kind 1", "kind 2"};
    EXPECT_EQ(lines, expected) << "debug " << debug;
  }
}

// Each zone in a child process of its own, so this process keeps UTC.
TEST(TimeZoneOffset, TheOffsetOfTheZoneAtThatInstant) {
  struct Case {
    const char* zone;
    std::time_t at;
    // Minutes to add to UTC for local time: 210 is 3 h 30 min ahead, -300 is 5 h behind. The same
    // New York zone gives -240 in July, so the offset must come from the instant asked about and
    // not from today's date.
    std::int32_t minutes;
  };
  const std::vector<Case> cases = {
      {"Asia/Tehran", 1768478400, 210},        // 2026-01-15: no daylight time there any more
      {"America/New_York", 1768478400, -300},  // January
      {"America/New_York", 1784116800, -240},  // July, daylight time
      {"UTC", 1784116800, 0},
  };
  for (const Case& c : cases) {
    // The child reports through its exit code, since a failed expectation there would not reach
    // this process. It leaves with _exit, which skips the exit handlers and stream buffers copied
    // from the parent.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setenv("TZ", c.zone, 1);
      ::tzset();
      ::_exit(xbox_native::tz_offset_minutes(c.at) == c.minutes ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    // The exit code means something only after a normal exit, so a child killed by a signal counts
    // as a failure too.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.zone << " at " << c.at;
  }
}

}  // namespace
