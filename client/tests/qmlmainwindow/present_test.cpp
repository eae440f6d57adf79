// Presentation pacing: the throttle on an injected clock whose sleeps move it, the stage estimates, the backlog flag,
// the deferred swap thread on real threads, and the window presenting through that thread on lavapipe.
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "fixture.h"
#include "support/test_clock.h"
#include "ledger.h"

namespace window_test {
namespace {

// The tests' clock, which only moves when the throttle sleeps; every slice is recorded, in µs.
struct FakeClock {
  test_support::TestClock clock{test_support::TestClock::Instant(std::chrono::microseconds(10000000))};
  std::vector<std::int64_t> slices;
  std::function<void(std::int64_t)> on_sleep;
  PresentThrottle throttle{recording(clock.clock())};
  std::int64_t now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(clock.now().time_since_epoch()).count();
  }
  void set_now(std::int64_t us) { clock.set_steady(test_support::TestClock::Instant(std::chrono::microseconds(us))); }
  base::Clock recording(base::Clock c) {
    c.sleep = [this, moves = c.sleep](std::chrono::nanoseconds d) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
      slices.push_back(us);
      moves(d);
      if (on_sleep) on_sleep(us);
    };
    return c;
  }
  FakeClock() { submit_swap_estimate_us().store(0); }
  ~FakeClock() { submit_swap_estimate_us().store(1500); }
  void estimates(std::int64_t swap_to_start, std::int64_t start_frame, std::int64_t start_to_submit) {
    throttle.swap_to_start_us.store(swap_to_start);
    throttle.start_frame_us.store(start_frame);
    throttle.start_to_submit_us.store(start_to_submit);
  }
};

constexpr double kInterval = 0.016;  // 16,000 µs
constexpr std::int64_t kPeriod = 16000;

TEST(PresentThrottle, FirstCallWaitsForTheTargetLessTheLead) {
  FakeClock c;
  c.estimates(1000, 2000, 500);
  submit_swap_estimate_us().store(1500);
  const std::int64_t start = c.now();
  const PresentThrottle::Decision d = c.throttle.throttle(kInterval);
  EXPECT_EQ(d.target_us, start + kPeriod);
  EXPECT_EQ(d.lead_us, 5000);
  EXPECT_TRUE(d.deferred);
  EXPECT_EQ(c.now(), start + kPeriod - 5000) << "woke the lead before the target";
  EXPECT_EQ(c.throttle.targetUs(), start + 2 * kPeriod) << "the following frame's target";
  for (std::int64_t s : c.slices) EXPECT_LE(s, PresentThrottle::kSliceUs);
  EXPECT_EQ(d.budget_us, kPeriod - 2000);
  EXPECT_FALSE(d.near_deadline);
}

// Missed targets are skipped in whole periods, so the next wait is at most one period.
TEST(PresentThrottle, MissedPeriodsAreSkipped) {
  FakeClock c;
  c.throttle.throttle(kInterval);
  const std::int64_t next = c.throttle.targetUs();
  c.set_now(next + 3 * kPeriod + 700);  // three and a bit periods late
  const std::int64_t late = c.now();
  const PresentThrottle::Decision d = c.throttle.throttle(kInterval);
  EXPECT_EQ(d.target_us, next + 4 * kPeriod);
  EXPECT_GT(d.target_us, late);
  EXPECT_LE(d.target_us - late, kPeriod);
  EXPECT_EQ(c.now(), d.target_us) << "no lead: waits to the target";
}

// A lead beyond the remaining time presents at once and still advances the target by one period.
TEST(PresentThrottle, LeadBeyondTheRemainingTimePresentsAtOnce) {
  FakeClock c;
  c.estimates(2000, 13000, 1500);  // lead 16,500 µs > 16,000 remaining
  const std::int64_t start = c.now();
  const PresentThrottle::Decision d = c.throttle.throttle(kInterval);
  EXPECT_FALSE(d.deferred);
  EXPECT_TRUE(c.slices.empty());
  EXPECT_EQ(c.now(), start);
  EXPECT_EQ(c.throttle.targetUs(), start + 2 * kPeriod);
  EXPECT_TRUE(d.near_deadline) << "budget " << d.budget_us;
}

