#pragma once

#include <cstdint>

// Microseconds of the monotonic clock.
uint64_t rovend_time_now_monotonic_us(void);
static inline uint64_t rovend_time_now_monotonic_ms(void) { return rovend_time_now_monotonic_us() / 1000; }
