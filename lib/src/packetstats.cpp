/*
 * Counts received and lost packets from two sources, finished generations and single sequence
 * numbers, and adds them up on request. Access to these counters after init is guarded by a mutex.
 * A separate pair of frame and byte totals, kept without a lock, yields an average bitrate.
 */
#include "rovend/packetstats.h"

#include "rovend/seqnum.h"

RovendErrorCode rovend_packet_stats_init(rovend_packet_stats_t *stats) {
  RovendErrorCode err = rovend_mutex_init(&stats->mutex, false);
  if (err != ROVEND_ERR_SUCCESS) return err;
  rovend_mutex_lock(&stats->mutex);
  stats->gen_received = 0;
  stats->gen_lost = 0;
  stats->seq_min = 0;
  stats->seq_max = 0;
  stats->seq_received = 0;
  rovend_mutex_unlock(&stats->mutex);
  return ROVEND_ERR_SUCCESS;
}

void rovend_packet_stats_fini(rovend_packet_stats_t *stats) { rovend_mutex_fini(&stats->mutex); }

// The caller must hold the mutex. Moving seq_min up to seq_max starts the next span there: from
// 500, a later maximum of 510 spans 10.
static void reset_locked(rovend_packet_stats_t *stats) {
  stats->seq_min = stats->seq_max;
  stats->seq_received = 0;
  stats->gen_received = 0;
  stats->gen_lost = 0;
}

void rovend_packet_stats_reset(rovend_packet_stats_t *stats) {
  rovend_mutex_lock(&stats->mutex);
  reset_locked(stats);
  rovend_mutex_unlock(&stats->mutex);
}

void rovend_packet_stats_push_generation(rovend_packet_stats_t *stats, uint64_t received, uint64_t lost) {
  rovend_mutex_lock(&stats->mutex);
  stats->gen_received += received;
  stats->gen_lost += lost;
  rovend_mutex_unlock(&stats->mutex);
}

void rovend_packet_stats_push_seq(rovend_packet_stats_t *stats, uint16_t seq_num) {
  rovend_mutex_lock(&stats->mutex);
  stats->seq_received++;
  // A late packet counts as received but doesn't move the maximum back.
  if (seq_num_16_gt(seq_num, stats->seq_max)) stats->seq_max = seq_num;
  rovend_mutex_unlock(&stats->mutex);
}

void rovend_packet_stats_get(rovend_packet_stats_t *stats, bool reset, uint64_t *received, uint64_t *lost) {
  rovend_mutex_lock(&stats->mutex);
  // The cast to 16 bits handles wrap-around: a minimum of 65530 and a maximum of 5 give 11.
  const uint64_t span = static_cast<uint16_t>(stats->seq_max - stats->seq_min);
  const uint64_t seq_lost = span >= stats->seq_received ? span - stats->seq_received : span;
  if (received) *received = stats->gen_received + stats->seq_received;
  if (lost) *lost = stats->gen_lost + seq_lost;
  // Done under the same lock as the reading, so no packet falls between the two.
  if (reset) reset_locked(stats);
  rovend_mutex_unlock(&stats->mutex);
}

void rovend_stream_stats_reset(rovend_stream_stats_t *stats) {
  stats->frames = 0;
  stats->bytes = 0;
}

void rovend_stream_stats_frame(rovend_stream_stats_t *stats, uint64_t size) {
  stats->frames++;
  stats->bytes += size;
}

uint64_t rovend_stream_stats_bitrate(rovend_stream_stats_t *stats, uint64_t frame_rate) {
  if (stats->frames == 0) return 0;
  // Average bits per frame times the frame rate: 50000 bytes in 10 frames at 60 per second give
  // 2400000 bit/s.
  return stats->bytes * frame_rate * 8 / stats->frames;
}
