/*
 * Reads the monotonic clock in microseconds and returns 0 when that fails.
 */
#include "rovend/time.h"

#include <ctime>

uint64_t rovend_time_now_monotonic_us(void) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}
