#include "rovend/fec.h"

#include <jerasure.h>
#include <jerasure/cauchy.h>

#include <climits>
#include <cstdlib>
#include <cstring>

int *create_matrix(int k, int m) {
  if (k <= 0 || m <= 0 || k + m > (1 << ROVEND_FEC_WORDSIZE)) return nullptr;
  return cauchy_original_coding_matrix(k, m, ROVEND_FEC_WORDSIZE);
}

static bool fec_args_ok(size_t unit_size, unsigned int k, unsigned int m) {
  return unit_size <= INT_MAX && k <= INT_MAX && m <= INT_MAX;
}

RovendErrorCode rovend_fec_decode(uint8_t *frame_buf, size_t unit_size, size_t stride, unsigned int k, unsigned int m,
                                  const unsigned int *erasures, size_t erasures_count) {
  if (stride < unit_size) return ROVEND_ERR_INVALID_DATA;
  if (!fec_args_ok(unit_size, k, m)) return ROVEND_ERR_INVALID_DATA;
  for (size_t i = 0; i < erasures_count; i++)
    if (erasures[i] >= k + m) return ROVEND_ERR_INVALID_DATA;

  int *matrix = create_matrix(static_cast<int>(k), static_cast<int>(m));
  if (!matrix) return ROVEND_ERR_MEMORY;

  RovendErrorCode err = ROVEND_ERR_MEMORY;
  int *jerasures = static_cast<int *>(calloc(erasures_count + 1, sizeof(int)));
  char **data_ptrs = static_cast<char **>(calloc(k, sizeof(char *)));
  char **coding_ptrs = static_cast<char **>(calloc(m, sizeof(char *)));
  if (jerasures && data_ptrs && coding_ptrs) {
    for (size_t i = 0; i < erasures_count; i++) jerasures[i] = static_cast<int>(erasures[i]);
    jerasures[erasures_count] = -1;
    for (size_t i = 0; i < k; i++) data_ptrs[i] = reinterpret_cast<char *>(frame_buf + i * stride);
    for (size_t i = 0; i < m; i++) coding_ptrs[i] = reinterpret_cast<char *>(frame_buf + (k + i) * stride);

    int res = jerasure_matrix_decode(static_cast<int>(k), static_cast<int>(m), ROVEND_FEC_WORDSIZE, matrix, 0,
                                     jerasures, data_ptrs, coding_ptrs, static_cast<int>(unit_size));
    err = res < 0 ? ROVEND_ERR_FEC_FAILED : ROVEND_ERR_SUCCESS;
  }

  free(coding_ptrs);
  free(data_ptrs);
  free(jerasures);
  free(matrix);
  return err;
}

RovendErrorCode rovend_fec_encode(uint8_t *frame_buf, size_t unit_size, size_t stride, unsigned int k, unsigned int m) {
  if (stride < unit_size) return ROVEND_ERR_INVALID_DATA;
  if (!fec_args_ok(unit_size, k, m)) return ROVEND_ERR_INVALID_DATA;

  int *matrix = create_matrix(static_cast<int>(k), static_cast<int>(m));
  if (!matrix) return ROVEND_ERR_MEMORY;

  RovendErrorCode err = ROVEND_ERR_MEMORY;
  char **data_ptrs = static_cast<char **>(calloc(k, sizeof(char *)));
  char **coding_ptrs = static_cast<char **>(calloc(m, sizeof(char *)));
  if (data_ptrs && coding_ptrs) {
    bool ok = true;
    for (size_t i = 0; i < m; i++) {
      coding_ptrs[i] = static_cast<char *>(calloc(1, unit_size ? unit_size : 1));
      if (!coding_ptrs[i]) {
        ok = false;
        break;
      }
    }
    if (ok) {
      for (size_t i = 0; i < k; i++) data_ptrs[i] = reinterpret_cast<char *>(frame_buf + i * stride);
      jerasure_matrix_encode(static_cast<int>(k), static_cast<int>(m), ROVEND_FEC_WORDSIZE, matrix, data_ptrs,
                             coding_ptrs, static_cast<int>(unit_size));
      for (size_t i = 0; i < m; i++) memcpy(frame_buf + (k + i) * stride, coding_ptrs[i], unit_size);
      err = ROVEND_ERR_SUCCESS;
    }
  }
  if (coding_ptrs)
    for (size_t i = 0; i < m; i++) free(coding_ptrs[i]);
  free(coding_ptrs);
  free(data_ptrs);
  free(matrix);
  return err;
}