TEST(PresentThrottle, IntervalChangesAndPacingOff) {
  struct Row {
    const char* what;
    double second_interval;
    bool reanchored;
  };
  const Row rows[] = {
      {"changed by more than 1 µs", 0.0201, true},
      {"changed by less than 1 µs", kInterval + 0.0000005, false},
      {"unchanged", kInterval, false},
  };
  for (const Row& r : rows) {
    FakeClock c;
    c.throttle.throttle(kInterval);
    const std::int64_t kept_target = c.throttle.targetUs();
    c.set_now(kept_target - 10000);
    const std::int64_t at = c.now();
    const PresentThrottle::Decision d = c.throttle.throttle(r.second_interval);
    if (r.reanchored)
      EXPECT_EQ(d.target_us, at + static_cast<std::int64_t>(r.second_interval * 1e6 + 0.5)) << r.what;
    else
      EXPECT_EQ(d.target_us, kept_target) << r.what;
  }
  FakeClock c;
  c.throttle.throttle(kInterval);
  const std::int64_t before = c.now();
  const std::int64_t target = c.throttle.targetUs();
  EXPECT_FALSE(c.throttle.throttle(1e-7).paced) << "rounds to 0 µs: ignored";
  EXPECT_EQ(c.throttle.targetUs(), target);
  EXPECT_FALSE(c.throttle.throttle(0).paced);
  EXPECT_EQ(c.throttle.targetUs(), 0);
  EXPECT_EQ(c.throttle.intervalS(), 0);
  EXPECT_EQ(c.now(), before) << "pacing off never waits";
}

// An abort ends the wait after the slice it came in (no slice exceeds 1000 µs) and the next call anchors afresh.
TEST(PresentThrottle, AbortEndsTheWaitWithinOneSlice) {
  FakeClock c;
  c.on_sleep = [&c](std::int64_t) {
    if (c.slices.size() == 3) c.throttle.abortWait();
  };
  const PresentThrottle::Decision d = c.throttle.throttle(kInterval);
  EXPECT_TRUE(d.aborted);
  ASSERT_EQ(c.slices.size(), 3u);
  for (std::int64_t s : c.slices) EXPECT_LE(s, PresentThrottle::kSliceUs);
  EXPECT_EQ(c.throttle.targetUs(), 0);
  EXPECT_FALSE(c.throttle.abortRaised());
  c.on_sleep = nullptr;
  const std::int64_t at = c.now();
  EXPECT_EQ(c.throttle.throttle(kInterval).target_us, at + kPeriod);
}

// Running estimates: the first sample as it is, then one eighth of the way to each new sample; the process-wide
// submit-and-swap estimate starts at 1500.
TEST(PresentThrottle, EstimatesMoveByAnEighth) {
  std::atomic<std::int64_t> e{0};
  fold_estimate(e, 4000);
  EXPECT_EQ(e.load(), 4000);
  fold_estimate(e, 12000);
  EXPECT_EQ(e.load(), 5000);
  fold_estimate(e, 5000);
  EXPECT_EQ(e.load(), 5000);
  e.store(-3);
  fold_estimate(e, 700);
  EXPECT_EQ(e.load(), 700);

  submit_swap_estimate_us().store(1500);
  fold_submit_swap_estimate(9500);
  EXPECT_EQ(submit_swap_estimate_us().load(), 2500);
  fold_submit_swap_estimate(0);
  fold_submit_swap_estimate(-40);
  EXPECT_EQ(submit_swap_estimate_us().load(), 2500) << "non-positive samples are ignored";
  fold_submit_swap_estimate(2501);
  EXPECT_EQ(submit_swap_estimate_us().load(), 2500) << "integer division truncates";
  submit_swap_estimate_us().store(1500);
}

// The backlog flag at limit 2: set at the limit or with a pending frame, held until the average reaches 1.35.
TEST(QueueBacklog, HysteresisAtLimitTwo) {
  struct Row {
    bool current;
    int depth;
    bool pending;
    double average;
    bool expected;
  };
  const Row rows[] = {
      {false, 2, false, 0.0, true}, {false, 0, true, 0.0, true},  {true, 1, false, 1.36, true},
      {true, 1, false, 1.35, false}, {true, 0, false, 0.5, false}, {false, 1, false, 1.8, false},
  };
  for (const Row& r : rows)
    EXPECT_EQ(next_queue_backlog(r.current, 2, r.depth, r.pending, r.average), r.expected)
        << r.current << " " << r.depth << " " << r.pending << " " << r.average;
}

