// The pacer threads on real threads and the clock, and the window's frame grid on an injected clock.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "fixture.h"
#include "qmlmainwindow/frametiming.h"
#include "rovend/time.h"

namespace window_test {
namespace {

std::int64_t clock_us() { return static_cast<std::int64_t>(rovend_time_now_monotonic_us()); }

struct Wakes {
  std::mutex mutex;
  std::vector<long long> times;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return times.size();
  }
  long long first() {
    std::lock_guard lock(mutex);
    return times.empty() ? -1 : times.front();
  }
};

struct Pacer {
  Wakes wakes;
  BufferedPlaybackPacerThread thread{&clock_us, [this](long long t) {
                                       std::lock_guard lock(wakes.mutex);
                                       wakes.times.push_back(t);
                                     }};
  Pacer() { thread.start(); }
  ~Pacer() {
    thread.requestStop();
    thread.wait();
  }
};

TEST(PacerThread, PastDeadlineFiresAtOnce) {
  Pacer p;
  const std::int64_t armed_at = clock_us();
  p.thread.armWake(armed_at - 5000);
  ASSERT_TRUE(x11_test::wait_until([&] { return p.wakes.count() == 1; }));
  EXPECT_GE(p.wakes.first(), armed_at);
  EXPECT_FALSE(p.thread.armedAndRunning());
}

// The earliest deadline wins whichever order the two arms come in, and fires once. The late one lies beyond any
// delay a loaded machine gives the early wake.
TEST(PacerThread, EarliestDeadlineFiresOnce) {
  for (const bool early_first : {false, true}) {
    Pacer p;
    const std::int64_t now = clock_us();
    const std::int64_t early = now + 100000, late = now + 60000000;
    p.thread.armWake(early_first ? early : late);
    p.thread.armWake(early_first ? late : early);
    ASSERT_TRUE(x11_test::wait_until([&] { return p.wakes.count() == 1; }));
    EXPECT_GE(p.wakes.first(), early);
    EXPECT_LT(p.wakes.first(), late);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(p.wakes.count(), 1u);
  }
}

TEST(PacerThread, CancelAndStopWakeNothing) {
  // A cancel that a loaded machine delivers only after the wake's time proves nothing: such a try is made again.
  for (int attempt = 0;; ++attempt) {
    Pacer p;
    const std::int64_t at = clock_us() + 150000;
    p.thread.armWake(at);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.thread.cancelWake();
    if (clock_us() >= at) {
      ASSERT_LT(attempt, 20) << "every cancel came after its wake's time";
      continue;
    }
    while (clock_us() < at + 300000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(p.wakes.count(), 0u);
    break;
  }
  Pacer p;
  p.thread.armWake(clock_us() + 150000);
  p.thread.requestStop();
  ASSERT_TRUE(p.thread.wait(static_cast<unsigned long>(x11_test::kComesWithin.count())));
  EXPECT_EQ(p.wakes.count(), 0u);
  p.thread.armWake(clock_us() - 1);  // a stopped pacer takes no deadline
  EXPECT_FALSE(p.thread.armedAndRunning());
}

// The grid's interval: the refresh interval under frame-mixer pacing (16.666666666666668 ms for an unknown rate),
// else the stream's frame interval, never below 1 ms.
TEST(BufferedGrid, Interval) {
  struct Case {
    bool mixer;
    double refresh, stream_ms;
    std::int64_t us;
  };
  const Case cases[] = {{true, 0.0, 40.0, 16666},  {true, 1.0, 40.0, 16666},   {true, 120.0, 40.0, 8333},
                        {false, 120.0, 40.0, 40000}, {false, 0.0, 0.5, 1000}, {true, 2000.0, 40.0, 1000}};
  for (const Case& c : cases)
    EXPECT_EQ(buffered_interval_us(c.mixer, c.refresh, c.stream_ms), c.us) << c.mixer << " " << c.refresh;
}

class GridTest : public WindowTest {
 protected:
  struct Request {
    bool force;
    int reason;
  };
  std::unique_ptr<QmlMainWindow> window(PortRecord* record) {
    WindowPorts ports = recording_ports(record);
    ports.update_requested = [this](bool force, int reason) { requests.push_back({force, reason}); };
    s_ = settings(RenderBackend::OpenGL);
    return std::make_unique<QmlMainWindow>(s_.get(), false, ports);
  }
  std::vector<Request> requests;
  std::unique_ptr<Settings> s_;
};

TEST_F(GridTest, StreamMaxFps) {
  PortRecord record;
  auto w = window(&record);
  w->setStreamMaxFPS(0);
  EXPECT_DOUBLE_EQ(w->grid().streamFrameIntervalMs(), 16.6667);
  w->setStreamMaxFPS(60);
  EXPECT_DOUBLE_EQ(w->grid().streamFrameIntervalMs(), 1000.0 / 60);
}

// Without frame-mixer pacing: before the deadline the pacer is armed; 2.5 intervals past it the deadline moves on by
// 3 intervals and one update is asked for at once.
TEST_F(GridTest, LateCallMovesTheDeadlineOn) {
  PortRecord record;
  auto w = window(&record);
  w->setStreamMaxFPS(50);  // 20 ms
  const std::int64_t t0 = record.clock_us.load();
  w->scheduleBufferedUpdate();
  EXPECT_EQ(w->grid().bufferedIntervalUs(), 20000);
  EXPECT_EQ(w->grid().bufferedDeadlineUs(), t0 + 20000);
  EXPECT_TRUE(requests.empty());
  record.clock_us = t0 + 20000 + 50000;
  w->scheduleBufferedUpdate(QmlMainWindow::QueueStoredFrame);
  EXPECT_EQ(w->grid().bufferedDeadlineUs(), t0 + 20000 + 60000);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].force);
  EXPECT_EQ(requests[0].reason, QmlMainWindow::QueueStoredFrame);
}

// Under frame-mixer pacing a Timer wake that finds nothing to draw re-arms the grid without an update and keeps the
// wake pending; with a frame queued the next wake asks for one update.
TEST_F(GridTest, MixerPacingIdlesOnAnEmptyQueue) {
  PortRecord record;
  auto w = window(&record);
  w->stream().setSessionAttachedForTesting(true);
  w->stream().setFrameMixerActiveForTesting(true);
  w->grid().setLastSwapUs(record.clock_us.load());
  w->scheduleBufferedUpdate();
  const std::int64_t interval = w->grid().bufferedIntervalUs();
  ASSERT_GT(interval, 0);
  auto fire = [&] {
    // The pacer (on the injected clock) fires on its own; its posted wake is not run, the test makes the wake.
    ASSERT_TRUE(
        x11_test::wait_until([&] { return !w->grid().bufferedPacer()->armedAndRunning(); }, std::chrono::seconds(5)));
    record.clock_us = w->grid().bufferedDeadlineUs() + 10;
    w->handleBufferedPlaybackWake(record.clock_us.load());
  };
  fire();
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(w->grid().bufferedWakePending());
  EXPECT_GT(w->grid().bufferedDeadlineUs(), record.clock_us.load());

  w->frameQueue().setFrameCount(1);
  fire();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].reason, QmlMainWindow::Timer);
  EXPECT_FALSE(w->grid().bufferedWakePending());
  w->frameQueue().setFrameCount(0);
}

}  // namespace
}  // namespace window_test
