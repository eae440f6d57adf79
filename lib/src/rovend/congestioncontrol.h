#pragma once

// The thread "Rovend Congestion Control": every 200 ms tells the console how many of its packets arrived and how
// many were lost since the last report, optionally capping the reported loss.

#include "rovend/packetstats.h"
#include "rovend/takion.h"
#include "rovend/thread.h"

#define ROVEND_CONGESTION_CONTROL_INTERVAL_MS 200

typedef struct rovend_congestion_control_t {
  rovend_takion_t *takion;
  rovend_packet_stats_t *stats;
  rovend_thread_t thread;
  bool thread_started;  // false once stopped
  rovend_bool_pred_cond_t stop_cond;
  double packet_loss;  // last measured loss 0-1; written by the thread, read by the client
  double packet_loss_max;  // 0-1
} rovend_congestion_control_t;

RovendErrorCode rovend_congestion_control_start(rovend_congestion_control_t *control, rovend_takion_t *takion,
                                                rovend_packet_stats_t *stats, double packet_loss_max);
RovendErrorCode rovend_congestion_control_stop(rovend_congestion_control_t *control);
// The last measured loss (0-1).
double rovend_congestion_control_packet_loss(rovend_congestion_control_t *control);