TEST(DeferredSwap, PacingFactor) {
  struct Row {
    int depth, limit;
    bool pending, overflow;
    double factor;
  };
  const Row rows[] = {
      {0, 2, false, true, 0.8},  {5, 4, true, true, 0.8},   // the overflow wins at any depth
      {2, 2, false, false, 0.9}, {3, 4, false, false, 0.9},  // near the limit
      {1, 2, false, false, 1.0}, {1, 2, true, false, 0.9},  {2, 4, false, false, 1.0},
  };
  for (const Row& r : rows) {
    DeferredSwapTask t;
    t.queueDepth = r.depth;
    t.depthLimit = r.limit;
    t.pendingFrameWaiting = r.pending;
    t.overflowBacklog = r.overflow;
    EXPECT_DOUBLE_EQ(deferred_pacing_factor(t), r.factor) << r.depth << "/" << r.limit;
  }
}

// A gate the swap thread's task blocks on until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  bool entered = false;
  void enterAndWait() {
    std::unique_lock lock(mutex);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
  }
  void waitEntered() {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [this] { return entered; }));
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// Two hand-overs before the thread takes the first run one task, with the second's values.
TEST(DeferredSwap, NewestHandOverWins) {
  Gate gate;
  std::mutex mutex;
  std::vector<long long> ran;
  std::atomic<int> idles{0};
  DeferredSwapThread thread(
      [&](const DeferredSwapTask& t) {
        if (t.submitRequestUs == 1) gate.enterAndWait();
        std::lock_guard lock(mutex);
        ran.push_back(t.submitRequestUs);
      },
      [&] { idles.fetch_add(1); });
  thread.start();
  DeferredSwapTask t;
  t.submitRequestUs = 1;
  ASSERT_TRUE(thread.enqueue(t));
  gate.waitEntered();
  t.submitRequestUs = 2;
  ASSERT_TRUE(thread.enqueue(t));
  t.submitRequestUs = 3;
  t.frameIntervalUs = 33333;
  ASSERT_TRUE(thread.enqueue(t));
  EXPECT_TRUE(thread.busyOrPending());
  gate.release();
  thread.waitIdle();
  EXPECT_FALSE(thread.busyOrPending());
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran, (std::vector<long long>{1, 3}));
  EXPECT_EQ(idles.load(), 1) << "idle once, after the last task";
}

// Stopping wakes an idle thread at once; after the stop hand-overs are refused.
TEST(DeferredSwap, StopWakesTheIdleWaitAndRefusesHandOvers) {
  std::atomic<int> ran{0};
  DeferredSwapThread thread([&](const DeferredSwapTask&) { ran.fetch_add(1); }, [] {});
  thread.start();
  ASSERT_TRUE(x11_test::wait_until([&] { return thread.isRunning(); }, std::chrono::seconds(10)));
  thread.stop();
  EXPECT_TRUE(thread.isFinished());
  EXPECT_FALSE(thread.enqueue(DeferredSwapTask{}));
  thread.waitIdle();  // returns: nothing runs
  EXPECT_EQ(ran.load(), 0);
}

// Hands the window a picture (1/60 s long: presents are paced) and waits until the swap thread has presented a pass
// that drew it.
bool present_until_deferred_swap(QmlMainWindow& w, FrameLedger& ledger) {
  w.presentFrame(ledger.picture(0, 1.0), 0, 0);
  return pump_until(
      [&] {
        w.requestOverlayUpdate();
        return w.passCounters().passesWithVideo() > 0 && w.swapHandOver().deferredSwapsPresented() > 0;
      },
      60000);
}

