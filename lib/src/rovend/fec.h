#pragma once

// Cauchy Reed-Solomon erasure coding over GF(2^8) of video and audio units, through jerasure. Units lie in one
// buffer at multiples of stride; the coding covers the first unit_size bytes of each.

#include "rovend/common.h"

#define ROVEND_FEC_WORDSIZE 8

// jerasure's coding matrix for k data and m coding units; null when it cannot be made (k + m above 256 included).
// Free with free().
int *create_matrix(int k, int m);

// Recovers the erased units (indices below k + m, ascending) in place.
RovendErrorCode rovend_fec_decode(uint8_t *frame_buf, size_t unit_size, size_t stride, unsigned int k, unsigned int m,
                                  const unsigned int *erasures, size_t erasures_count);
// Computes the m coding units of k data units into the slots behind them.
RovendErrorCode rovend_fec_encode(uint8_t *frame_buf, size_t unit_size, size_t stride, unsigned int k, unsigned int m);
