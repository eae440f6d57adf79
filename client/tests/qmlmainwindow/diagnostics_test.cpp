// The renderer's measurement lines on an injected clock with the messages captured: the windowed rule, the switches,
// the outlier thresholds, the discard cause, and one golden line per record kind.
#include <gtest/gtest.h>

#include <QLoggingCategory>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "fixture.h"
#include "ledger.h"
#include "qmlmainwindow/diagnostics.h"
#include "qmlmainwindow/queueframes.h"

namespace window_test {
namespace {

// Microseconds, like the times passed to the log functions. Functions without a time argument read
// this clock, so a test moves it to open and close their windows.
std::atomic<std::int64_t> g_now{1'000'000};
std::int64_t fake_clock() { return g_now.load(); }

// The message handler, the filter rules, the environment variable and the renderer's statistics
// belong to the whole process. Each test therefore starts from fresh windows and an empty log, and
// hands the clock and the handler back at the end.
class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = qInstallMessageHandler(&capture_messages);
    QLoggingCategory::setFilterRules(QStringLiteral("rovend.gui.debug=true"));
    qputenv("ROVEND_VERBOSE_LOG_NOISE", QByteArray("1"));
    render_diag::setClock(&fake_clock);
    // Clears windows left open by an earlier test, whose samples would otherwise be counted in
    // this test's first line.
    render_diag::resetForTesting();
    g_now = 1'000'000;
    MessageLog::instance().clear();
  }
  void TearDown() override {
    render_diag::setClock(nullptr);
    render_diag::resetForTesting();
    qputenv("ROVEND_VERBOSE_LOG_NOISE", QByteArray(""));
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(previous_);
  }
  // Returns a new copy of the message texts on each call, without the other half of each stored
  // pair, so it has to be called again after further logging.
  static std::vector<QString> lines() {
    std::vector<QString> out;
    for (const auto& l : MessageLog::instance().lines()) out.push_back(l.second);
    return out;
  }
  QtMessageHandler previous_ = nullptr;
};

TEST_F(DiagnosticsTest, WindowOpensOnTheFirstSampleAndClosesAfterASecond) {
  logQuickRenderStats(1'000'000, 0);   // opens the window; 0 is counted but never stays the minimum
  logQuickRenderStats(1'500'000, 30);
  logQuickRenderStats(1'999'999, 10);  // 999,999 µs after the start: still the same window
  EXPECT_TRUE(lines().empty());
  logQuickRenderStats(2'000'001, 20);  // closes, this sample included
  // The average counts the zero: (0 + 30 + 10 + 20) / 4 = 15. The minimum passes over it and is
  // 10.
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0], "[latency] quick_render_work min_us=10 max_us=30 avg_us=15 samples=4");
}

TEST_F(DiagnosticsTest, SwitchOffStillResetsTheWindow) {
  // None of these switches the lines on, not even another number or a word that sounds like
  // consent; the tests use "1" for that.
  const char* const values[] = {"2", "yes", "0"};
  for (const char* value : values) {
    render_diag::resetForTesting();
    MessageLog::instance().clear();
    qputenv("ROVEND_VERBOSE_LOG_NOISE", QByteArray(value));
    logRenderSetupStats(1'000'000, 100);
    logRenderSetupStats(2'100'000, 200);  // closes without a line
    // The rollback line obeys the switch as well, while the [drop] line below is written
    // regardless of it.
    logPtsRollback("presentFrame/rollback", 1, 0, false, 16);
    logDroppedFrameReason("stale_stored_frame", 0, 1.5, "before queue submission");
    EXPECT_EQ(lines().size(), 1u) << value << ": only the [drop] line";
    qputenv("ROVEND_VERBOSE_LOG_NOISE", QByteArray("1"));
    // The close at 2,100,000 also started the next window, so this sample, 1.1 s later, closes it
    // alone. Had the two earlier samples been kept, the line would show max_us=200 and samples=3.
    logRenderSetupStats(3'200'000, 7);  // the reset window holds only this sample
    ASSERT_EQ(lines().size(), 2u) << value;
    EXPECT_EQ(lines()[1], "[latency] render_setup min_us=7 max_us=7 avg_us=7 samples=1");
  }
}

