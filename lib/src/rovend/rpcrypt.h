#pragma once

// Cipher of the LAN handshake messages: AES-128-CFB128 with key "bright" and per-message IVs derived from
// "ambassador" and a counter. Key material comes from rovend/keys.h; functions that need it return 18
// (uninitialized) while none is loaded.

#include "rovend/common.h"

typedef struct rovend_rpcrypt_t {
  RovendTarget target;
  uint8_t bright[16];
  uint8_t ambassador[16];
} rovend_rpcrypt_t;

RovendErrorCode rovend_rpcrypt_bright_ambassador(RovendTarget target, uint8_t *bright, uint8_t *ambassador,
                                                 const uint8_t *nonce, const uint8_t *morning);
RovendErrorCode rovend_rpcrypt_init_auth(rovend_rpcrypt_t *rpcrypt, RovendTarget target, const uint8_t *nonce,
                                         const uint8_t *morning);
RovendErrorCode rovend_rpcrypt_init_regist(rovend_rpcrypt_t *rpcrypt, RovendTarget target,
                                           const uint8_t *ambassador, size_t key_pos, uint32_t pin);
RovendErrorCode rovend_rpcrypt_init_regist_ps4_pre10(rovend_rpcrypt_t *rpcrypt, const uint8_t *ambassador,
                                                     uint32_t pin);
RovendErrorCode rovend_rpcrypt_init_regist_psn(rovend_rpcrypt_t *rpcrypt, RovendTarget target,
                                               const uint8_t *ambassador, size_t key_pos, const uint8_t *data,
                                               const uint8_t *account_key, const uint8_t *account_iv_seed);
RovendErrorCode rovend_rpcrypt_aeropause(RovendTarget target, size_t key_pos, uint8_t *out, const uint8_t *ambassador);
RovendErrorCode rovend_rpcrypt_aeropause_psn(RovendTarget target, size_t key_pos, uint8_t *out, const uint8_t *data);
RovendErrorCode rovend_rpcrypt_aeropause_ps4_pre10(uint8_t *out, const uint8_t *ambassador);
RovendErrorCode rovend_rpcrypt_ambassador_from_aeropause(RovendTarget target, size_t key_pos,
                                                         const uint8_t *aeropause, uint8_t *out);
RovendErrorCode rovend_rpcrypt_generate_iv(rovend_rpcrypt_t *rpcrypt, uint8_t *iv, uint64_t counter);
RovendErrorCode rovend_rpcrypt_encrypt(rovend_rpcrypt_t *rpcrypt, uint64_t counter, const uint8_t *in, uint8_t *out,
                                       size_t size);
RovendErrorCode rovend_rpcrypt_decrypt(rovend_rpcrypt_t *rpcrypt, uint64_t counter, const uint8_t *in, uint8_t *out,
                                       size_t size);
