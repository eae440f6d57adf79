// Mbed TLS 2.28 back-end of rovend/crypto.h (the main program's build).
#if defined(ROVEND_CRYPTO_MBEDTLS)

#include "rovend/crypto.h"

#include <mbedtls/aes.h>
#include <mbedtls/ctr_drbg.h>
#include <mbedtls/ecdh.h>
#include <mbedtls/ecp.h>
#include <mbedtls/entropy.h>
#include <mbedtls/gcm.h>
#include <mbedtls/md.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>

#include <cstring>
#include <new>

// Both crypto back-ends define the same functions, so a program can link only one of them.
const char *rovend_crypto_backend_name(void) { return "mbedtls"; }

// Outside an unnamed namespace: the key type below, whose definition a unity batch reads as a header's, holds one.
// In namespace rovend_mbedtls: the C library's own C++ names carry its rovend_ prefix.
namespace rovend_mbedtls {
// A CTR_DRBG generator seeded from the system entropy source with a personalization text.
struct Drbg {
  // Seeding stores a pointer to this context inside drbg for later reseeding, so the two must live
  // equally long.
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  // The constructor has no return value, so this flag carries the seeding result. Users must test
  // it before drawing bytes.
  bool ok = false;
  Drbg(const uint8_t *pers, size_t pers_size) {
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    ok = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, pers, pers_size) == 0;
  }
  // The generator goes first because it refers to the entropy context. Both calls also accept
  // contexts that were initialised but never seeded, so a failed constructor needs no separate
  // path.
  ~Drbg() {
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
  }
  // A copied drbg would still point at the entropy context of the original object.
  Drbg(const Drbg &) = delete;
  Drbg &operator=(const Drbg &) = delete;
};
}  // namespace rovend_mbedtls