// The window on lavapipe with deferred swaps on: frames are presented by the swap thread; switching the setting off
// waits for a queued swap, after which the render thread presents again itself.
TEST_F(WindowTest, DeferredSwapPresentsAndSwitchingOffWaits) {
  auto s = settings(RenderBackend::Vulkan);
  s->SetVulkanDeferredSwap(true);
  s->Sync();
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  EXPECT_TRUE(w.swapHandOver().deferredSwapEnabled());
  ASSERT_NE(w.swapHandOver().deferredSwapThread(), nullptr);
  w.show();
  ASSERT_TRUE(pump_until(
      [&] {
        w.requestOverlayUpdate();
        return w.swapHandOver().deferredSwapsPresented() >= 3;
      },
      60000))
      << "deferred " << w.swapHandOver().deferredSwapsPresented() << " swapped here "
      << w.passCounters().passesSwapped();
  EXPECT_EQ(window_pixel(w.winId(), 10, 10), 0xff0000u) << "the interface reached the window";
  s->SetVulkanDeferredSwap(false);
  w.updateVulkanDeferredSwap();
  EXPECT_FALSE(w.swapHandOver().deferredSwapEnabled());
  EXPECT_FALSE(w.swapHandOver().deferredSwapThread()->busyOrPending());
  const int here = w.passCounters().passesSwapped();
  const int deferred = w.swapHandOver().deferredSwapsPresented();
  ASSERT_TRUE(pump_until(
      [&] {
        w.requestOverlayUpdate();
        return w.passCounters().passesSwapped() >= here + 3;
      },
      60000));
  EXPECT_EQ(w.swapHandOver().deferredSwapsPresented(), deferred);
  w.drainRenderThread();
}

// With deferred swaps on, a pass that starts while a task is in flight does nothing: it draws, submits and presents
// nothing. A rendered frame whose hand-over finds a task in flight is paced by the throttle and presented on the render
// thread; there the task is put in flight after the pass's entry check, as a swap that outlasted it would be.
TEST_F(WindowTest, DeferredTaskInFlightPresentsOnTheRenderThread) {
  auto s = settings(RenderBackend::Vulkan);
  s->SetVulkanDeferredSwap(true);
  s->Sync();
  PortRecord record;
  FrameLedger ledger;
  std::atomic<bool> arm{false};
  QmlMainWindow* window = nullptr;
  WindowPorts ports = recording_ports(&record);
  ports.faults.target_frame = [&](pl_frame&) {
    if (arm.exchange(false)) window->swapHandOver().setDeferredSwapInFlightForTesting(true);
  };
  {
    QmlMainWindow w(s.get(), false, std::move(ports));
    window = &w;
    w.direct().setDirectFrameMappingForTesting(true);
    w.show();
    ASSERT_TRUE(present_until_deferred_swap(w, ledger));
    w.drainRenderThread();
    w.swapHandOver().deferredSwapThread()->waitIdle();  // the drain's own pass may have handed one over
    const int here = w.passCounters().passesSwapped(), deferred = w.swapHandOver().deferredSwapsPresented(),
              with_video = w.passCounters().passesWithVideo();
    const int submitted = w.passCounters().passesSubmitted();
    w.swapHandOver().setDeferredSwapInFlightForTesting(true);
    run_pass(w);
    EXPECT_EQ(w.passCounters().passesWithVideo(), with_video);
    EXPECT_EQ(w.passCounters().passesSubmitted(), submitted);
    EXPECT_EQ(w.passCounters().passesSwapped(), here);
    w.swapHandOver().setDeferredSwapInFlightForTesting(false);

    w.presentThrottle().reset();
    arm = true;
    run_pass(w);
    EXPECT_EQ(w.passCounters().passesWithVideo(), with_video + 1);
    EXPECT_EQ(w.passCounters().passesSwapped(), here + 1);
    EXPECT_NE(w.presentThrottle().targetUs(), 0) << "paced by the throttle";
    // Read before the drain, whose own pass may hand one over.
    EXPECT_EQ(w.swapHandOver().deferredSwapsPresented(), deferred);
    w.swapHandOver().setDeferredSwapInFlightForTesting(false);
    w.drainRenderThread();
  }
  EXPECT_TRUE(ledger.balanced());
}

