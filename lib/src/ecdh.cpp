#include "rovend/ecdh.h"

RovendErrorCode rovend_ecdh_init(rovend_ecdh_t *ecdh) {
  ecdh->key = nullptr;
  return rovend_crypto_ec_generate(&ecdh->key) == ROVEND_ERR_SUCCESS ? ROVEND_ERR_SUCCESS : ROVEND_ERR_UNKNOWN;
}

void rovend_ecdh_fini(rovend_ecdh_t *ecdh) {
  rovend_crypto_ec_free(ecdh->key);
  ecdh->key = nullptr;
}

RovendErrorCode rovend_ecdh_set_local_key(rovend_ecdh_t *ecdh, const uint8_t *private_key, size_t private_key_size,
                                          const uint8_t *public_key, size_t public_key_size) {
  return rovend_crypto_ec_set(ecdh->key, private_key, private_key_size, public_key, public_key_size) ==
                 ROVEND_ERR_SUCCESS
             ? ROVEND_ERR_SUCCESS
             : ROVEND_ERR_UNKNOWN;
}

RovendErrorCode rovend_ecdh_get_local_pub_key(rovend_ecdh_t *ecdh, uint8_t *key_out, size_t *key_size,
                                              const uint8_t *handshake_key, uint8_t *sig_out, size_t *sig_size) {
  if (*sig_size < 32) return ROVEND_ERR_UNKNOWN;
  if (rovend_crypto_ec_public(ecdh->key, key_out, key_size) != ROVEND_ERR_SUCCESS) return ROVEND_ERR_UNKNOWN;
  if (rovend_crypto_hmac_sha256(handshake_key, 16, key_out, *key_size, sig_out) != ROVEND_ERR_SUCCESS)
    return ROVEND_ERR_UNKNOWN;
  *sig_size = 32;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_ecdh_verify_remote_key(const uint8_t *remote_key, size_t remote_key_size,
                                              const uint8_t *handshake_key, const uint8_t *sig, size_t sig_size) {
  uint8_t expected[32];
  if (rovend_crypto_hmac_sha256(handshake_key, 16, remote_key, remote_key_size, expected) != ROVEND_ERR_SUCCESS)
    return ROVEND_ERR_UNKNOWN;
  if (sig_size != sizeof(expected) || !rovend_crypto_equal_ct(expected, sig, sizeof(expected)))
    return ROVEND_ERR_INVALID_MAC;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_ecdh_derive_secret(rovend_ecdh_t *ecdh, uint8_t *secret, const uint8_t *remote_key,
                                          size_t remote_key_size) {
  return rovend_crypto_ec_derive(ecdh->key, remote_key, remote_key_size, secret) == ROVEND_ERR_SUCCESS
             ? ROVEND_ERR_SUCCESS
             : ROVEND_ERR_UNKNOWN;
}
