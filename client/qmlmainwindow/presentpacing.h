// Presentation pacing of the client window: the throttle that holds the present of a frame until shortly before the
// next presentation target (a grid of the stream's frame interval), the running stage estimates by which it wakes
// early, and the high-priority thread that submits and swaps a rendered frame on Vulkan so that the render thread is
// free for the next one.
#pragma once

#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>

#include "base/clock.h"
#include "base/thread_annotations.h"

// A running estimate with weight 1/8 for the newest sample: new = (sample + 7 × old) / 8 in integers; the sample
// itself while the old value is 0 or less.
void fold_estimate(std::atomic<std::int64_t>& estimate, std::int64_t sample);

// The process-wide estimate of one submit and swap in µs (starts at 1500), shared by the render thread's present and
// the deferred swap thread.
std::atomic<std::int64_t>& submit_swap_estimate_us();
// Folds a submit-to-swap-end sample (ignored unless positive).
void fold_submit_swap_estimate(std::int64_t sample);

// The window's monotonic µs readings and µs sleeps (its ports) as a clock: steady time is the readings' µs since the
// steady epoch, and a sleep is handed over in whole µs.
base::Clock microsecond_clock(std::function<std::int64_t()> now_us, std::function<void(std::int64_t)> sleep_us);

class PresentThrottle {
 public:
  // Paces on `clock`'s steady time in whole µs since its epoch (the targets and decisions are in those µs) and sleeps
  // on it a slice at a time (tests' clocks move instead).
  explicit PresentThrottle(base::Clock clock);

  struct Decision {
    std::int64_t remaining_us = 0;
    std::int64_t estimate_us = 0;  // the start-frame estimate
    std::int64_t budget_us = 0;    // remaining − start-frame estimate, at least 0
    std::int64_t target_us = 0;
    std::int64_t wakeup_us = 0;
    std::int64_t lead_us = 0;
    bool deferred = false;       // the wake-up lay ahead
    bool near_deadline = false;  // budget ≤ 4000 µs
    bool aborted = false;        // the wait was ended by an abort
    bool paced = false;          // false: pacing off (interval ≤ 0) or ignored (rounds to 0 µs)
  };

  // Blocks the caller until the wake-up time for a frame paced at `interval_s` (any thread; the pacing fields are under
  // a mutex not held while sleeping). An interval ≤ 0 switches pacing off; one that rounds to 0 µs is ignored.
  Decision throttle(double interval_s);
  // Forgets the target and the interval (the next throttle re-anchors).
  void reset();
  // Ends a running wait within one sleep slice; the next throttle starts a fresh target.
  void abortWait() { abort_.store(1); }
  void clearAbort() { abort_.store(0); }
  bool abortRaised() const { return abort_.load() != 0; }

  std::int64_t targetUs() const;
  double intervalS() const;

  // Stage estimates (written by the render pass and the present step, read by the throttle of any thread).
  std::atomic<std::int64_t> swap_to_start_us{0};
  std::atomic<std::int64_t> start_frame_us{0};
  std::atomic<std::int64_t> start_to_submit_us{0};

  // The longest single sleep: an abort is honoured within it.
  static constexpr std::int64_t kSliceUs = 1000;

 private:
  std::int64_t now_us() const;

  base::Clock clock_;
  mutable base::Mutex mutex_;
  std::int64_t target_us_ QV_GUARDED_BY(mutex_) = 0;
  double interval_s_ QV_GUARDED_BY(mutex_) = 0;
  std::atomic<int> abort_{0};
};

// The queue's backlog flag after a present: set at the depth limit or with a frame waiting outside the queue, cleared
// once the depth average has fallen to the limit − 0.65, else kept.
bool next_queue_backlog(bool current, int depth_limit, int depth, bool pending_frame, double depth_average);

// One hand-over to the deferred swap thread.
struct DeferredSwapTask {
  long long submitRequestUs = 0;
  int queueDepth = 0;
  int depthLimit = 0;
  bool pendingFrameWaiting = false;
  bool overflowBacklog = false;
  long long targetIntervalUs = 0;
  long long frameIntervalUs = 0;
};

// The pacing factor of a deferred task: 0.8 while the overflow holds frames, 0.9 when the queue is near its limit
// (depth ≥ max(limit − 1, 2)) or a frame waits outside it, else 1.0.
double deferred_pacing_factor(const DeferredSwapTask& task);

// The thread that runs deferred swaps. Its slot holds one task: a hand-over that comes before the previous one was
// taken replaces it (the newest frame wins).
class DeferredSwapThread : public QThread {
 public:
  // `process` runs each task on this thread with no lock held. `idle` runs under the thread's mutex after a task when
  // no newer task waits (the window clears its in-flight flag and posts its next request there).
  DeferredSwapThread(std::function<void(const DeferredSwapTask&)> process, std::function<void()> idle);
  ~DeferredSwapThread() override;

  // Stores the task and wakes the thread; false when the thread is stopping.
  bool enqueue(const DeferredSwapTask& task);
  // Waits, without time limit, while a task is queued or running.
  void waitIdle();
  bool busyOrPending();
  // Ends the loop (an idle wait wakes at once) and joins the thread.
  void stop();

 protected:
  void run() override;

 private:
  std::function<void(const DeferredSwapTask&)> process_;
  std::function<void()> idle_;
  // A standard mutex and standard condition variables underneath, so that ThreadSanitizer sees their hand-overs (Qt's
  // wait condition unlocks and relocks inside the uninstrumented library).
  base::Mutex mutex_;
  base::CondVar work_condition_;
  base::CondVar idle_condition_;
  DeferredSwapTask task_ QV_GUARDED_BY(mutex_);
  bool stop_requested_ QV_GUARDED_BY(mutex_) = false;
  bool busy_ QV_GUARDED_BY(mutex_) = false;
  bool task_pending_ QV_GUARDED_BY(mutex_) = false;
};