TEST_F(DiagnosticsTest, NothingGatheredWithDebugOff) {
  QLoggingCategory::setFilterRules(QStringLiteral("rovend.gui.debug=false"));
  // The three swaps span two seconds, enough to close a window if they were gathered. The [drop]
  // line still appears with debug output off.
  logSwapInterval(1'000'000);
  logSwapInterval(1'016'000);
  logSwapInterval(3'000'000);
  logDroppedFrameReason("placebo_discard", 0, 2, "cause=x");
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0], "[drop] reason=placebo_discard pts=2 detail=cause=x");
}

TEST_F(DiagnosticsTest, OutlierThresholds) {
  struct Row {
    const char* stage;
    long long duration;
    long long target;
    bool line;
    long long threshold;
  };
  // A duration equal to the threshold already counts, one microsecond less does not. The
  // present_interval threshold depends on the target: 45,000 for 16,667 and 54,000 for 50,000. An
  // unknown stage name gets 12,000, the same as start_frame_block.
  const Row table[] = {{"swap_call", 8000, 16667, true, 8000},         {"swap_call", 7999, 16667, false, 8000},
                       {"submit_call", 8000, 16667, true, 8000},       {"present_interval", 45000, 16667, true, 45000},
                       {"present_interval", 44999, 16667, false, 45000}, {"present_interval", 54000, 50000, true, 54000},
                       {"present_interval", 53999, 50000, false, 54000}, {"start_frame_block", 12000, 0, true, 12000},
                       {"other", 11999, 0, false, 12000}};
  for (const Row& r : table) {
    MessageLog::instance().clear();
    logPresentOutlier(r.stage, 5, r.duration, true, false, r.target, 1, 2, false, true, false, true);
    ASSERT_EQ(lines().size(), r.line ? 1u : 0u) << r.stage << " " << r.duration;
    if (r.line) {
      // The spaces around the number make the match exact: 8000 would not be found inside 18000 or
      // 80000.
      EXPECT_TRUE(lines()[0].contains(QStringLiteral(" threshold_us=%1 ").arg(r.threshold))) << lines()[0].toStdString();
    }
  }
}

