#pragma once

#include "rovend/common.h"

// Fills buf from the cryptographic generator; 0, or 1 when the generator fails.
RovendErrorCode rovend_random_bytes_crypt(uint8_t *buf, size_t size);
// 32 random bits from the cryptographic generator (a failure is ignored).
uint32_t rovend_random_32(void);
