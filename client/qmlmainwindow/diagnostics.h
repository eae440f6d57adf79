// The renderer's measurements as one-line messages of "rovend.gui". Statistics are gathered only while the category's
// debug output is on; the verbose lines are written only when ROVEND_VERBOSE_LOG_NOISE reads as 1 (the "[drop]" line,
// at information level, and the deferred-present retry line need no switch). A windowed line folds samples for a
// second and writes min, max, average and count when a sample arrives more than 999,999 µs after the window opened.
// The accumulators are process-wide (shared by every window and thread), each under its own mutex. A record never
// changes the renderer's state.
#pragma once

#include <QString>

#include <cstdint>

#include "settings/enums.h"

// In namespace render_diag: the render diagnostics records are plain values the window and its tests share, kept
// apart from the window's global Qt classes.
namespace render_diag {

// The monotonic clock the records that take no time read (default rovend_time_now_monotonic_us; tests replace it).
void setClock(std::int64_t (*clock)());
std::int64_t now();
// Debug output of "rovend.gui" is on.
bool gathering();
// ROVEND_VERBOSE_LOG_NOISE reads as 1 (read each time).
bool verbose();
// Writes `line` at debug level when gathering and the switch is on (the per-event verbose lines).
void verboseLine(const QString& line);
// Zeroes every accumulator (tests).
void resetForTesting();

// Floating values as the lines print them: six significant digits, fixed or scientific, whichever is shorter.
QString num(double value);

}  // namespace render_diag

void logLatencyStats(const char* stage, long long duration);
void logQuickBeginFrameStats(long long time, long long duration);
void logQuickRenderStats(long long time, long long duration);
void logQuickEndFrameStats(long long time, long long duration);
void logRenderSetupStats(long long time, long long duration);
void logQuickEndQtStats(long long time, long long duration);
void logQuickReleaseStats(long long time, long long duration);
void logQuickBeginHoldStats(long long time, long long duration);
void logQuickBeginWaitStats(long long time, long long duration);
void logQuickBeginQtStats(long long time, long long duration);
void logScheduleToUpdateStats(long long time, long long duration);
void logUpdateToRenderStats(long long time, long long duration);
void logRenderQueueUpdateStats(long long time, long long duration);
void logSwapToStartGapStats(long long time, long long duration);
void logSwapInterval(long long time);
void logTimerFireInterval(long long time);
void logPresentSubmitStats(long long time, bool enabled, bool timer_owned_playback, long long target_interval);
void logPresentCompletionStats(long long completion, long long request, long long completion_for_latency,
                               int queue_depth, RenderBackend backend, bool deferred);
void logBufferedPacingStats(long long time, long long interval, long long to_deadline, bool enabled, bool armed);
void logRenderPhaseStall(long long time, const char* phase, long long duration, int queue_depth, int depth_limit,
                         bool pending_frame_waiting, bool render_active, bool render_scheduled, bool render_pending);
void logPresentOutlier(const char* stage, long long time, long long duration, bool fifo, bool deferred_pacing,
                       long long target_interval, int queue_depth, int depth_limit, bool pending_frame_waiting,
                       bool render_active, bool render_scheduled, bool render_pending);
void logPendingFrameLifecycle(const char* stage, double pts, float duration, long long age, long long idle_gap,
                              int queue_depth, int depth_limit, bool render_active, bool has_capacity);
void logPendingFrameGate(const char* stage, const char* reason, double pts, long long age, int queue_depth,
                         int depth_limit, bool render_active, bool render_scheduled, bool render_pending,
                         bool pending_exists, bool has_capacity);
void logPendingFrameTransition(const char* event, bool pending_now, double pts, long long age, int queue_depth,
                               int depth_limit, bool render_active, bool render_scheduled, bool render_pending,
                               bool replaced_existing);
void logPtsRollback(const char* label, double frame_pts, double queue_pts_origin, bool preserve_timeline,
                    double source_frame_interval_ms);
void logDroppedFrameReason(const char* reason, long long unused, double pts, const char* detail);
// "[latency] pl_swapchain_submit_frame_us=" after every successful submit (" deferred=1" on the deferred swap thread).
void logSubmitDuration(long long submit_us, int queue_depth, bool deferred);
// The present step's rendered and unrendered calls, "[latency] present_trace" once a second (verbose switch).
void logPresentTrace(long long time, bool rendered, int queue_depth, bool timer_owned_playback, RenderBackend backend);

// The present decision of the throttle (one call per decision) and the wakes of the deferred present pacer.
struct PresentDecision {
  long long remaining_us = 0;
  long long estimate_us = 0;
  bool deferred = false;  // the wake-up lies ahead
  long long target_us = 0;
  long long wakeup_target_us = 0;
  long long lead_us = 0;
  long long extra_lead_us = 0;  // g_submit_swap_est_us; printed as 0 when negative
};
void logPresentDecision(long long time, const PresentDecision& decision);
struct DeferredWake {
  long long fire_time = 0;
  long long armed_wakeup_us = 0;  // 0: not known
  long long target_us = 0;        // 0: no target
  bool blocked = false;           // a render was active or scheduled
};
void logDeferredPresentWake(const DeferredWake& wake);
// One re-arm of a deferred present (`armed`: the pacer took it); at most once a second, without the switch, the
// "[outlier] stage=deferred_present_retry" line.
void logDeferredPresentRetry(long long time, bool armed, bool render_active, bool render_scheduled);
