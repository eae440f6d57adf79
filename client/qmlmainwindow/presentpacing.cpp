/*
 * Holds the present of a frame until shortly before its slot on a grid of whole frame intervals,
 * and runs the submit and swap of rendered frames on a thread of their own. The throttle adds up
 * four running stage estimates, wakes that much before the target and then moves the target on by
 * one period. The swap thread takes its work from a one-task slot guarded by a mutex, which it
 * releases while the task runs. The estimates are atomics, so one thread can fold a sample while
 * another reads.
 */
#include "qmlmainwindow/presentpacing.h"

#include <algorithm>
#include <chrono>
#include <cmath>

void fold_estimate(std::atomic<std::int64_t>& estimate, std::int64_t sample) {
  std::int64_t old = estimate.load();
  std::int64_t next;
  do {
    // With an old value of 1500 and a sample of 2300 the result is (2300 + 10500) / 8 = 1600. A
    // failed exchange reloads `old`, so the fold is then computed again from the value another
    // thread stored.
    next = old <= 0 ? sample : (sample + 7 * old) / 8;
  } while (!estimate.compare_exchange_weak(old, next));
}

std::atomic<std::int64_t>& submit_swap_estimate_us() {
  static std::atomic<std::int64_t> estimate{1500};
  return estimate;
}

void fold_submit_swap_estimate(std::int64_t sample) {
  if (sample <= 0) return;
  std::atomic<std::int64_t>& estimate = submit_swap_estimate_us();
  std::int64_t old = estimate.load();
  while (!estimate.compare_exchange_weak(old, (sample + 7 * old) / 8)) {
  }
}

base::Clock microsecond_clock(std::function<std::int64_t()> now_us, std::function<void(std::int64_t)> sleep_us) {
  base::Clock c;
  c.steady = [now_us = std::move(now_us)] { return base::Clock::Instant(std::chrono::microseconds(now_us())); };
  c.sleep = [sleep_us = std::move(sleep_us)](std::chrono::nanoseconds d) {
    sleep_us(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
  };
  return c;
}

PresentThrottle::PresentThrottle(base::Clock clock) : clock_(std::move(clock)) {}

std::int64_t PresentThrottle::now_us() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(clock_.now().time_since_epoch()).count();
}

void PresentThrottle::reset() {
  base::MutexLock lock(mutex_);
  target_us_ = 0;
  interval_s_ = 0;
}

std::int64_t PresentThrottle::targetUs() const {
  base::MutexLock lock(mutex_);
  return target_us_;
}

double PresentThrottle::intervalS() const {
  base::MutexLock lock(mutex_);
  return interval_s_;
}

PresentThrottle::Decision PresentThrottle::throttle(double interval_s) {
  Decision d;
  if (!(interval_s > 0)) {
    reset();
    return d;
  }
  // Rounds to the nearest µs: 1/60 s gives 16667. Below half a µs the period is 0, and the target
  // stays untouched.
  const auto period = static_cast<std::int64_t>(static_cast<std::uint64_t>(interval_s * 1000000.0 + 0.5));
  if (period == 0) return d;
  d.paced = true;
  std::int64_t now;
  {
    base::MutexLock lock(mutex_);
    if (std::fabs(interval_s_ - interval_s) > 0.000001) target_us_ = 0;
    interval_s_ = interval_s;
    now = now_us();
    if (target_us_ == 0) target_us_ = now + period;
    // Missed targets are skipped in whole periods, never presented late in a burst.
    if (now >= target_us_) target_us_ += period * ((now - target_us_) / period + 1);
    // The target now lies after `now`. With a target of 10000, a period of 16667 and `now` at
    // 50000, two whole periods have passed, so it moves three, to 60001.
    d.target_us = target_us_;
  }
  auto positive = [](const std::atomic<std::int64_t>& v) { return std::max<std::int64_t>(v.load(), 0); };
  d.lead_us = positive(swap_to_start_us) + positive(start_frame_us) + positive(start_to_submit_us) +
              positive(submit_swap_estimate_us());
  d.remaining_us = d.target_us - now;
  d.wakeup_us = d.lead_us < d.remaining_us ? d.target_us - d.lead_us : now;
  d.estimate_us = start_frame_us.load();
  d.budget_us = std::max<std::int64_t>(d.remaining_us - d.estimate_us, 0);
  d.deferred = d.wakeup_us > now;
  d.near_deadline = d.budget_us <= 4000;
  // Sleeps in slices and reads the clock again after each, so an abort is seen soon and an inexact
  // sleep does not add up. A wake-up equal to `now` skips the loop.
  for (std::int64_t t = now; t < d.wakeup_us && abort_.load() == 0; t = now_us())
    clock_.sleep(std::chrono::microseconds(std::min(d.wakeup_us - t, kSliceUs)));
  // The exchange consumes the abort, so one raised before this call ends this wait and not the
  // next.
  d.aborted = abort_.exchange(0) != 0;
  base::MutexLock lock(mutex_);
  if (d.aborted) {
    interval_s_ = 0;
    target_us_ = 0;
  } else {
    target_us_ += period;
  }
  return d;
}

