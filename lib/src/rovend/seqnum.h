#pragma once

// Serial-number arithmetic of 16-bit and 32-bit wrapping counters. a is "after" b when it lies less than half the
// number space ahead of it; values exactly half the space apart are neither before nor after each other.

#include <cstdint>

typedef uint16_t rovend_seq_num_16;
typedef uint32_t rovend_seq_num_32;

static inline bool seq_num_16_gt(rovend_seq_num_16 a, rovend_seq_num_16 b) {
  if (a == b) return false;
  int32_t d = static_cast<int32_t>(b) - static_cast<int32_t>(a);
  return (a < b && d > 32768) || (a > b && -d < 32768);
}

static inline bool seq_num_16_lt(rovend_seq_num_16 a, rovend_seq_num_16 b) {
  if (a == b) return false;
  int32_t d = static_cast<int32_t>(b) - static_cast<int32_t>(a);
  return (a < b && d < 32768) || (a > b && -d > 32768);
}

static inline rovend_seq_num_16 seq_num_16_add(rovend_seq_num_16 a, rovend_seq_num_16 b) {
  return static_cast<rovend_seq_num_16>(a + b);
}

static inline bool seq_num_32_gt(rovend_seq_num_32 a, rovend_seq_num_32 b) {
  if (a == b) return false;
  int64_t d = static_cast<int64_t>(b) - static_cast<int64_t>(a);
  return (a < b && d > INT64_C(2147483648)) || (a > b && -d < INT64_C(2147483648));
}

static inline bool seq_num_32_lt(rovend_seq_num_32 a, rovend_seq_num_32 b) {
  if (a == b) return false;
  int64_t d = static_cast<int64_t>(b) - static_cast<int64_t>(a);
  return (a < b && d < INT64_C(2147483648)) || (a > b && -d > INT64_C(2147483648));
}

static inline rovend_seq_num_32 seq_num_32_add(rovend_seq_num_32 a, rovend_seq_num_32 b) {
  return static_cast<rovend_seq_num_32>(a + b);
}
