// The renderer's measurement lines: process-wide accumulators, each under its own mutex, folded by the windowed rule.
#include "qmlmainwindow/diagnostics.h"

#include <QByteArray>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "base/thread_annotations.h"
#include "qmlmainwindow/gpu.h"
#include "qmlmainwindow/qmlmainwindow.h"
#include "rovend/time.h"

namespace render_diag {
namespace {

// Times and durations here are in microseconds, and the one-second window tests rely on that unit.
// The cast gives the clock the signed type that differences such as time minus start are computed
// in.
std::int64_t default_clock() { return static_cast<std::int64_t>(rovend_time_now_monotonic_us()); }
// Atomic because setClock() may swap the pointer while window threads are calling now().
std::atomic<std::int64_t (*)()> g_clock{&default_clock};

}  // namespace

// A null clock puts the default back, so g_clock never holds a null pointer and now() can call it
// without a test.
void setClock(std::int64_t (*clock)()) { g_clock.store(clock ? clock : &default_clock); }
// Loads the pointer once and calls that copy, so a swap in the middle of a call still runs one
// whole clock function. Functions that are not handed a time by their caller take it from here.
std::int64_t now() { return g_clock.load()(); }
// The outer gate: with debug output off for this logging category, the accumulating functions
// return before they take a lock or change a count.
bool gathering() { return rovendGui().isDebugEnabled(); }

bool verbose() {
  // Qt's environment lock, which tests changing the switch while the window's threads run take too.
  const QByteArray value = qgetenv("ROVEND_VERBOSE_LOG_NOISE");
  // An unset variable gives a null array and means off.
  if (value.isNull()) return false;
  bool ok = false;
  // Surrounding blanks are accepted, so " 1 " switches the lines on, while "yes", "2" and an empty
  // value leave them off. The variable is read again on each call, so a change takes effect
  // without a restart.
  const int n = value.trimmed().toInt(&ok);
  return ok && n == 1;
}

// For lines that keep no window: each call that passes both gates writes one line. gathering() is
// tested first, which spares the environment read when debug output is off.
void verboseLine(const QString& line) {
  if (!gathering() || !verbose()) return;
  qCDebug(rovendGui).noquote() << line;
}

// Six significant digits, with an exponent for large values: 12.5 stays "12.5", and 1234567
// becomes "1.23457e+06".
QString num(double value) { return QString::number(value, 'g', 6); }

}  // namespace render_diag