// A swap handed over stays in flight until the swap thread is done with it, whatever the interface thread does
// meanwhile: a session's attach (which resets the stream state) and the hand-over switched off (as after the switch's
// drain, when a later pass had handed one over) let no pass start its frame while the task runs, where Qt Quick would
// submit to the device's queue during the task's own submit or present.
TEST_F(WindowTest, NoPassStartsWhileADeferredSwapRuns) {
  auto s = settings(RenderBackend::Vulkan);
  s->SetVulkanDeferredSwap(true);
  s->Sync();
  PortRecord record;
  FrameLedger ledger;
  // The swap thread is held in its task's pacing wait while `hold` is set.
  std::mutex m;
  std::condition_variable changed;
  bool hold = false, held = false;
  std::atomic<QThread*> swap_thread{nullptr};
  std::atomic<int> frames_started{0};
  std::atomic<bool> probing{false};
  WindowPorts ports = recording_ports(&record);
  ports.sleep_us = [&](std::int64_t us) {
    if (QThread::currentThread() == swap_thread.load()) {
      std::unique_lock lock(m);
      if (hold) {
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !hold; });
        held = false;
      }
    }
    record.clock_us.fetch_add(us);
  };
  // While probing, a pass that gets as far as its frame is counted and starts none (it would wait on the swapchain).
  ports.faults.start_frame = [&] {
    if (!probing.load()) return true;
    frames_started.fetch_add(1);
    return false;
  };
  QmlMainWindow w(s.get(), false, std::move(ports));
  swap_thread = w.swapHandOver().deferredSwapThread();
  w.direct().setDirectFrameMappingForTesting(true);
  w.show();
  ASSERT_TRUE(present_until_deferred_swap(w, ledger));
  FakeSession session;
  const struct {
    const char* what;
    std::function<void()> step, undo;
  } cases[] = {
      {"a session attached", [&] { record.backend->attach(&session); }, [&] { record.backend->attach(nullptr); }},
      {"the hand-over switched off", [&] { w.swapHandOver().enabled.store(false); },
       [&] { w.swapHandOver().enabled.store(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    w.drainRenderThread();
    w.swapHandOver().deferredSwapThread()->waitIdle();
    {
      std::lock_guard lock(m);
      hold = true;
    }
    auto is_held = [&] {
      std::lock_guard lock(m);
      return held;
    };
    ASSERT_TRUE(pump_until(
        [&] {
          w.requestOverlayUpdate();
          return is_held();
        },
        60000));
    const int presented = w.swapHandOver().deferredSwapsPresented();  // the held task is not counted yet
    probing = true;
    c.step();
    const bool in_flight = w.swapHandOver().deferredSwapInFlight();
    // A pass after the step's own update requests; one let in may wait for the held task, so it is not waited on
    // without limit.
    std::atomic<bool> passed{false};
    QCoreApplication::processEvents();
    post_call(w.renderControlObject(), [&] {
      w.render();
      passed = true;
    });
    const bool returned = pump_until([&] { return passed.load(); }, 10000);
    probing = false;
    {
      std::lock_guard lock(m);
      hold = false;
      changed.notify_all();
    }
    ASSERT_TRUE(pump_until([&] { return passed.load(); }, 60000));
    EXPECT_TRUE(in_flight);
    EXPECT_TRUE(returned) << "the pass waited for the swap thread";
    EXPECT_EQ(frames_started.exchange(0), 0);
    w.swapHandOver().deferredSwapThread()->waitIdle();
    EXPECT_GT(w.swapHandOver().deferredSwapsPresented(), presented);
    EXPECT_TRUE(pump_until([&] { return !w.swapHandOver().deferredSwapInFlight(); }));
    c.undo();
  }
  w.drainRenderThread();
}

// A rendered frame whose submit fails is still swapped, and the failure is reported.
class SubmitTest : public WindowTest, public ::testing::WithParamInterface<RenderBackend> {};

TEST_P(SubmitTest, FailedSubmitStillSwaps) {
  {
    auto s = settings(GetParam());
    PortRecord record;
    WindowPorts ports = recording_ports(&record);
    std::atomic<int> failures{0};
    ports.faults.submit = [&failures] { return failures.fetch_add(1) >= 3; };  // the first three fail
    QmlMainWindow w(s.get(), false, std::move(ports));
    w.show();
    ASSERT_TRUE(pump_until(
        [&] {
          w.requestOverlayUpdate();
          return w.passCounters().passesSubmitted() >= 1;
        },
        60000));
    w.drainRenderThread();
    EXPECT_EQ(MessageLog::instance().count("Failed to submit Placebo frame!"), 3);
    EXPECT_GE(w.passCounters().passesSwapped(), 4) << "three failed submits and one good, all swapped";
    w.drainRenderThread();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, SubmitTest, ::testing::Values(RenderBackend::Vulkan, RenderBackend::OpenGL),
                         [](const auto& info) { return info.param == RenderBackend::Vulkan ? "Vulkan" : "OpenGL"; });

}  // namespace
}  // namespace window_test
