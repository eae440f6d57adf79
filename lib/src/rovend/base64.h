#pragma once

#include "rovend/common.h"

// Writes 4 * ceil(in_size / 3) characters and a NUL; 12 when they do not fit (partial text written).
RovendErrorCode rovend_base64_encode(const uint8_t *in, size_t in_size, char *out, size_t out_size);
// Decodes up to in_size characters or the first '='; line feeds are skipped. *out_size: capacity in, bytes out.
RovendErrorCode rovend_base64_decode(const char *in, size_t in_size, uint8_t *out, size_t *out_size);
