#pragma once

// Cryptographic primitives of the library, implemented once per back-end (crypto_openssl.cpp, crypto_mbedtls.cpp).
// All results: 0 on success, 1 on a failure of the back-end (17 where an authentication tag is checked).

#include "rovend/common.h"

// Name of the back-end compiled in: "openssl" or "mbedtls".
const char *rovend_crypto_backend_name(void);

RovendErrorCode rovend_crypto_random(uint8_t *buf, size_t size);

RovendErrorCode rovend_crypto_sha256(const uint8_t *data, size_t size, uint8_t out[32]);
RovendErrorCode rovend_crypto_hmac_sha256(const uint8_t *key, size_t key_size, const uint8_t *data, size_t size,
                                          uint8_t out[32]);

// AES-128 in CFB mode with 128-bit feedback; no padding, out as long as in; in and out may be the same buffer.
RovendErrorCode rovend_crypto_aes128_cfb128(bool encrypt, const uint8_t key[16], const uint8_t iv[16],
                                            const uint8_t *in, uint8_t *out, size_t size);
// AES-128 ECB encryption of whole 16-byte blocks (size a multiple of 16).
RovendErrorCode rovend_crypto_aes128_ecb_encrypt(const uint8_t key[16], const uint8_t *in, uint8_t *out, size_t size);
// AES-128-GCM. The tag of tag_size bytes (4..16) is written by encrypt and checked by decrypt (17 on mismatch).
// With size 0 encrypt computes a GMAC over aad.
RovendErrorCode rovend_crypto_aes128_gcm_encrypt(const uint8_t key[16], const uint8_t *iv, size_t iv_size,
                                                 const uint8_t *aad, size_t aad_size, const uint8_t *in, uint8_t *out,
                                                 size_t size, uint8_t *tag, size_t tag_size);
RovendErrorCode rovend_crypto_aes128_gcm_decrypt(const uint8_t key[16], const uint8_t *iv, size_t iv_size,
                                                 const uint8_t *aad, size_t aad_size, const uint8_t *in, uint8_t *out,
                                                 size_t size, const uint8_t *tag, size_t tag_size);

// Compares in time independent of the contents; true when equal.
bool rovend_crypto_equal_ct(const uint8_t *a, const uint8_t *b, size_t size);

// ECDH on secp256k1. The key object is opaque and owned by the back-end.
typedef struct rovend_crypto_ec_key rovend_crypto_ec_key;
RovendErrorCode rovend_crypto_ec_generate(rovend_crypto_ec_key **key);
void rovend_crypto_ec_free(rovend_crypto_ec_key *key);
// Private scalar (big-endian) and public point (uncompressed); the point must be on the curve.
RovendErrorCode rovend_crypto_ec_set(rovend_crypto_ec_key *key, const uint8_t *priv, size_t priv_size,
                                     const uint8_t *pub, size_t pub_size);
// Uncompressed public point (65 bytes); *size: capacity in, length out.
RovendErrorCode rovend_crypto_ec_public(rovend_crypto_ec_key *key, uint8_t *out, size_t *size);
// X coordinate of the shared point (32 bytes); 1 for a malformed remote point.
RovendErrorCode rovend_crypto_ec_derive(rovend_crypto_ec_key *key, const uint8_t *remote, size_t remote_size,
                                        uint8_t out[32]);
