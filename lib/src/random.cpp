/*
 * Supplies random bytes and 32-bit values from the crypto module; the byte call reports failures
 * as one error code.
 */
#include "rovend/random.h"

#include "rovend/crypto.h"

RovendErrorCode rovend_random_bytes_crypt(uint8_t *buf, size_t size) {
  return rovend_crypto_random(buf, size) == ROVEND_ERR_SUCCESS ? ROVEND_ERR_SUCCESS : ROVEND_ERR_UNKNOWN;
}

uint32_t rovend_random_32(void) {
  uint32_t v = 0;
  rovend_crypto_random(reinterpret_cast<uint8_t *>(&v), sizeof(v));
  return v;
}
