/*
 * Runs a background thread that wakes at a fixed interval, turns the packet counts gathered since
 * the previous report into a loss share and sends the counts through takion. Start fills the
 * shared structure before the thread exists; stop signals the condition, joins the thread and only
 * then destroys the condition. The measured loss is the one value that other threads read while
 * the worker runs, so it goes through an atomic reference.
 */
#include "rovend/congestioncontrol.h"

#include <atomic>

// One report: read and reset the statistics, store the measured loss, cap the reported loss at the maximum.
static void congestion_control_report(rovend_congestion_control_t *control) {
  rovend_takion_t *takion = control->takion;
  uint64_t received = 0, lost = 0;
  rovend_packet_stats_get(control->stats, true, &received, &lost);
  const uint64_t total = received + lost;
  // An interval without packets counts as no loss; dividing 0 by 0 would store NaN.
  const double loss = total ? static_cast<double>(lost) / static_cast<double>(total) : 0.0;
  // The store comes before the cap, so readers see the measured value. Relaxed order is enough
  // because no other data is published along with it.
  std::atomic_ref<double>(control->packet_loss).store(loss, std::memory_order_relaxed);
  if (loss > control->packet_loss_max) {
    ROVEND_LOGD(takion->log, "Clamping reported packet loss: measured=%.1f%% reported_max=%.1f%%", loss * 100.0,
                control->packet_loss_max * 100.0);
    // The total is kept and only its split changes: 90 received and 10 lost with a maximum of 0.05
    // becomes 5 lost and 95 received. The cast rounds the lost count down.
    lost = static_cast<uint64_t>(static_cast<double>(total) * control->packet_loss_max);
    received = total - lost;
  }
  ROVEND_LOGV(takion->log, "Sending Congestion Control Packet, received: %u, lost: %u",
              static_cast<unsigned>(static_cast<uint16_t>(received)), static_cast<unsigned>(static_cast<uint16_t>(lost)));
  rovend_takion_congestion_packet_t packet = {0, static_cast<uint16_t>(received), static_cast<uint16_t>(lost)};
  rovend_takion_send_congestion(takion, &packet);
}

static void *congestion_control_thread_func(void *user) {
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_CONGESTION_CONTROL);
  rovend_congestion_control_t *control = static_cast<rovend_congestion_control_t *>(user);
  if (rovend_bool_pred_cond_lock(&control->stop_cond) != ROVEND_ERR_SUCCESS) return nullptr;
  for (;;) {
    RovendErrorCode err = rovend_bool_pred_cond_timedwait(&control->stop_cond, ROVEND_CONGESTION_CONTROL_INTERVAL_MS);
    // A timeout is the normal case and leads to a report. A signal or a wait error ends the
    // thread, and testing the predicate as well catches a stop that arrives just as the wait times
    // out.
    if (err != ROVEND_ERR_TIMEOUT || control->stop_cond.pred) break;
    congestion_control_report(control);
  }
  rovend_bool_pred_cond_unlock(&control->stop_cond);
  return nullptr;
}

// Both takion and stats must outlive the thread, which uses the stored pointers until stop has
// joined it. A NaN maximum fails both range comparisons and ends up as 0.
RovendErrorCode rovend_congestion_control_start(rovend_congestion_control_t *control, rovend_takion_t *takion,
                                                rovend_packet_stats_t *stats, double packet_loss_max) {
  control->takion = takion;
  control->stats = stats;
  control->packet_loss = 0.0;
  // a share of the packets: kept within 0-1 so that the reported loss never exceeds what was counted
  control->packet_loss_max = packet_loss_max > 1.0 ? 1.0 : (packet_loss_max >= 0.0 ? packet_loss_max : 0.0);
  // Cleared before anything can fail, so that a stop after a failed start returns without touching
  // the condition.
  control->thread_started = false;
  RovendErrorCode err = rovend_bool_pred_cond_init(&control->stop_cond);
  if (err != ROVEND_ERR_SUCCESS) return err;
  err = rovend_thread_create(&control->thread, congestion_control_thread_func, control);
  if (err != ROVEND_ERR_SUCCESS) {
    rovend_bool_pred_cond_fini(&control->stop_cond);
    return err;
  }
  rovend_thread_set_name(&control->thread, "Rovend Congestion Control");
  control->thread_started = true;
  return ROVEND_ERR_SUCCESS;
}

// A repeated stop does nothing and succeeds. If signalling or joining fails, thread_started stays
// true and the condition is kept, because the worker may still be using it.
RovendErrorCode rovend_congestion_control_stop(rovend_congestion_control_t *control) {
  if (!control->thread_started) return ROVEND_ERR_SUCCESS;
  RovendErrorCode err = rovend_bool_pred_cond_signal(&control->stop_cond);
  if (err != ROVEND_ERR_SUCCESS) return err;
  err = rovend_thread_join(&control->thread, nullptr);
  if (err != ROVEND_ERR_SUCCESS) return err;
  control->thread_started = false;
  return rovend_bool_pred_cond_fini(&control->stop_cond);
}

// Gives 0.0 until the first report has been made.
double rovend_congestion_control_packet_loss(rovend_congestion_control_t *control) {
  return std::atomic_ref<double>(control->packet_loss).load(std::memory_order_relaxed);
}
