// The back-end's picture path at 120 Hz: a decoded picture handled by the frame path (timing statistics, preparation,
// the recovered flag) and handed to an object on another thread by a queued call, measured from the hand-off time to
// its arrival on that thread (p50, p99, the largest number of pictures in flight), beside a bare queued call between
// the same threads carrying only its send time.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "qmlbackend/frame.h"
#include "rovend/time.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

constexpr int kFrames = 600;  // five seconds at 120 Hz
// Integer division gives 8333333 ns, so 600 steps take just under five seconds.
constexpr auto kInterval = std::chrono::nanoseconds(1000000000 / 120);

// The sender raises in_flight and the receiving thread lowers it, hence the atomic; the latencies
// are guarded by the mutex.
struct Arrivals {
  std::mutex mutex;
  std::vector<std::int64_t> latencies;
  std::atomic<int> in_flight{0};
  int max_in_flight = 0;
};

// A thread with its own event loop, where calls queued to receiver run. The receiver is deleted
// only after the thread has ended, so no call can still be running on it.
struct WindowThread {
  QThread thread;
  QObject* receiver = nullptr;
  WindowThread() {
    receiver = new QObject;
    receiver->moveToThread(&thread);
    thread.start();
  }
  ~WindowThread() {
    thread.quit();
    thread.wait();
    delete receiver;
  }
};

// Sorts without the lock, so it may run only after wait_all(). With 600 samples p50 is index 299
// and p99 index 593.
void report(benchmark::State& state, Arrivals& a) {
  std::sort(a.latencies.begin(), a.latencies.end());
  const auto at = [&](double q) { return static_cast<double>(a.latencies[static_cast<size_t>(q * (a.latencies.size() - 1))]); };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_in_flight"] = a.max_in_flight;
}

// Returns only when kFrames latencies are in, so each hand-off has to record exactly one.
void wait_all(Arrivals& a) {
  while (true) {
    {
      std::lock_guard lock(a.mutex);
      if (a.latencies.size() >= static_cast<size_t>(kFrames)) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

AVFrame* template_picture() {
  AVFrame* f = av_frame_alloc();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 1920;
  f->height = 1080;
  av_frame_get_buffer(f, 0);
  return f;
}

void BM_FramePathHandOff(benchmark::State& state) {
  for (auto _ : state) {
    WindowThread window;
    Arrivals arrivals;
    FramePath path;
    path.ResetForSession(false);
    AVFrame* source = template_picture();
    const FramePath::Deliver deliver = [&](rovend_ffmpeg_frame_t frame, int, long long handoff) {
      // Counted before the call is queued, so the receiver cannot lower the number first.
      arrivals.max_in_flight = std::max(arrivals.max_in_flight, ++arrivals.in_flight);
      // The closure takes over the picture and frees it on arrival; it is mutable because
      // av_frame_free() also clears the pointer.
      QMetaObject::invokeMethod(window.receiver, [&arrivals, frame, handoff]() mutable {
        const auto now = static_cast<std::int64_t>(rovend_time_now_monotonic_us());
        --arrivals.in_flight;
        av_frame_free(&frame.frame);
        std::lock_guard lock(arrivals.mutex);
        arrivals.latencies.push_back(now - handoff);
      }, Qt::QueuedConnection);
    };
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      AVFrame* frame = av_frame_alloc();
      // A new reference to the same buffer: no pixels are copied, so the cost of filling a picture
      // stays out of the run.
      av_frame_ref(frame, source);
      path.Handle({frame, i / 120.0, 1 / 120.0, false}, 0, deliver);
      // Steps from the previous due time, not from now, so a late wake-up does not shift the later
      // pictures.
      next += kInterval;
      std::this_thread::sleep_until(next);
    }
    // The queued calls refer to arrivals, which is destroyed before window stops its thread, so
    // all of them must have run by here.
    wait_all(arrivals);
    av_frame_free(&source);
    report(state, arrivals);
  }
}

void BM_BareQueuedCall(benchmark::State& state) {
  for (auto _ : state) {
    WindowThread window;
    Arrivals arrivals;
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      // Taken just before queueing, so the latency is the queued call alone, the base line for the
      // frame path.
      const auto sent = static_cast<std::int64_t>(rovend_time_now_monotonic_us());
      arrivals.max_in_flight = std::max(arrivals.max_in_flight, ++arrivals.in_flight);
      QMetaObject::invokeMethod(window.receiver, [&arrivals, sent] {
        const auto now = static_cast<std::int64_t>(rovend_time_now_monotonic_us());
        --arrivals.in_flight;
        std::lock_guard lock(arrivals.mutex);
        arrivals.latencies.push_back(now - sent);
      }, Qt::QueuedConnection);
      next += kInterval;
      std::this_thread::sleep_until(next);
    }
    wait_all(arrivals);
    report(state, arrivals);
  }
}

// One iteration already sends 600 pictures over five seconds. Real time is used because the
// sending thread mostly sleeps, which CPU time would not show.
BENCHMARK(BM_FramePathHandOff)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareQueuedCall)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