// Each call seeds its own generator, so concurrent calls share no generator state, at the price of
// reading system entropy every time. After a failure the buffer may be partly filled and must not
// be used.
RovendErrorCode rovend_crypto_random(uint8_t *buf, size_t size) {
  static const char kPers[] = "RANDOM_GEN";
  rovend_mbedtls::Drbg drbg(reinterpret_cast<const uint8_t *>(kPers), strlen(kPers));
  if (!drbg.ok) return ROVEND_ERR_UNKNOWN;
  while (size > 0) {
    // The library refuses larger single requests. With a limit of 1024, 2500 bytes are drawn as
    // 1024, 1024 and 452.
    size_t n = size > MBEDTLS_CTR_DRBG_MAX_REQUEST ? MBEDTLS_CTR_DRBG_MAX_REQUEST : size;
    if (mbedtls_ctr_drbg_random(&drbg.drbg, buf, n) != 0) return ROVEND_ERR_UNKNOWN;
    buf += n;
    size -= n;
  }
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_crypto_sha256(const uint8_t *data, size_t size, uint8_t out[32]) {
  // The last argument picks the variant: 0 is SHA-256, 1 would be SHA-224.
  return mbedtls_sha256_ret(data, size, out, 0) == 0 ? ROVEND_ERR_SUCCESS : ROVEND_ERR_UNKNOWN;
}

RovendErrorCode rovend_crypto_hmac_sha256(const uint8_t *key, size_t key_size, const uint8_t *data, size_t size,
                                          uint8_t out[32]) {
  // The lookup gives null when SHA-256 is not built into the library.
  const mbedtls_md_info_t *md = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
  if (!md) return ROVEND_ERR_UNKNOWN;
  return mbedtls_md_hmac(md, key, key_size, data, size, out) == 0 ? ROVEND_ERR_SUCCESS : ROVEND_ERR_UNKNOWN;
}

// CFB works as a stream, so size may be any length and the output is exactly as long as the input.
RovendErrorCode rovend_crypto_aes128_cfb128(bool encrypt, const uint8_t key[16], const uint8_t iv[16],
                                            const uint8_t *in, uint8_t *out, size_t size) {
  mbedtls_aes_context ctx;
  mbedtls_aes_init(&ctx);
  // The library overwrites the IV with the running feedback block; the copy leaves the caller's IV
  // as it was. With the offset also starting at 0, each call is a complete message and does not
  // continue the previous one.
  uint8_t iv_copy[16];
  memcpy(iv_copy, iv, 16);
  size_t iv_off = 0;
  RovendErrorCode err = ROVEND_ERR_UNKNOWN;
  // CFB runs the block cipher forwards in both directions, so decryption needs the encryption key
  // schedule too. Using the decryption schedule would give wrong plaintext.
  if (mbedtls_aes_setkey_enc(&ctx, key, 128) == 0 &&
      mbedtls_aes_crypt_cfb128(&ctx, encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, size, &iv_off, iv_copy, in,
                               out) == 0)
    err = ROVEND_ERR_SUCCESS;
  mbedtls_aes_free(&ctx);
  return err;
}

RovendErrorCode rovend_crypto_aes128_ecb_encrypt(const uint8_t key[16], const uint8_t *in, uint8_t *out, size_t size) {
  // No padding is added, so only whole blocks are accepted: 32 bytes pass, 20 are refused. Size 0
  // succeeds and writes nothing.
  if (size % 16) return ROVEND_ERR_UNKNOWN;
  mbedtls_aes_context ctx;
  mbedtls_aes_init(&ctx);
  RovendErrorCode err = ROVEND_ERR_UNKNOWN;
  if (mbedtls_aes_setkey_enc(&ctx, key, 128) == 0) {
    err = ROVEND_ERR_SUCCESS;
    for (size_t i = 0; i < size; i += 16) {
      if (mbedtls_aes_crypt_ecb(&ctx, MBEDTLS_AES_ENCRYPT, in + i, out + i) != 0) {
        // Blocks before the failing one are already in out, so its content counts only on success.
        err = ROVEND_ERR_UNKNOWN;
        break;
      }
    }
  }
  mbedtls_aes_free(&ctx);
  return err;
}

// The caller must never use the same IV twice with one key, as GCM loses both secrecy and
// authenticity then. The tag covers aad as well as the data, but aad itself is not written to out.
RovendErrorCode rovend_crypto_aes128_gcm_encrypt(const uint8_t key[16], const uint8_t *iv, size_t iv_size,
                                                 const uint8_t *aad, size_t aad_size, const uint8_t *in, uint8_t *out,
                                                 size_t size, uint8_t *tag, size_t tag_size) {
  if (tag_size < 4 || tag_size > 16 || iv_size == 0) return ROVEND_ERR_UNKNOWN;
  mbedtls_gcm_context ctx;
  mbedtls_gcm_init(&ctx);
  RovendErrorCode err = ROVEND_ERR_UNKNOWN;
  if (mbedtls_gcm_setkey(&ctx, MBEDTLS_CIPHER_ID_AES, key, 128) == 0 &&
      mbedtls_gcm_crypt_and_tag(&ctx, MBEDTLS_GCM_ENCRYPT, size, iv, iv_size, aad, aad_size, in, out, tag_size, tag) ==
          0)
    err = ROVEND_ERR_SUCCESS;
  mbedtls_gcm_free(&ctx);
  return err;
}

RovendErrorCode rovend_crypto_aes128_gcm_decrypt(const uint8_t key[16], const uint8_t *iv, size_t iv_size,
                                                 const uint8_t *aad, size_t aad_size, const uint8_t *in, uint8_t *out,
                                                 size_t size, const uint8_t *tag, size_t tag_size) {
  if (tag_size < 4 || tag_size > 16 || iv_size == 0) return ROVEND_ERR_UNKNOWN;
  mbedtls_gcm_context ctx;
  mbedtls_gcm_init(&ctx);
  RovendErrorCode err = ROVEND_ERR_UNKNOWN;
  if (mbedtls_gcm_setkey(&ctx, MBEDTLS_CIPHER_ID_AES, key, 128) == 0) {
    int r = mbedtls_gcm_auth_decrypt(&ctx, size, iv, iv_size, aad, aad_size, tag, tag_size, in, out);
    // A wrong tag is kept apart from other failures, so callers can tell altered data or a wrong
    // key from bad parameters. On a mismatch the library clears out.
    err = r == 0 ? ROVEND_ERR_SUCCESS : r == MBEDTLS_ERR_GCM_AUTH_FAILED ? ROVEND_ERR_INVALID_MAC : ROVEND_ERR_UNKNOWN;
  }
  mbedtls_gcm_free(&ctx);
  return err;
}

// The loop visits every byte, so the time taken does not show where the first difference lies.
// Differences are collected with OR: 0x12 against 0x10 leaves 0x02 in diff, and later equal bytes
// cannot remove it. Size 0 compares as equal.
bool rovend_crypto_equal_ct(const uint8_t *a, const uint8_t *b, size_t size) {
  volatile uint8_t diff = 0;
  for (size_t i = 0; i < size; i++) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

struct rovend_crypto_ec_key {
  static constexpr uint8_t kPers[] = "ecdh";  // five bytes with the NUL
  // Kept with the key because both generating and deriving draw from it; a derive therefore
  // changes this object even though the key pair stays the same.
  rovend_mbedtls::Drbg drbg{kPers, sizeof(kPers)};
  mbedtls_ecp_group grp;
  mbedtls_mpi d;
  mbedtls_ecp_point Q;
  // All three are initialised before anything can fail, so the destructor can free them after a
  // half-finished generate.
  rovend_crypto_ec_key() {
    mbedtls_ecp_group_init(&grp);
    mbedtls_mpi_init(&d);
    mbedtls_ecp_point_init(&Q);
  }
  ~rovend_crypto_ec_key() {
    mbedtls_ecp_point_free(&Q);
    mbedtls_mpi_free(&d);
    mbedtls_ecp_group_free(&grp);
  }
};

// Ownership passes to the caller, who releases the key with rovend_crypto_ec_free. On failure *key
// is not written.
RovendErrorCode rovend_crypto_ec_generate(rovend_crypto_ec_key **key) {
  rovend_crypto_ec_key *k = new (std::nothrow) rovend_crypto_ec_key();
  if (!k) return ROVEND_ERR_UNKNOWN;
  // The order matters: the seeding result is tested before the generator is used, and the curve is
  // loaded before a key pair is made on it.
  if (!k->drbg.ok || mbedtls_ecp_group_load(&k->grp, MBEDTLS_ECP_DP_SECP256K1) != 0 ||
      mbedtls_ecp_gen_keypair(&k->grp, &k->d, &k->Q, mbedtls_ctr_drbg_random, &k->drbg.drbg) != 0) {
    delete k;
    return ROVEND_ERR_UNKNOWN;
  }
  *key = k;
  return ROVEND_ERR_SUCCESS;
}

void rovend_crypto_ec_free(rovend_crypto_ec_key *key) { delete key; }

// The key must come from rovend_crypto_ec_generate, since the curve loaded there is what the new
// values are checked against.
RovendErrorCode rovend_crypto_ec_set(rovend_crypto_ec_key *key, const uint8_t *priv, size_t priv_size,
                                     const uint8_t *pub, size_t pub_size) {
  if (!priv || priv_size == 0 || !pub || pub_size == 0) return ROVEND_ERR_UNKNOWN;
  mbedtls_mpi d;
  mbedtls_ecp_point Q;
  mbedtls_mpi_init(&d);
  mbedtls_ecp_point_init(&Q);
  RovendErrorCode err = ROVEND_ERR_UNKNOWN;
  // Parsing and checking work on temporaries, and copying starts only after all checks have
  // passed, so rejected input leaves the existing pair untouched.
  if (mbedtls_mpi_read_binary(&d, priv, priv_size) == 0 && mbedtls_ecp_check_privkey(&key->grp, &d) == 0 &&
      mbedtls_ecp_point_read_binary(&key->grp, &Q, pub, pub_size) == 0 &&
      mbedtls_ecp_check_pubkey(&key->grp, &Q) == 0 && mbedtls_mpi_copy(&key->d, &d) == 0 &&
      mbedtls_ecp_copy(&key->Q, &Q) == 0)
    err = ROVEND_ERR_SUCCESS;
  mbedtls_ecp_point_free(&Q);
  mbedtls_mpi_free(&d);
  return err;
}

// On entry *size is the capacity of out, on success the length written. An uncompressed point on
// this curve takes 1 + 32 + 32 = 65 bytes; a smaller buffer fails and leaves *size as it was.
RovendErrorCode rovend_crypto_ec_public(rovend_crypto_ec_key *key, uint8_t *out, size_t *size) {
  size_t olen = 0;
  if (mbedtls_ecp_point_write_binary(&key->grp, &key->Q, MBEDTLS_ECP_PF_UNCOMPRESSED, &olen, out, *size) != 0)
    return ROVEND_ERR_UNKNOWN;
  *size = olen;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_crypto_ec_derive(rovend_crypto_ec_key *key, const uint8_t *remote, size_t remote_size,
                                        uint8_t out[32]) {
  if (!remote || remote_size == 0) return ROVEND_ERR_UNKNOWN;
  mbedtls_ecp_point peer;
  mbedtls_mpi z;
  mbedtls_ecp_point_init(&peer);
  mbedtls_mpi_init(&z);
  RovendErrorCode err = ROVEND_ERR_UNKNOWN;
  // The peer's point is checked against the curve before the private scalar is applied to it. The
  // random source only blinds the calculation and does not alter the result. Writing to a fixed 32
  // bytes pads on the left, so a 31-byte value gets one leading zero and both sides obtain equal
  // bytes.
  if (mbedtls_ecp_point_read_binary(&key->grp, &peer, remote, remote_size) == 0 &&
      mbedtls_ecp_check_pubkey(&key->grp, &peer) == 0 &&
      mbedtls_ecdh_compute_shared(&key->grp, &z, &peer, &key->d, mbedtls_ctr_drbg_random, &key->drbg.drbg) == 0 &&
      mbedtls_mpi_size(&z) <= 32 && mbedtls_mpi_write_binary(&z, out, 32) == 0)
    err = ROVEND_ERR_SUCCESS;
  // Freeing also wipes the number, which holds the shared secret.
  mbedtls_mpi_free(&z);
  mbedtls_ecp_point_free(&peer);
  return err;
}

#endif