TEST_F(DiagnosticsTest, GoldenLines) {
  // Gives an empty string when nothing was logged, so a missing line fails the comparison instead
  // of reading past the end of the list.
  auto last = [] { return lines().empty() ? QString() : lines().back(); };
  logLatencyStats("pending_apply", 5);
  // If both names shared a window, the line below would show max_us=9 and samples=3.
  logLatencyStats("pl_queue_push", 9);  // a window of its own
  g_now = 2'000'001;
  logLatencyStats("pending_apply", 7);
  EXPECT_EQ(last(), "[latency] pending_apply min_us=5 max_us=7 avg_us=6 samples=2");

  // The first swap has no predecessor and yields no interval. The other two give 16,000 and
  // 1,000,001, whose average of 508,000.5 is cut to 508,000.
  logSwapInterval(1'000'000);
  logSwapInterval(1'016'000);
  logSwapInterval(2'016'001);
  EXPECT_EQ(last(), "[swap] interval_us min=16000 max=1000001 avg=508000 samples=2");
  logTimerFireInterval(10);
  logTimerFireInterval(20);
  // Intervals are 20 - 10 = 10 and 1,000,030 - 20 = 1,000,010, so the average is 500,010.
  logTimerFireInterval(1'000'030);
  EXPECT_EQ(last(), "[timer] interval_us min=10 max=1000010 avg=500010 samples=2");

  logPresentSubmitStats(1'000'000, true, true, 16666);
  logPresentSubmitStats(1'016'000, true, true, 16666);
  // Being ignored, this call doesn't become the start of the next interval either: that one runs
  // from 1,016,000 to 2,032,001, which is 1,016,001. Three accepted calls make two intervals.
  logPresentSubmitStats(2'016'001, false, true, 16666);  // disabled: ignored
  logPresentSubmitStats(2'032'001, true, true, 16666);
  EXPECT_EQ(last(), "[present] submit interval_us_min=16000 interval_us_max=1016001 interval_us_avg=516000 "
                    "submits=2 present_samples=3 timer_owned_playback=true target_interval_us=16666");

  // Request to completion takes 10,000 here and 10,001 in the next call; the average is cut to
  // 10,000. Two completions give two samples but a single interval between them.
  logPresentCompletionStats(1'000'000, 990'000, 1'000'000, 2, RenderBackend::Vulkan, true);
  logPresentCompletionStats(2'000'001, 1'990'000, 2'000'001, 2, RenderBackend::Vulkan, true);
  EXPECT_EQ(last(), "[latency] present_complete backend=0 pacing_mode=deferred queue_depth=2 "
                    "complete_interval_us_min=1000001 complete_interval_us_max=1000001 complete_interval_us_avg=1000001 "
                    "request_to_complete_us_min=10000 request_to_complete_us_max=10001 request_to_complete_us_avg=10000 "
                    "samples=2 interval_samples=1");

  // A negative delta is a late wake. The average is (500 - 40,000) / 2 = -19,750, and 40,000 late
  // at 16,000 per interval is 2.5, reported as 3 missed intervals.
  logBufferedPacingStats(1'000'000, 16000, 500, true, true);
  logBufferedPacingStats(2'000'001, 16000, -40000, true, false);
  EXPECT_EQ(last(), "[pace] timer_owned interval_us=16000 delta_us_min=-40000 delta_us_max=500 delta_us_avg=-19750 "
                    "late_samples=1 max_late_us=40000 max_missed_intervals=3 pace_timer_active=false");

  // Both phases share one window: the times cover the two calls, while the phase name and the
  // flags come from the call that closes it.
  logRenderPhaseStall(1'000'000, "submit", 100, 1, 2, false, true, false, false);
  logRenderPhaseStall(2'000'001, "swap", 300, 2, 2, true, false, true, false);
  EXPECT_EQ(last(), "[latency] render_phase_stall phase=swap min_us=100 max_us=300 avg_us=200 samples=2 "
                    "max_queue_depth=2 depth_limit=2 pending_frame_waiting=true render_active=false "
                    "render_scheduled=true render_pending=false");

  // Written at once, without a window, since 9,000 is over the 8,000 of swap_call. The flags
  // appear as 0 and 1 here, not as words.
  logPresentOutlier("swap_call", 77, 9000, false, false, 16667, 1, 2, true, false, true, false);
  EXPECT_EQ(last(), "[outlier] stage=swap_call duration_us=9000 threshold_us=8000 pacing_mode=immediate "
                    "swapchain_mode=IMMEDIATE target_interval_us=16667 queue_depth=1 depth_limit=2 "
                    "pending_frame_waiting=1 render_active=0 render_scheduled=1 render_pending=0 ts_us=77");

  g_now = 1'000'000;
  // No time is passed in, so the window runs on g_now. The counters gather over the window; pts,
  // ages and flags are those of the last call.
  logPendingFrameLifecycle("stored", 1.5, 0.016f, 10, -1, 1, 2, false, true);
  g_now = 2'000'001;
  logPendingFrameLifecycle("promoted", 1.25, 0.016f, 20, 300, 2, 2, true, false);
  EXPECT_EQ(last(), "[latency] pending_lifecycle stage=promoted total=2 stored=1 promoted=1 deferred=0 consumed=0 "
                    "blocked=0 pts=1.25 duration=0.016 age_us=20 idle_gap_us=300 queue_depth=2 depth_limit=2 "
                    "render_active=true has_capacity=false");

  g_now = 3'000'000;
  // Each call is counted under its reason, one render_busy and one queue_full, and "other" stays
  // 0. As above, the remaining fields describe the call that closed the window.
  logPendingFrameGate("blocked", "render_busy", 1, 5, 2, 2, true, false, false, true, false);
  g_now = 4'000'001;
  logPendingFrameGate("deferred", "queue_full", 2, 6, 2, 2, false, true, true, true, false);
  EXPECT_EQ(last(), "[latency] pending_gate stage=deferred reason=queue_full total=2 render_busy=1 queue_full=1 "
                    "other=0 pts=2 age_us=6 queue_depth=2 depth_limit=2 render_active=false render_scheduled=true "
                    "render_pending=true pending_exists=true has_capacity=false");

  // Not gathered in a window: a single call gives its line straight away.
  logPendingFrameTransition("stored_append", true, 3.5, 0, 1, 2, false, false, true, true);
  EXPECT_EQ(last(), "[latency] pending_transition event=stored_append pending_now=true pts=3.5 age_us=0 queue_depth=1 "
                    "depth_limit=2 render_active=false render_scheduled=false render_pending=true "
                    "replaced_existing=true");

  logPtsRollback("presentFrame/rollback", 0.5, 12.25, false, 16.6667);
  EXPECT_EQ(last(), "[rollback] presentFrame/rollback frame_pts=0.5 queue_pts_origin=12.25 preserve_timeline=false "
                    "source_frame_interval_ms=16.6667");
  // The number of lines is compared, because the last line would still be the one from the call
  // above and could not show that nothing was added.
  const auto before = lines().size();
  logPtsRollback("presentFrame/rollback", 0.5, -1, false, 16.6667);
  EXPECT_EQ(lines().size(), before) << "no line without an origin";

  // The deferred field is appended only for a deferred submit; the second call's line ends after
  // the queue depth.
  logSubmitDuration(1234, 2, true);
  EXPECT_EQ(last(), "[latency] pl_swapchain_submit_frame_us=1234 queue_depth=2 deferred=1");
  logSubmitDuration(87, 0, false);
  EXPECT_EQ(last(), "[latency] pl_swapchain_submit_frame_us=87 queue_depth=0");

  PresentDecision d;
  d.remaining_us = 9000;
  d.estimate_us = 6000;
  d.deferred = true;
  d.target_us = 50;
  d.wakeup_target_us = 40;
  d.lead_us = 10;
  // A negative extra lead is shown as 0 in the line below.
  d.extra_lead_us = -5;
  logPresentDecision(1'000'000, d);
  // The same object is used again, so the estimate and the targets stay as they were. The budget
  // is remaining minus estimate: 9,000 - 6,000 = 3,000 first, then 20,000 - 6,000 = 14,000.
  d.deferred = false;
  d.remaining_us = 20000;
  logPresentDecision(2'000'001, d);
  EXPECT_EQ(last(), "[defer] decision deferred_samples=1 immediate_samples=1 near_deadline_samples=1 "
                    "remaining_us_min=9000 remaining_us_max=20000 remaining_us_avg=14500 estimate_us_min=6000 "
                    "estimate_us_max=6000 estimate_us_avg=6000 budget_us_min=3000 budget_us_max=14000 "
                    "last_target_us=50 last_wakeup_target_us=40 last_lead_us=10 extra_lead_us=0");

  // Wake time, planned wake time, target and whether it was blocked. This wake is 100 late and has
  // 1,000,500 - 1,000,100 = 400 left to its target. The next is 300 late and has no target, so its
  // slack is shown as -1 and the maximum stays 400.
  logDeferredPresentWake({1'000'100, 1'000'000, 1'000'500, false});
  logDeferredPresentWake({2'000'300, 2'000'000, 0, true});
  EXPECT_EQ(last(), "[defer] timer_wakeup late_us_min=100 late_us_max=300 late_us_avg=200 blocked_samples=1 "
                    "extra_lead_us=0 target_slack_us_last=-1 target_slack_us_max=400 target_wakeup_us_last=2000000 "
                    "target_us_last=0");

  qputenv("ROVEND_VERBOSE_LOG_NOISE", QByteArray("0"));  // the retry line needs no switch
  logDeferredPresentRetry(1'000'000, true, false, false);
  // The time is followed by armed, render active and render scheduled. One of the two calls was
  // armed, hence retries=2 and armed_retries=1; the flags shown are this call's.
  logDeferredPresentRetry(2'000'001, false, true, true);
  EXPECT_EQ(last(), "[outlier] stage=deferred_present_retry retries=2 armed_retries=1 render_active=true "
                    "render_scheduled=true ts_us=2000001");
}

// The timed queue lock reports a wait over 499 µs and a hold of at least its threshold (debug output on), and only
// then.
TEST_F(DiagnosticsTest, TimedMutexLockerLines) {
  std::mutex mutex;
  struct Row {
    std::int64_t wait, hold;
    bool wait_line, hold_line;
  };
  // 500 is the first wait that is reported and also the hold threshold passed to the locker, so
  // 499 stays silent for both. The last row shows that a long hold is reported without a wait.
  const Row table[] = {{500, 500, true, true}, {499, 499, false, false}, {0, 10000, false, true}};
  for (const Row& r : table) {
    MessageLog::instance().clear();
    g_now = 1'000'000;
    {
      // The clock is read at the request, after the lock and at the unlock.
      static std::atomic<int> reads;
      // These two are static so that the clock function below can use them without capturing, as a
      // plain function. They have to be set again for each row.
      reads = 0;
      static Row current;
      current = r;
      render_diag::setClock([]() -> std::int64_t {
        const int n = reads++;
        // For the row 500, 500 the three reads return 1,000,000, then 1,000,500, then 1,001,000,
        // which makes a wait of 500 and a hold of 500.
        return 1'000'000 + (n >= 1 ? current.wait : 0) + (n >= 2 ? current.hold : 0);
      });
      TimedMutexLocker lock(&mutex, "render_queue_update", 500);
    }
    // The locker has made its last read at the end of the scope above, so the counting clock can
    // be replaced.
    render_diag::setClock(&fake_clock);
    EXPECT_EQ(MessageLog::instance().count(QStringLiteral("[latency] placebo_mutex_wait_us=%1 label=render_queue_update")
                                               .arg(r.wait)),
              r.wait_line ? 1 : 0);
    EXPECT_EQ(MessageLog::instance().count(QStringLiteral("[latency] placebo_mutex_hold_us=%1 label=render_queue_update")
                                               .arg(r.hold)),
              r.hold_line ? 1 : 0);
  }
  EXPECT_TRUE(mutex.try_lock()) << "unlocked at the end of the scope";
  // try_lock took the mutex, and destroying a locked std::mutex is undefined behaviour.
  mutex.unlock();
}

// Discard causes: with no swap yet, vsync on and nothing pending or active: present_window_miss, swap age -1.
class DiscardCauseTest : public WindowTest {};

TEST_F(DiscardCauseTest, PresentWindowMissWithSwapAgeMinusOne) {
  auto s = settings(RenderBackend::OpenGL);
  PortRecord record;
  QmlMainWindow w(s.get(), false, recording_ports(&record));
  EXPECT_EQ(w.describePlaceboDiscardReason(5'000'000),
            "cause=present_window_miss swap_age_us=-1 frame_age_us=-1 queue_depth_avg_x1000=0 pending_age_x1000=0 "
            "render_active=0 pending_during_cycle=0 vsync=1");
  // The age is 5,000,000 - 4,000,000 = 1,000,000 µs. A known and old swap changes the cause from a
  // missed window to a late one.
  w.grid().setLastSwapUs(4'000'000);
  EXPECT_TRUE(w.describePlaceboDiscardReason(5'000'000).startsWith(
      "cause=late_acquire_or_missed_present_window swap_age_us=1000000 "));
  // A running render takes precedence: the swap is as old as before, yet the cause is now the
  // submit spike.
  w.requests().setRenderActiveForTesting(true);
  EXPECT_TRUE(w.describePlaceboDiscardReason(5'000'000).startsWith("cause=submit_spike_queue_trim "));
  w.requests().setRenderActiveForTesting(false);
}

// Real passes on lavapipe with the switch on: every kind of line the renderer writes shows up in the log. The window's
// clock is the test's: each round moves it on by 1.1 s so that every window closes; starting a frame and submitting
// one take 13 and 9 ms on it, above their outlier thresholds.
std::atomic<std::int64_t>* g_window_clock = nullptr;
// There is no null check, so g_window_clock has to be set before this function is installed as the
// clock and may be cleared only after it is removed.
std::int64_t window_clock() { return g_window_clock->load(); }

class RenderLinesTest : public WindowTest {
 protected:
  void TearDown() override {
    // The clock goes first, as it reads through the pointer cleared below, which refers to a local
    // of the test body. Doing this here also covers a body left early by a failed ASSERT.
    render_diag::setClock(nullptr);
    render_diag::resetForTesting();
    g_window_clock = nullptr;
    qputenv("ROVEND_VERBOSE_LOG_NOISE", QByteArray(""));
    QLoggingCategory::setFilterRules(QString());
    WindowTest::TearDown();
  }
};

TEST_F(RenderLinesTest, RealPassesWriteEveryLineKind) {
  auto s = settings(RenderBackend::Vulkan);
  PortRecord record;
  FrameLedger ledger;
  WindowPorts ports = recording_ports(&record);
  // Both hooks serve only to spend time on the test's clock. They must be in place before the
  // ports are moved into the window.
  ports.faults.start_frame = [&record] {
    record.clock_us.fetch_add(13000);
    return true;
  };
  ports.faults.submit = [&record] {
    record.clock_us.fetch_add(9000);
    return true;
  };
  {
    // The window lives in an inner scope so that it is destroyed before the log and the ledger are
    // judged, while the record, which its ports refer to, still exists.
    QmlMainWindow w(s.get(), false, std::move(ports));
    w.direct().setDirectFrameMappingForTesting(false);
    w.show();
    ASSERT_TRUE(pump_until([&] { return w.isExposed() && w.passCounters().passesSubmitted() > 0; }));
    // The render thread must be idle before the clock, the rules and the switch change under it.
    // Clearing the log then removes the lines of the start-up passes.
    w.drainRenderThread();
    g_window_clock = &record.clock_us;
    render_diag::setClock(&window_clock);
    render_diag::resetForTesting();
    QLoggingCategory::setFilterRules(QStringLiteral("rovend.gui.debug=true"));
    qputenv("ROVEND_VERBOSE_LOG_NOISE", QByteArray("1"));
    MessageLog::instance().clear();

    // One line per arming: a second arming before the scene is synced writes nothing.
    ASSERT_TRUE(pump_until([&] {
      w.requestOverlayUpdate();
      return !w.quick().needSync();
    }));
    w.armQuickNeedSync("updateVSync");
    w.armQuickNeedSync("updateVSync");
    EXPECT_EQ(MessageLog::instance().count("[latency] quick_need_sync_arm reason=updateVSync "), 1);
    w.stream().setSessionAttachedForTesting(true);
    const std::int64_t start = record.clock_us.load();
    for (int k = 0; k < 3; ++k) {
      // Set from the common start and not added to, so the time spent by the hooks doesn't shift
      // the rounds: they begin at 0, 1.1 and 2.2 s. The first opens the windows and the later ones
      // close them.
      record.clock_us.store(start + k * 1'100'000);
      // Read before the frame is presented, so the wait below can be satisfied only by a pass and
      // a swap made after this point.
      const int videos = w.passCounters().passesWithVideo();
      const int swapped = w.passCounters().passesSwapped();
      // The picture's pts moves on by the same 1.1 s as the clock.
      w.presentFrame(ledger.picture(k, 1.0 + k * 1.1), 0, 0);
      w.armQuickNeedSync("sceneChanged");
      // The wake below is called by hand instead of waiting for the timer; with a session attached
      // and the mixer marked active it yields the [timer] and [pace] lines.
      w.stream().setFrameMixerActiveForTesting(true);
      w.handleBufferedPlaybackWake(record.clock_us.load());
      ASSERT_TRUE(pump_until(
          [&] {
            // Asked for again at each poll, so that passes keep coming until the video has been
            // drawn and swapped.
            w.requestOverlayUpdate();
            return w.passCounters().passesWithVideo() > videos && w.passCounters().passesSwapped() > swapped;
          },
          60000))
          << "round " << k << " videos " << w.passCounters().passesWithVideo() << " swapped "
          << w.passCounters().passesSwapped();
      // Passes still under way could change the render state that is forced next.
      w.drainRenderThread();
      // A deferred present that finds a render running is re-armed (the retry line needs no switch).
      w.requests().setRenderActiveForTesting(true);
      w.grid().setDeferredPresentPendingForTesting();
      w.handleDeferredPresentWake(record.clock_us.load());
      // Taken back before the next round, whose real passes need the render state to be free
      // again.
      w.requests().setRenderActiveForTesting(false);
    }
    // Arms the scene sync with a reason of its own, one of the kinds looked for below.
    w.noteLoadingTransitionComplete();
    w.drainRenderThread();
    w.stream().setSessionAttachedForTesting(false);
  }
  const char* const kinds[] = {
      "[latency] quick_begin_frame min_us=", "[latency] quick_render_work min_us=",
      "[latency] quick_end_frame min_us=", "[latency] render_setup min_us=", "[latency] quick_end_qt min_us=",
      "[latency] quick_release min_us=", "[latency] quick_begin_hold min_us=", "[latency] quick_begin_wait min_us=",
      "[latency] quick_begin_qt min_us=", "[latency] schedule_to_update min_us=", "[latency] update_to_render min_us=",
      "[latency] render_queue_update min_us=", "[latency] swap_to_start_gap min_us=",
      "[latency] schedule_to_render min_us=", "[latency] render_prep min_us=", "[latency] render_work min_us=",
      "[latency] render_image min_us=", "[latency] render_idle_to_entry min_us=",
      "[latency] render_dispatch_to_entry min_us=", "[latency] swap_call min_us=", "[latency] render_to_swap min_us=",
      "[latency] render_to_start_frame min_us=", "[latency] start_frame_block min_us=",
      "[latency] start_frame_to_submit min_us=", "[latency] pl_swapchain_submit_frame min_us=",
      "[latency] submit_call min_us=", "[latency] submit_to_swap min_us=", "[swap] interval_us min=",
      "[timer] interval_us min=", "[present] submit interval_us_min=", "[latency] present_complete backend=0 ",
      "[pace] timer_owned interval_us=", "[latency] render_phase_stall phase=", "[outlier] stage=start_frame_block ",
      "[outlier] stage=submit_call ", "[outlier] stage=present_interval ", "[defer] decision deferred_samples=",
      "[defer] timer_wakeup late_us_min=", "[outlier] stage=deferred_present_retry retries=",
      "[latency] quick_need_sync_arm reason=sceneChanged ",
      "[latency] quick_need_sync_arm reason=loading_transition_complete ", "[latency] present_trace present_true=",
      "[latency] pl_swapchain_submit_frame_us="};
  // The missing kinds are collected first, so that one failure names them all together with the
  // full log.
  QStringList missing;
  for (const char* kind : kinds)
    if (MessageLog::instance().count(QString::fromLatin1(kind)) == 0) missing << kind;
  QStringList log;
  for (const auto& l : MessageLog::instance().lines()) log << l.second;
  EXPECT_TRUE(missing.isEmpty()) << missing.join("\n").toStdString() << "\n--- log:\n"
                                 << log.join("\n").toStdString();
  // Asked after the window is gone, when the pictures it was given should have been released.
  EXPECT_TRUE(ledger.balanced());
}

}  // namespace
}  // namespace window_test
