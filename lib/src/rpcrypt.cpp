#include "rovend/rpcrypt.h"

#include "rovend/crypto.h"
#include "rovend/keys.h"

#include <cstring>

static inline uint8_t u8(int v) { return static_cast<uint8_t>(v); }

static bool is_pre10(RovendTarget t) { return t == ROVEND_TARGET_PS4_8 || t == ROVEND_TARGET_PS4_9; }

RovendErrorCode rovend_rpcrypt_bright_ambassador(RovendTarget target, uint8_t *bright, uint8_t *ambassador,
                                                 const uint8_t *nonce, const uint8_t *morning) {
  const rovend_keys_t *k = rovend_keys();
  if (!k) return ROVEND_ERR_UNINITIALIZED;
  if (is_pre10(target)) {
    for (int i = 0; i < 16; i++) {
      ambassador[i] = u8((nonce[i] - k->off_pre10_ambassador[i]) ^ k->pre10_mask_0[i]);
      bright[i] = u8(((morning[i] + k->off_pre10_bright[i]) & 0xff) ^ nonce[i] ^ k->pre10_mask_1[i]);
    }
  } else if (target >= ROVEND_TARGET_PS4_10 && target < ROVEND_TARGET_PS5_UNKNOWN) {
    const uint8_t *row_a = k->keys_a_ps4 + (nonce[0] >> 3) * 112;
    const uint8_t *row_b = k->keys_b_ps4 + (nonce[7] >> 3) * 112;
    for (int i = 0; i < 16; i++) {
      ambassador[i] = u8(((nonce[i] + k->off_ps4_ambassador[i]) & 0xff) ^ row_a[i]);
      bright[i] = u8((((row_b[i] ^ morning[i]) + k->off_ps4_bright[i]) & 0xff) ^ nonce[i]);
    }
  } else if (target >= ROVEND_TARGET_PS5_UNKNOWN) {
    const uint8_t *row_a = k->keys_a_ps5 + (nonce[0] >> 3) * 112;
    const uint8_t *row_b = k->keys_b_ps5 + (nonce[7] >> 3) * 112;
    for (int i = 0; i < 16; i++) {
      ambassador[i] = u8(((nonce[i] - k->off_ps5_ambassador[i]) & 0xff) ^ row_a[i]);
      bright[i] = u8(((morning[i] + k->off_ps5_bright[i]) & 0xff) ^ nonce[i] ^ row_b[i]);
    }
  }
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_rpcrypt_init_auth(rovend_rpcrypt_t *rpcrypt, RovendTarget target, const uint8_t *nonce,
                                         const uint8_t *morning) {
  rpcrypt->target = target;
  return rovend_rpcrypt_bright_ambassador(target, rpcrypt->bright, rpcrypt->ambassador, nonce, morning);
}

static const uint8_t *keys_0(const rovend_keys_t *k, RovendTarget t) {
  return rovend_target_is_ps5(t) ? k->ps5_keys_0 : k->ps4_keys_0;
}
static const uint8_t *keys_1(const rovend_keys_t *k, RovendTarget t) {
  return rovend_target_is_ps5(t) ? k->ps5_keys_1 : k->ps4_keys_1;
}

RovendErrorCode rovend_rpcrypt_init_regist(rovend_rpcrypt_t *rpcrypt, RovendTarget target,
                                           const uint8_t *ambassador, size_t key_pos, uint32_t pin) {
  if (target < ROVEND_TARGET_PS4_10 || key_pos >= 32) return ROVEND_ERR_INVALID_DATA;
  const rovend_keys_t *k = rovend_keys();
  if (!k) return ROVEND_ERR_UNINITIALIZED;
  rpcrypt->target = target;
  memcpy(rpcrypt->ambassador, ambassador, 16);
  const uint8_t *k0 = keys_0(k, target);
  for (size_t i = 0; i < 16; i++) rpcrypt->bright[i] = k0[key_pos + 32 * i];
  rpcrypt->bright[12] ^= u8(pin >> 24);
  rpcrypt->bright[13] ^= u8(pin >> 16);
  rpcrypt->bright[14] ^= u8(pin >> 8);
  rpcrypt->bright[15] ^= u8(pin);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_rpcrypt_init_regist_ps4_pre10(rovend_rpcrypt_t *rpcrypt, const uint8_t *ambassador,
                                                     uint32_t pin) {
  const rovend_keys_t *k = rovend_keys();
  if (!k) return ROVEND_ERR_UNINITIALIZED;
  rpcrypt->target = ROVEND_TARGET_PS4_9;
  memcpy(rpcrypt->ambassador, ambassador, 16);
  memcpy(rpcrypt->bright, k->pre10_regist_key, 16);
  rpcrypt->bright[0] ^= u8(pin >> 24);
  rpcrypt->bright[1] ^= u8(pin >> 16);
  rpcrypt->bright[2] ^= u8(pin >> 8);
  rpcrypt->bright[3] ^= u8(pin);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_rpcrypt_init_regist_psn(rovend_rpcrypt_t *rpcrypt, RovendTarget target,
                                               const uint8_t *ambassador, size_t key_pos, const uint8_t *data,
                                               const uint8_t *account_key, const uint8_t *account_iv_seed) {
  if (target < ROVEND_TARGET_PS4_10 || key_pos > 31) return ROVEND_ERR_INVALID_DATA;
  const rovend_keys_t *k = rovend_keys();
  if (!k) return ROVEND_ERR_UNINITIALIZED;
  rovend_rpcrypt_t tmp;
  tmp.target = target;
  memcpy(tmp.bright, account_key, 16);
  memcpy(tmp.ambassador, account_iv_seed, 16);
  uint8_t iv[16];
  if (rovend_rpcrypt_generate_iv(&tmp, iv, 0) != ROVEND_ERR_SUCCESS) return ROVEND_ERR_UNKNOWN;
  uint8_t e[16];
  if (rovend_crypto_aes128_cfb128(true, tmp.bright, iv, data, e, 16) != ROVEND_ERR_SUCCESS) return ROVEND_ERR_UNKNOWN;
  rpcrypt->target = target;
  memcpy(rpcrypt->ambassador, ambassador, 16);
  const uint8_t *k0 = keys_0(k, target);
  for (size_t i = 0; i < 16; i++) rpcrypt->bright[i] = u8(k0[key_pos + 32 * i] ^ e[i]);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_rpcrypt_aeropause(RovendTarget target, size_t key_pos, uint8_t *out,
                                         const uint8_t *ambassador) {
  if (target < ROVEND_TARGET_PS4_10 || key_pos >= 32) return ROVEND_ERR_INVALID_DATA;
  const rovend_keys_t *k = rovend_keys();
  if (!k) return ROVEND_ERR_UNINITIALIZED;
  const uint8_t *k1 = keys_1(k, target);
  const uint8_t *off = rovend_target_is_ps5(target) ? k->off_aeropause_ps5 : k->off_aeropause_ps4;
  for (size_t i = 0; i < 16; i++) out[i] = u8((k1[key_pos + 32 * i] ^ ambassador[i]) + off[i]);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_rpcrypt_aeropause_psn(RovendTarget target, size_t key_pos, uint8_t *out, const uint8_t *data) {
  if (target < ROVEND_TARGET_PS4_10 || key_pos >= 32) return ROVEND_ERR_INVALID_DATA;
  const rovend_keys_t *k = rovend_keys();
  if (!k) return ROVEND_ERR_UNINITIALIZED;
  const uint8_t *k1 = keys_1(k, target);
  const uint8_t *off = rovend_target_is_ps5(target) ? k->off_aeropause_psn_ps5 : k->off_aeropause_psn_ps4;
  for (size_t i = 0; i < 16; i++) out[i] = u8(((data[i] + off[i]) & 0xff) ^ k1[key_pos + 32 * i]);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_rpcrypt_aeropause_ps4_pre10(uint8_t *out, const uint8_t *ambassador) {
  const rovend_keys_t *k = rovend_keys();
  if (!k) return ROVEND_ERR_UNINITIALIZED;
  for (size_t i = 0; i < 16; i++) out[i] = u8(((ambassador[i] - k->off_aeropause_pre10[i]) & 0xff) ^ k->pre10_mask_1[i]);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_rpcrypt_ambassador_from_aeropause(RovendTarget target, size_t key_pos,
                                                         const uint8_t *aeropause, uint8_t *out) {
  if (target < ROVEND_TARGET_PS4_10 || key_pos >= 32) return ROVEND_ERR_INVALID_DATA;
  const rovend_keys_t *k = rovend_keys();
  if (!k) return ROVEND_ERR_UNINITIALIZED;
  const uint8_t *k1 = keys_1(k, target);
  const uint8_t *off = rovend_target_is_ps5(target) ? k->off_from_aeropause_ps5 : k->off_from_aeropause_ps4;
  for (size_t i = 0; i < 16; i++) out[i] = u8((k1[key_pos + 32 * i] ^ aeropause[i]) - off[i]);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_rpcrypt_generate_iv(rovend_rpcrypt_t *rpcrypt, uint8_t *iv, uint64_t counter) {
  const rovend_keys_t *k = rovend_keys();
  if (!k) return ROVEND_ERR_UNINITIALIZED;
  const uint8_t *key = is_pre10(rpcrypt->target)                  ? k->hmac_key_ps4_pre10
                       : rpcrypt->target == ROVEND_TARGET_PS5_1 ? k->hmac_key_ps5
                                                                 : k->hmac_key_ps4;
  uint8_t buf[24];
  memcpy(buf, rpcrypt->ambassador, 16);
  for (int i = 0; i < 8; i++) buf[16 + i] = u8(counter >> (56 - 8 * i));
  uint8_t mac[32];
  if (rovend_crypto_hmac_sha256(key, 16, buf, sizeof(buf), mac) != ROVEND_ERR_SUCCESS) return ROVEND_ERR_UNKNOWN;
  memcpy(iv, mac, 16);
  return ROVEND_ERR_SUCCESS;
}

static RovendErrorCode rpcrypt_crypt(rovend_rpcrypt_t *rpcrypt, bool encrypt, uint64_t counter, const uint8_t *in,
                                     uint8_t *out, size_t size) {
  uint8_t iv[16];
  RovendErrorCode err = rovend_rpcrypt_generate_iv(rpcrypt, iv, counter);
  if (err != ROVEND_ERR_SUCCESS) return err;
  if (size == 0) return ROVEND_ERR_SUCCESS;
  return rovend_crypto_aes128_cfb128(encrypt, rpcrypt->bright, iv, in, out, size) == ROVEND_ERR_SUCCESS
             ? ROVEND_ERR_SUCCESS
             : ROVEND_ERR_UNKNOWN;
}

RovendErrorCode rovend_rpcrypt_encrypt(rovend_rpcrypt_t *rpcrypt, uint64_t counter, const uint8_t *in, uint8_t *out,
                                       size_t size) {
  return rpcrypt_crypt(rpcrypt, true, counter, in, out, size);
}

RovendErrorCode rovend_rpcrypt_decrypt(rovend_rpcrypt_t *rpcrypt, uint64_t counter, const uint8_t *in, uint8_t *out,
                                       size_t size) {
  return rpcrypt_crypt(rpcrypt, false, counter, in, out, size);
}
