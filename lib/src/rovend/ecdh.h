#pragma once

// The client's secp256k1 key pair for the stream connection's key exchange.

#include "rovend/crypto.h"

typedef struct rovend_ecdh_t {
  rovend_crypto_ec_key *key;
} rovend_ecdh_t;

RovendErrorCode rovend_ecdh_init(rovend_ecdh_t *ecdh);
void rovend_ecdh_fini(rovend_ecdh_t *ecdh);
RovendErrorCode rovend_ecdh_set_local_key(rovend_ecdh_t *ecdh, const uint8_t *private_key, size_t private_key_size,
                                          const uint8_t *public_key, size_t public_key_size);
// Public key as an uncompressed point (*key_size: capacity in, 65 out) and its signature: HMAC-SHA256 with the
// 16-byte handshake key over the key bytes (32 bytes; *sig_size: capacity in, length out).
RovendErrorCode rovend_ecdh_get_local_pub_key(rovend_ecdh_t *ecdh, uint8_t *key_out, size_t *key_size,
                                              const uint8_t *handshake_key, uint8_t *sig_out, size_t *sig_size);
// Checks the console's signature of its public key, built the same way as the client's own (HMAC-SHA256 with the
// handshake key over the key bytes), compared in constant time: 0, or 17 (invalid MAC) when it does not match.
RovendErrorCode rovend_ecdh_verify_remote_key(const uint8_t *remote_key, size_t remote_key_size,
                                              const uint8_t *handshake_key, const uint8_t *sig, size_t sig_size);
// Shared secret: the 32-byte X coordinate of the shared point; 1 for a malformed remote key.
RovendErrorCode rovend_ecdh_derive_secret(rovend_ecdh_t *ecdh, uint8_t *secret, const uint8_t *remote_key,
                                          size_t remote_key_size);