namespace {

using render_diag::num;

QString tf(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
// Takes long long so that the int and int64 counters can all be passed without a cast at the call.
QString n(long long v) { return QString::number(v); }

// Tests no switch itself, so callers decide beforehand whether the line is wanted. noquote() keeps
// Qt from putting quotation marks around the string and escaping its content.
void write(const QString& line) { qCDebug(rovendGui).noquote() << line; }

// samples, sum, max, min (0: none yet), window start (0: none yet).
struct Window {
  // Zero also means that there is nothing to average, which avg() tests before it divides.
  std::int32_t samples = 0;
  std::int64_t sum = 0;
  std::int64_t max = 0;
  std::int64_t min = 0;
  // Time of the call that opened the window, on the same clock as the times passed to due().
  // clear() leaves it alone; reopen() moves it.
  std::int64_t start = 0;

  // Adds one sample without looking at the time. Callers fold first and ask due() afterwards, so
  // the sample that closes a window is still part of the line written for it.
  void fold(std::int64_t sample) {
    if (min == 0 || sample < min) min = sample;
    if (sample > max) max = sample;
    sum += sample;
    ++samples;
  }
  // Integer division drops the fraction: samples 10, 11 and 12 sum to 33 and give 11, while 10 and
  // 11 give 10. An empty window gives 0 instead of dividing by zero.
  std::int64_t avg() const { return samples > 0 ? sum / samples : 0; }
  // Drops the samples but keeps start, so a window whose owner keeps the time elsewhere, as
  // CompletionStats and WakeStats do, can be emptied on its own.
  void clear() { samples = 0, sum = 0, max = 0, min = 0; }
  // Opens the window on the first call; true when the window closes now (the caller writes, then calls reopen()).
  bool due(std::int64_t time) {
    if (start == 0) {
      start = time;
      return false;
    }
    // True from a full second on: with start at 5000000, a call at 5999999 is still inside and one
    // at 6000000 closes the window. Nothing runs on a timer, so a window without calls stays open
    // until the next one arrives, and may then span much more than a second.
    return time - start > 999999;
  }
  // The closing time becomes the new start, so the next window begins empty but already open, and
  // its first call does not have to open it again.
  void reopen(std::int64_t time) {
    clear();
    start = time;
  }
};

// A duration line: the windowed rule with the prefix, min, max, average and samples.
struct DurationLine {
  // Must end in "min_us=", since record() appends the minimum straight after it. The pointer is
  // kept, not the text, so it has to outlive the line; the string literals used below do.
  const char* prefix;
  base::Mutex mutex;
  Window w QV_GUARDED_BY(mutex);

  // The caller supplies the time, which need not be the moment of the call but must come from one
  // clock across calls, because due() subtracts it from an earlier one.
  void record(long long time, long long duration) {
    if (!render_diag::gathering()) return;
    base::MutexLock lock(mutex);
    w.fold(duration);
    if (!w.due(time)) return;
    // Only the writing depends on the verbose switch. The window is reopened either way, so
    // switching it on later does not print figures piled up since the start. Writing under the
    // lock also keeps the lines of one accumulator in order.
    if (render_diag::verbose())
      write(QString::fromLatin1(prefix) + n(w.min) + " max_us=" + n(w.max) + " avg_us=" + n(w.avg()) +
            " samples=" + n(w.samples));
    w.reopen(time);
  }
  // Replaces the whole window, start included, so the next record() opens a fresh one.
  void reset() {
    base::MutexLock lock(mutex);
    w = Window{};
  }
};

// Aggregate initialisation follows the member order of DurationLine: prefix, mutex, window.
// Reordering the members means changing these definitions as well.
DurationLine g_quick_begin_frame{"[latency] quick_begin_frame min_us=", {}, {}};
DurationLine g_quick_render{"[latency] quick_render_work min_us=", {}, {}};
DurationLine g_quick_end_frame{"[latency] quick_end_frame min_us=", {}, {}};
DurationLine g_render_setup{"[latency] render_setup min_us=", {}, {}};
DurationLine g_quick_end_qt{"[latency] quick_end_qt min_us=", {}, {}};
DurationLine g_quick_release{"[latency] quick_release min_us=", {}, {}};
DurationLine g_quick_begin_hold{"[latency] quick_begin_hold min_us=", {}, {}};
DurationLine g_quick_begin_wait{"[latency] quick_begin_wait min_us=", {}, {}};
DurationLine g_quick_begin_qt{"[latency] quick_begin_qt min_us=", {}, {}};
DurationLine g_schedule_to_update{"[latency] schedule_to_update min_us=", {}, {}};
DurationLine g_update_to_render{"[latency] update_to_render min_us=", {}, {}};
DurationLine g_render_queue_update{"[latency] render_queue_update min_us=", {}, {}};
DurationLine g_swap_to_start_gap{"[latency] swap_to_start_gap min_us=", {}, {}};
// resetForTesting() reaches the duration lines through this table. A line added above but not here
// would carry its samples from one test into the next.
DurationLine* const g_duration_lines[] = {
    &g_quick_begin_frame, &g_quick_render, &g_quick_end_frame, &g_render_setup, &g_quick_end_qt,
    &g_quick_release, &g_quick_begin_hold, &g_quick_begin_wait, &g_quick_begin_qt, &g_schedule_to_update,
    &g_update_to_render, &g_render_queue_update, &g_swap_to_start_gap};

// logLatencyStats: one window per stage name in use, so that each stage writes its own line; a name outside the list
// folds into the last window, whose line carries the name of the closing call.
constexpr const char* kLatencyStages[] = {
    "schedule_to_render", "render_to_swap", "render_to_start_frame", "start_frame_block", "start_frame_to_submit",
    "render_prep", "render_work", "render_image", "render_idle_to_entry", "render_dispatch_to_entry",
    "pending_release_wait_to_render", "pl_swapchain_submit_frame", "submit_call", "submit_frame_block",
    "submit_to_swap", "swap_call", "submit_queue_delay", "submit_pacing_wait", "pl_queue_push", "pending_apply",
    "pending_apply_queueStoredFrame"};
// One window per listed name plus a shared one at the end. With the 21 names above there are 22
// windows, and index 21 is the shared one.
constexpr std::size_t kLatencyWindows = std::size(kLatencyStages) + 1;
struct LatencyLines {
  base::Mutex mutex;
  Window windows[kLatencyWindows] QV_GUARDED_BY(mutex);
} g_latency;

// Compares the text, not the pointer, so a stage name built elsewhere still finds its window. For
// example "render_prep" gives index 5, and a name not in the list gives the last index. The result
// is always a valid index into LatencyLines::windows.
std::size_t latency_window(std::string_view stage) {
  for (std::size_t i = 0; i < std::size(kLatencyStages); ++i)
    if (stage == kLatencyStages[i]) return i;
  return kLatencyWindows - 1;
}

// Measures the gaps between successive calls, so callers pass only a time. A gap needs two calls,
// which is why the previous time is kept next to the window.
struct IntervalLine {
  const char* prefix;
  base::Mutex mutex;
  Window w QV_GUARDED_BY(mutex);
  std::int64_t previous QV_GUARDED_BY(mutex) = 0;
  // A flag of its own, so that a previous time of 0 still counts as a real time.
  bool has_previous QV_GUARDED_BY(mutex) = false;

  void record(long long time) {
    if (!render_diag::gathering()) return;
    base::MutexLock lock(mutex);
    const bool first = !has_previous;
    const std::int64_t previous_time = previous;
    // Stored before the early return, so the first call leaves the base for the second. It also
    // survives reopen(), so the gap that crosses a window boundary is counted in the window where
    // it ends.
    previous = time;
    has_previous = true;
    if (first) return;
    // Calls at 1000000 and 1016000 give one sample of 16000. The window opens at 1016000, with the
    // first gap, not at the first call.
    w.fold(time - previous_time);
    if (w.samples <= 0 || !w.due(time)) return;
    if (render_diag::verbose())
      write(QString::fromLatin1(prefix) + n(w.min) + " max=" + n(w.max) + " avg=" + n(w.avg()) +
            " samples=" + n(w.samples));
    w.reopen(time);
  }
  // Clears the previous time too; otherwise the first call after a reset would fold a gap reaching
  // back to before it.
  void reset() {
    base::MutexLock lock(mutex);
    w = Window{};
    previous = 0;
    has_previous = false;
  }
};
IntervalLine g_swap_interval{"[swap] interval_us min=", {}, {}, 0, false};
IntervalLine g_timer_interval{"[timer] interval_us min=", {}, {}, 0, false};

struct SubmitStats {
  base::Mutex mutex;
  Window w QV_GUARDED_BY(mutex);
  // Counts calls, whereas w.samples counts the gaps between them.
  std::int64_t present_samples QV_GUARDED_BY(mutex) = 0;
  std::int64_t previous QV_GUARDED_BY(mutex) = 0;
  bool has_previous QV_GUARDED_BY(mutex) = false;
} g_submit;

struct CompletionStats {
  base::Mutex mutex;
  Window interval QV_GUARDED_BY(mutex);
  Window latency QV_GUARDED_BY(mutex);
  // One start shared by both windows, so that interval and latency are reported over the same
  // span. The start fields inside the two Window members stay unused for this reason.
  std::int64_t start QV_GUARDED_BY(mutex) = 0;
  std::int64_t previous QV_GUARDED_BY(mutex) = 0;
  bool has_previous QV_GUARDED_BY(mutex) = false;
} g_completion;

struct PacingStats {
  base::Mutex mutex;
  Window w QV_GUARDED_BY(mutex);
  // Unlike the window, these three describe only calls made after the deadline, and go back to 0
  // with each closed window.
  std::int64_t late_samples QV_GUARDED_BY(mutex) = 0;
  std::int64_t max_late QV_GUARDED_BY(mutex) = 0;
  std::int64_t max_missed QV_GUARDED_BY(mutex) = 0;
} g_pacing;

struct StallStats {
  base::Mutex mutex;
  Window w QV_GUARDED_BY(mutex);
  int max_depth QV_GUARDED_BY(mutex) = 0;
  int max_limit QV_GUARDED_BY(mutex) = 0;
} g_stall;

struct LifecycleStats {
  base::Mutex mutex;
  std::int64_t start QV_GUARDED_BY(mutex) = 0;
  std::int64_t total QV_GUARDED_BY(mutex) = 0;
  std::int64_t stored QV_GUARDED_BY(mutex) = 0;
  std::int64_t promoted QV_GUARDED_BY(mutex) = 0;
  std::int64_t deferred QV_GUARDED_BY(mutex) = 0;
  std::int64_t consumed QV_GUARDED_BY(mutex) = 0;
  std::int64_t blocked QV_GUARDED_BY(mutex) = 0;
} g_lifecycle;

struct GateStats {
  base::Mutex mutex;
  std::int64_t start QV_GUARDED_BY(mutex) = 0;
  std::int64_t total QV_GUARDED_BY(mutex) = 0;
  std::int64_t render_busy QV_GUARDED_BY(mutex) = 0;
  std::int64_t queue_full QV_GUARDED_BY(mutex) = 0;
  std::int64_t other QV_GUARDED_BY(mutex) = 0;
} g_gate;

struct DecisionData {
  std::int64_t start = 0;
  std::int64_t deferred = 0, immediate = 0, near_deadline = 0, samples = 0;
  std::int64_t remaining_min = 0, remaining_max = 0, remaining_sum = 0;
  std::int64_t estimate_min = 0, estimate_max = 0, estimate_sum = 0;
  std::int64_t budget_min = 0, budget_max = 0;
  // Tells whether the minima and maxima hold a real value yet. Zero cannot mark that here, since a
  // remaining time or a budget can itself be zero or negative.
  bool any = false;
};
struct DecisionStats {
  base::Mutex mutex;
  DecisionData data QV_GUARDED_BY(mutex);
} g_decision;

struct WakeStats {
  base::Mutex mutex;
  Window late QV_GUARDED_BY(mutex);
  std::int64_t start QV_GUARDED_BY(mutex) = 0;
  std::int64_t samples QV_GUARDED_BY(mutex) = 0;
  std::int64_t blocked QV_GUARDED_BY(mutex) = 0;
  // -1 stands for no target, so the slack fields start there and not at 0, which is a real slack.
  std::int64_t slack_last QV_GUARDED_BY(mutex) = -1;
  std::int64_t slack_max QV_GUARDED_BY(mutex) = -1;
  std::int64_t wakeup_last QV_GUARDED_BY(mutex) = 0;
  std::int64_t target_last QV_GUARDED_BY(mutex) = 0;
} g_wake;

struct RetryStats {
  base::Mutex mutex;
  std::int64_t start QV_GUARDED_BY(mutex) = 0;
  std::int64_t retries QV_GUARDED_BY(mutex) = 0;
  std::int64_t armed QV_GUARDED_BY(mutex) = 0;
} g_retry;

struct TraceStats {
  base::Mutex mutex;
  std::int64_t start QV_GUARDED_BY(mutex) = 0;
  std::int64_t rendered QV_GUARDED_BY(mutex) = 0;
  std::int64_t unrendered QV_GUARDED_BY(mutex) = 0;
} g_trace;

// Closes a counter window (no samples of its own) by the windowed rule: true when due.
bool counter_window_due(std::int64_t& start, std::int64_t time) {
  if (start == 0) {
    start = time;
    return false;
  }
  return time - start > 999999;
}

}  // namespace

// Empties each accumulator in turn and never holds two of the mutexes at once, so it needs no lock
// order. It is therefore not one atomic step: a thread still recording can add a sample to a part
// already cleared. The clock set by setClock() stays in place. State added to a struct above needs
// a line here as well.
void render_diag::resetForTesting() {
  for (DurationLine* line : g_duration_lines) line->reset();
  {
    base::MutexLock lock(g_latency.mutex);
    for (Window& w : g_latency.windows) w = Window{};
  }
  g_swap_interval.reset();
  g_timer_interval.reset();
  {
    base::MutexLock lock(g_submit.mutex);
    g_submit.w = Window{};
    g_submit.present_samples = 0;
    g_submit.previous = 0;
    g_submit.has_previous = false;
  }
  {
    base::MutexLock lock(g_completion.mutex);
    g_completion.interval = Window{};
    g_completion.latency = Window{};
    g_completion.start = 0;
    g_completion.previous = 0;
    g_completion.has_previous = false;
  }
  {
    base::MutexLock lock(g_pacing.mutex);
    g_pacing.w = Window{};
    g_pacing.late_samples = g_pacing.max_late = g_pacing.max_missed = 0;
  }
  {
    base::MutexLock lock(g_stall.mutex);
    g_stall.w = Window{};
    g_stall.max_depth = g_stall.max_limit = 0;
  }
  {
    base::MutexLock lock(g_lifecycle.mutex);
    g_lifecycle.start = g_lifecycle.total = g_lifecycle.stored = g_lifecycle.promoted = 0;
    g_lifecycle.deferred = g_lifecycle.consumed = g_lifecycle.blocked = 0;
  }
  {
    base::MutexLock lock(g_gate.mutex);
    g_gate.start = g_gate.total = g_gate.render_busy = g_gate.queue_full = g_gate.other = 0;
  }
  {
    base::MutexLock lock(g_decision.mutex);
    g_decision.data = DecisionData{};
  }
  {
    base::MutexLock lock(g_wake.mutex);
    g_wake.late = Window{};
    g_wake.start = g_wake.samples = g_wake.blocked = 0;
    // Back to the no-target mark, matching the initial values in WakeStats.
    g_wake.slack_last = g_wake.slack_max = -1;
    g_wake.wakeup_last = g_wake.target_last = 0;
  }
  {
    base::MutexLock lock(g_retry.mutex);
    g_retry.start = g_retry.retries = g_retry.armed = 0;
  }
  {
    base::MutexLock lock(g_trace.mutex);
    g_trace.start = g_trace.rendered = g_trace.unrendered = 0;
  }
}

void logLatencyStats(const char* stage, long long duration) {
  // The null test must come before latency_window(), whose string_view parameter would read
  // through the pointer.
  if (!render_diag::gathering() || !stage) return;
  // Callers pass a duration and no time, so the window is timed by the replaceable clock.
  const std::int64_t time = render_diag::now();
  base::MutexLock lock(g_latency.mutex);
  // The reference points into the guarded array, so it is taken under the lock and used only while
  // that is held.
  Window& w = g_latency.windows[latency_window(stage)];
  w.fold(duration);
  if (!w.due(time)) return;
  if (render_diag::verbose())
    write(QStringLiteral("[latency] ") + QString::fromLatin1(stage) + " min_us=" + n(w.min) + " max_us=" + n(w.max) +
          " avg_us=" + n(w.avg()) + " samples=" + n(w.samples));
  w.reopen(time);
}

// This and the wrappers below bind a public function to one accumulator. The first argument is the
// time used for the window, the second the duration that is folded.
void logQuickBeginFrameStats(long long t, long long d) { g_quick_begin_frame.record(t, d); }
void logQuickRenderStats(long long t, long long d) { g_quick_render.record(t, d); }
void logQuickEndFrameStats(long long t, long long d) { g_quick_end_frame.record(t, d); }
void logRenderSetupStats(long long t, long long d) { g_render_setup.record(t, d); }
void logQuickEndQtStats(long long t, long long d) { g_quick_end_qt.record(t, d); }
void logQuickReleaseStats(long long t, long long d) { g_quick_release.record(t, d); }
void logQuickBeginHoldStats(long long t, long long d) { g_quick_begin_hold.record(t, d); }
void logQuickBeginWaitStats(long long t, long long d) { g_quick_begin_wait.record(t, d); }
void logQuickBeginQtStats(long long t, long long d) { g_quick_begin_qt.record(t, d); }
void logScheduleToUpdateStats(long long t, long long d) { g_schedule_to_update.record(t, d); }
void logUpdateToRenderStats(long long t, long long d) { g_update_to_render.record(t, d); }
void logRenderQueueUpdateStats(long long t, long long d) { g_render_queue_update.record(t, d); }
void logSwapToStartGapStats(long long t, long long d) { g_swap_to_start_gap.record(t, d); }
void logSwapInterval(long long time) { g_swap_interval.record(time); }
void logTimerFireInterval(long long time) { g_timer_interval.record(time); }

void logPresentSubmitStats(long long time, bool enabled, bool timer_owned, long long target) {
  if (!enabled || !render_diag::gathering()) return;
  base::MutexLock lock(g_submit.mutex);
  // Counted on the first call too, which yields no interval. In the first window, 61 calls
  // therefore give present_samples=61 and submits=60; in later windows the two agree, because the
  // previous time is kept.
  ++g_submit.present_samples;
  if (g_submit.has_previous) g_submit.w.fold(time - g_submit.previous);
  g_submit.previous = time;
  g_submit.has_previous = true;
  Window& w = g_submit.w;
  // The first call has no interval, so it returns here without opening the window.
  if (w.samples <= 0 || !w.due(time)) return;
  if (render_diag::verbose())
    write("[present] submit interval_us_min=" + n(w.min) + " interval_us_max=" + n(w.max) +
          " interval_us_avg=" + n(w.avg()) + " submits=" + n(w.samples) + " present_samples=" +
          n(g_submit.present_samples) + " timer_owned_playback=" + tf(timer_owned) + " target_interval_us=" +
          n(target));
  w.reopen(time);
  g_submit.present_samples = 0;
}

void logPresentCompletionStats(long long completion, long long request, long long completion_for_latency,
                               int queue_depth, RenderBackend backend, bool deferred) {
  if (!render_diag::gathering()) return;
  CompletionStats& s = g_completion;
  base::MutexLock lock(s.mutex);
  // A completion earlier than the previous one adds no interval, which keeps negative gaps out of
  // the minimum and the sum. It still becomes the base for the next comparison.
  if (s.has_previous && s.previous <= completion) s.interval.fold(completion - s.previous);
  s.previous = completion;
  s.has_previous = true;
  // Latency has its own end time and its own check, so either window can gain a sample without the
  // other. A request at 1000 with an end at 9000 folds 8000; an end before the request folds
  // nothing. The line therefore reports two sample counts.
  if (completion_for_latency >= request) s.latency.fold(completion_for_latency - request);
  // Keeps the shared window from opening before there is anything to report.
  if (s.interval.samples <= 0 && s.latency.samples <= 0) return;
  if (!counter_window_due(s.start, completion)) return;
  if (render_diag::verbose())
    write("[latency] present_complete backend=" + n(static_cast<int>(backend)) + " pacing_mode=" +
          (deferred ? "deferred" : "immediate") + " queue_depth=" + n(queue_depth) + " complete_interval_us_min=" +
          n(s.interval.min) + " complete_interval_us_max=" + n(s.interval.max) + " complete_interval_us_avg=" +
          n(s.interval.avg()) + " request_to_complete_us_min=" + n(s.latency.min) + " request_to_complete_us_max=" +
          n(s.latency.max) + " request_to_complete_us_avg=" + n(s.latency.avg()) + " samples=" +
          n(s.latency.samples) + " interval_samples=" + n(s.interval.samples));
  // clear() is enough for both windows, since the shared start is what times them.
  s.interval.clear();
  s.latency.clear();
  s.start = completion;
}

void logBufferedPacingStats(long long time, long long interval, long long to_deadline, bool enabled, bool armed) {
  if (!enabled || !render_diag::gathering()) return;
  PacingStats& s = g_pacing;
  base::MutexLock lock(s.mutex);
  // Signed: positive while the deadline is still ahead, negative once it has passed.
  s.w.fold(to_deadline);
  if (to_deadline < 0) {
    const long long late = -to_deadline;
    ++s.late_samples;
    s.max_late = std::max<std::int64_t>(s.max_late, late);
    // Being late at all counts as one missed interval, plus one for each further full interval.
    // With an interval of 16667, a lateness of 300 gives 1 and one of 20000 gives 20000 / 16667 +
    // 1 = 2. An interval of zero or less gives 1 and avoids the division.
    s.max_missed = std::max<std::int64_t>(s.max_missed, interval > 0 ? late / interval + 1 : 1);
  }
  if (!s.w.due(time)) return;
  if (render_diag::verbose())
    write("[pace] timer_owned interval_us=" + n(interval) + " delta_us_min=" + n(s.w.min) + " delta_us_max=" +
          n(s.w.max) + " delta_us_avg=" + n(s.w.avg()) + " late_samples=" + n(s.late_samples) + " max_late_us=" +
          n(s.max_late) + " max_missed_intervals=" + n(s.max_missed) + " pace_timer_active=" + tf(armed));
  s.w.reopen(time);
  s.late_samples = s.max_late = s.max_missed = 0;
}

void logRenderPhaseStall(long long time, const char* phase, long long duration, int queue_depth, int depth_limit,
                         bool pending_frame_waiting, bool render_active, bool render_scheduled, bool render_pending) {
  if (!render_diag::gathering()) return;
  StallStats& s = g_stall;
  base::MutexLock lock(s.mutex);
  s.w.fold(duration);
  // Depth and limit are kept as separate peaks over the window, so the two printed values may come
  // from different calls. The phase and the four flags in the line are those of the closing call.
  s.max_depth = std::max(s.max_depth, queue_depth);
  s.max_limit = std::max(s.max_limit, depth_limit);
  if (!s.w.due(time)) return;
  if (render_diag::verbose())
    write("[latency] render_phase_stall phase=" + QString::fromLatin1(phase ? phase : "") + " min_us=" + n(s.w.min) +
          " max_us=" + n(s.w.max) + " avg_us=" + n(s.w.avg()) + " samples=" + n(s.w.samples) + " max_queue_depth=" +
          n(s.max_depth) + " depth_limit=" + n(s.max_limit) + " pending_frame_waiting=" + tf(pending_frame_waiting) +
          " render_active=" + tf(render_active) + " render_scheduled=" + tf(render_scheduled) + " render_pending=" +
          tf(render_pending));
  s.w.reopen(time);
  s.max_depth = s.max_limit = 0;
}

// Keeps no state and takes no lock: each call that reaches its threshold writes a line of its own
// at once.
void logPresentOutlier(const char* stage, long long time, long long duration, bool fifo, bool, long long target,
                       int queue_depth, int depth_limit, bool pending_frame_waiting, bool render_active,
                       bool render_scheduled, bool render_pending) {
  if (!render_diag::gathering() || !stage) return;
  const std::string_view s(stage);
  // The limit for stages not named below. The comparison further down is strict, so a duration of
  // exactly 12000 is reported.
  long long threshold = 12000;
  if (s == "present_interval")
    threshold = std::max(target + 4000, 45000LL);
  else if (s == "submit_call" || s == "swap_call")
    threshold = 8000;
  // The duration is compared first, so ordinary calls never get as far as reading the environment.
  // For present_interval the limit is the target plus 4000 but at least 45000: a target of 16667
  // gives 45000, a target of 50000 gives 54000.
  if (duration < threshold || !render_diag::verbose()) return;
  // Flags in this line are written as 1 or 0, unlike the true and false that tf() gives in the
  // others.
  auto b = [](bool v) { return QString::number(v ? 1 : 0); };
  write("[outlier] stage=" + QString::fromLatin1(stage) + " duration_us=" + n(duration) + " threshold_us=" +
        n(threshold) + " pacing_mode=immediate swapchain_mode=" + (fifo ? "FIFO" : "IMMEDIATE") +
        " target_interval_us=" + n(target) + " queue_depth=" + n(queue_depth) + " depth_limit=" + n(depth_limit) +
        " pending_frame_waiting=" + b(pending_frame_waiting) + " render_active=" + b(render_active) +
        " render_scheduled=" + b(render_scheduled) + " render_pending=" + b(render_pending) + " ts_us=" + n(time));
}

void logPendingFrameLifecycle(const char* stage, double pts, float duration, long long age, long long idle_gap,
                              int queue_depth, int depth_limit, bool render_active, bool has_capacity) {
  if (!render_diag::gathering() || !stage) return;
  const std::int64_t time = render_diag::now();
  LifecycleStats& s = g_lifecycle;
  base::MutexLock lock(s.mutex);
  const std::string_view st(stage);
  // Counts each accepted call, including stages that match none of the five names, so total can be
  // larger than the sum of the others.
  ++s.total;
  if (st == "stored") ++s.stored;
  if (st == "promoted") ++s.promoted;
  if (st == "deferred") ++s.deferred;
  if (st == "consumed") ++s.consumed;
  if (st == "blocked") ++s.blocked;
  // The counts cover the whole window, but stage, pts, age and the remaining values in the line
  // belong to the call that closes it.
  if (!counter_window_due(s.start, time)) return;
  if (render_diag::verbose())
    write("[latency] pending_lifecycle stage=" + QString::fromLatin1(stage) + " total=" + n(s.total) + " stored=" +
          n(s.stored) + " promoted=" + n(s.promoted) + " deferred=" + n(s.deferred) + " consumed=" + n(s.consumed) +
          " blocked=" + n(s.blocked) + " pts=" + num(pts) + " duration=" + num(duration) + " age_us=" + n(age) +
          " idle_gap_us=" + n(idle_gap) + " queue_depth=" + n(queue_depth) + " depth_limit=" + n(depth_limit) +
          " render_active=" + tf(render_active) + " has_capacity=" + tf(has_capacity));
  s.total = s.stored = s.promoted = s.deferred = s.consumed = s.blocked = 0;
  s.start = time;
}

void logPendingFrameGate(const char* stage, const char* reason, double pts, long long age, int queue_depth,
                         int depth_limit, bool render_active, bool render_scheduled, bool render_pending,
                         bool pending_exists, bool has_capacity) {
  if (!render_diag::gathering() || !stage || !reason) return;
  const std::int64_t time = render_diag::now();
  GateStats& s = g_gate;
  base::MutexLock lock(s.mutex);
  const std::string_view r(reason);
  // The branches below exclude one another, so total equals render_busy plus queue_full plus
  // other, and an unknown reason is still counted.
  ++s.total;
  if (r == "render_busy")
    ++s.render_busy;
  else if (r == "queue_full")
    ++s.queue_full;
  else
    ++s.other;
  if (!counter_window_due(s.start, time)) return;
  if (render_diag::verbose())
    write("[latency] pending_gate stage=" + QString::fromLatin1(stage) + " reason=" + QString::fromLatin1(reason) +
          " total=" + n(s.total) + " render_busy=" + n(s.render_busy) + " queue_full=" + n(s.queue_full) +
          " other=" + n(s.other) + " pts=" + num(pts) + " age_us=" + n(age) + " queue_depth=" + n(queue_depth) +
          " depth_limit=" + n(depth_limit) + " render_active=" + tf(render_active) + " render_scheduled=" +
          tf(render_scheduled) + " render_pending=" + tf(render_pending) + " pending_exists=" + tf(pending_exists) +
          " has_capacity=" + tf(has_capacity));
  s.total = s.render_busy = s.queue_full = s.other = 0;
  s.start = time;
}

void logPendingFrameTransition(const char* event, bool pending_now, double pts, long long age, int queue_depth,
                               int depth_limit, bool render_active, bool render_scheduled, bool render_pending,
                               bool replaced_existing) {
  if (!event) return;
  render_diag::verboseLine("[latency] pending_transition event=" + QString::fromLatin1(event) + " pending_now=" +
                           tf(pending_now) + " pts=" + num(pts) + " age_us=" + n(age) + " queue_depth=" +
                           n(queue_depth) + " depth_limit=" + n(depth_limit) + " render_active=" + tf(render_active) +
                           " render_scheduled=" + tf(render_scheduled) + " render_pending=" + tf(render_pending) +
                           " replaced_existing=" + tf(replaced_existing));
}

void logPtsRollback(const char* label, double frame_pts, double origin, bool preserve, double interval_ms) {
  // A negative origin writes nothing, while an origin of exactly 0 is reported.
  if (!label || origin < 0) return;
  render_diag::verboseLine("[rollback] " + QString::fromLatin1(label) + " frame_pts=" + num(frame_pts) +
                           " queue_pts_origin=" + num(origin) + " preserve_timeline=" + tf(preserve) +
                           " source_frame_interval_ms=" + num(interval_ms));
}

// Logged at info level, with neither gathering() nor verbose() asked, so drops show up without the
// measurement switches. Each call writes a line, and a null reason or detail becomes empty text.
void logDroppedFrameReason(const char* reason, long long, double pts, const char* detail) {
  qCInfo(rovendGui).noquote() << QStringLiteral("[drop] reason=") + QString::fromLatin1(reason ? reason : "") +
                                     " pts=" + num(pts) + " detail=" + QString::fromLatin1(detail ? detail : "");
}

void logSubmitDuration(long long submit_us, int queue_depth, bool deferred) {
  // The deferred field is added only when set; its absence in the line means false.
  render_diag::verboseLine("[latency] pl_swapchain_submit_frame_us=" + n(submit_us) + " queue_depth=" +
                           n(queue_depth) + (deferred ? " deferred=1" : ""));
}

void logPresentTrace(long long time, bool rendered, int queue_depth, bool timer_owned, RenderBackend backend) {
  // The verbose switch is tested before counting here, so calls made while it is off are not
  // counted at all, and the write below needs no further test.
  if (!render_diag::gathering() || !render_diag::verbose()) return;
  TraceStats& s = g_trace;
  base::MutexLock lock(s.mutex);
  // The conditional picks the counter itself, not a copy, so the increment lands in the struct.
  ++(rendered ? s.rendered : s.unrendered);
  if (!counter_window_due(s.start, time)) return;
  write("[latency] present_trace present_true=" + n(s.rendered) + " present_false=" + n(s.unrendered) +
        " queue_depth=" + n(queue_depth) + " timer_owned_playback=" + n(timer_owned ? 1 : 0) +
        " render_backend=" + n(static_cast<int>(backend)));
  s.rendered = s.unrendered = 0;
  s.start = time;
}

void logPresentDecision(long long time, const PresentDecision& d) {
  if (!render_diag::gathering()) return;
  base::MutexLock lock(g_decision.mutex);
  DecisionData& s = g_decision.data;
  // Time left once the estimated work is taken off. A negative estimate counts as 0: remaining
  // 10000 with estimate 7000 leaves 3000, with estimate -1 it leaves 10000. The estimate figures
  // below still fold the raw value.
  const long long budget = d.remaining_us - std::max(d.estimate_us, 0LL);
  // The first sample replaces the stored 0 and later ones are compared with it. Both helpers read
  // s.any, so the mutex must be held when they run.
  auto fold_min = [&](std::int64_t& m, long long v) QV_REQUIRES(g_decision.mutex) {
    m = s.any ? std::min<std::int64_t>(m, v) : v;
  };
  auto fold_max = [&](std::int64_t& m, long long v) QV_REQUIRES(g_decision.mutex) {
    m = s.any ? std::max<std::int64_t>(m, v) : v;
  };
  fold_min(s.remaining_min, d.remaining_us);
  fold_max(s.remaining_max, d.remaining_us);
  fold_min(s.estimate_min, d.estimate_us);
  fold_max(s.estimate_max, d.estimate_us);
  fold_min(s.budget_min, budget);
  fold_max(s.budget_max, budget);
  // Set only after all six folds; set any earlier, the remaining folds would compare the first
  // sample with the initial 0.
  s.any = true;
  s.remaining_sum += d.remaining_us;
  s.estimate_sum += d.estimate_us;
  ++s.samples;
  ++(d.deferred ? s.deferred : s.immediate);
  // Includes negative budgets, where the estimate already exceeds the time left.
  if (budget <= 4000) ++s.near_deadline;
  // At least one sample has been counted by now, so the averages below never divide by zero.
  if (!counter_window_due(s.start, time)) return;
  if (render_diag::verbose())
    write("[defer] decision deferred_samples=" + n(s.deferred) + " immediate_samples=" + n(s.immediate) +
          " near_deadline_samples=" + n(s.near_deadline) + " remaining_us_min=" + n(s.remaining_min) +
          " remaining_us_max=" + n(s.remaining_max) + " remaining_us_avg=" + n(s.remaining_sum / s.samples) +
          " estimate_us_min=" + n(s.estimate_min) + " estimate_us_max=" + n(s.estimate_max) + " estimate_us_avg=" +
          n(s.estimate_sum / s.samples) + " budget_us_min=" + n(s.budget_min) + " budget_us_max=" + n(s.budget_max) +
          " last_target_us=" + n(d.target_us) + " last_wakeup_target_us=" + n(d.wakeup_target_us) + " last_lead_us=" +
          n(d.lead_us) + " extra_lead_us=" + n(std::max(d.extra_lead_us, 0LL)));
  const std::int64_t start = time;
  // Clears start along with the rest, so it is set again on the next line. Left at 0, the next
  // call would merely open a window, and the time up to it would belong to none.
  s = DecisionData{};
  s.start = start;
}

void logDeferredPresentWake(const DeferredWake& wake) {
  if (!render_diag::gathering()) return;
  WakeStats& s = g_wake;
  base::MutexLock lock(s.mutex);
  // A wake armed for 5000000 that fires at 5000300 folds 300, and one that fires early folds 0.
  // Without an armed time there is no lateness to measure, but the wake still counts in the totals
  // below.
  if (wake.armed_wakeup_us > 0) s.late.fold(std::max(wake.fire_time - wake.armed_wakeup_us, 0LL));
  // Time left to the target at the moment of firing: a target of 5002000 and a fire time of
  // 5000300 leave 1700. It turns negative when the wake comes after the target.
  s.slack_last = wake.target_us > 0 ? wake.target_us - wake.fire_time : -1;
  s.slack_max = std::max(s.slack_max, s.slack_last);
  s.wakeup_last = wake.armed_wakeup_us;
  s.target_last = wake.target_us;
  ++s.samples;
  if (wake.blocked) ++s.blocked;
  if (!counter_window_due(s.start, wake.fire_time)) return;
  if (render_diag::verbose())
    write("[defer] timer_wakeup late_us_min=" + n(s.late.min) + " late_us_max=" + n(s.late.max) + " late_us_avg=" +
          n(s.late.avg()) + " blocked_samples=" + n(s.blocked) + " extra_lead_us=0 target_slack_us_last=" +
          n(s.slack_last) + " target_slack_us_max=" + n(s.slack_max) + " target_wakeup_us_last=" + n(s.wakeup_last) +
          " target_us_last=" + n(s.target_last));
  // The last-value fields are not cleared, because each call overwrites them before the line is
  // written. Only the samples, the counts and the maximum belong to a window.
  s.late.clear();
  s.samples = s.blocked = 0;
  s.slack_max = -1;
  s.start = wake.fire_time;
}

void logDeferredPresentRetry(long long time, bool armed, bool render_active, bool render_scheduled) {
  if (!render_diag::gathering()) return;
  RetryStats& s = g_retry;
  base::MutexLock lock(s.mutex);
  ++s.retries;
  if (armed) ++s.armed;
  if (!counter_window_due(s.start, time)) return;
  // Needs only gathering(), not the verbose switch, so retries are reported whenever debug output
  // is on, at most once per window. The call that opens the first window is counted but writes
  // nothing.
  write("[outlier] stage=deferred_present_retry retries=" + n(s.retries) + " armed_retries=" + n(s.armed) +
        " render_active=" + tf(render_active) + " render_scheduled=" + tf(render_scheduled) + " ts_us=" + n(time));
  s.retries = s.armed = 0;
  s.start = time;
}