bool next_queue_backlog(bool current, int depth_limit, int depth, bool pending_frame, double depth_average) {
  if (depth_limit <= depth || pending_frame) return true;
  // With a limit of 3 the flag clears at an average of 2.35 or less; between that and the limit it
  // keeps its value, so it does not flicker.
  if (depth_limit - 0.65 >= depth_average) return false;
  return current;
}

double deferred_pacing_factor(const DeferredSwapTask& task) {
  if (task.overflowBacklog) return 0.8;
  if (task.queueDepth >= std::max(task.depthLimit - 1, 2)) return 0.9;
  return task.pendingFrameWaiting ? 0.9 : 1.0;
}

DeferredSwapThread::DeferredSwapThread(std::function<void(const DeferredSwapTask&)> process,
                                       std::function<void()> idle)
    : process_(std::move(process)), idle_(std::move(idle)) {
  setObjectName(QStringLiteral("DeferredSwapThread"));
}

DeferredSwapThread::~DeferredSwapThread() { stop(); }

bool DeferredSwapThread::enqueue(const DeferredSwapTask& task) {
  base::MutexLock lock(mutex_);
  if (stop_requested_) return false;
  task_ = task;
  task_pending_ = true;
  work_condition_.notify_one();
  return true;
}

void DeferredSwapThread::waitIdle() {
  base::MutexLock lock(mutex_);
  // A running task always ends with a wake-up; a queued one only counts while the thread will still take it.
  idle_condition_.wait(
      lock, [this]() QV_REQUIRES(mutex_) { return !busy_ && !(task_pending_ && !stop_requested_ && isRunning()); });
}

bool DeferredSwapThread::busyOrPending() {
  base::MutexLock lock(mutex_);
  return task_pending_ || busy_;
}

void DeferredSwapThread::stop() {
  {
    base::MutexLock lock(mutex_);
    stop_requested_ = true;
    work_condition_.notify_all();
    idle_condition_.notify_all();
  }
  // Joins with the mutex released, since the loop needs it to leave. A task still in the slot is
  // dropped.
  wait();
}

void DeferredSwapThread::run() {
  base::MutexLock lock(mutex_);
  while (!stop_requested_) {
    // The idle wait also wakes on a stop request, so stopping never hangs on an empty slot.
    work_condition_.wait(lock, [this]() QV_REQUIRES(mutex_) { return task_pending_ || stop_requested_; });
    if (stop_requested_) break;
    const DeferredSwapTask task = task_;
    busy_ = true;
    task_pending_ = false;
    lock.unlock();
    process_(task);
    lock.lock();
    busy_ = false;
    // Under the mutex no task can slip in between this check and `idle_`, which must therefore not
    // call `enqueue` or `waitIdle` itself.
    if (!task_pending_) {
      idle_condition_.notify_all();
      idle_();
    }
  }
  busy_ = false;
  idle_condition_.notify_all();
}
