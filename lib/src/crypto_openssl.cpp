// OpenSSL 3 back-end of rovend/crypto.h (the client program's build).
#if defined(ROVEND_CRYPTO_OPENSSL)

#include "rovend/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>

#include <climits>
#include <new>
#include <cstring>

const char *rovend_crypto_backend_name(void) { return "openssl"; }

RovendErrorCode rovend_crypto_random(uint8_t *buf, size_t size) {
  while (size > 0) {
    // RAND_bytes takes its length as int, so a request of 3000000000 bytes is filled as 2147483647
    // and then 852516353.
    int n = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    if (RAND_bytes(buf, n) != 1) return ROVEND_ERR_UNKNOWN;
    buf += n;
    size -= static_cast<size_t>(n);
  }
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_crypto_sha256(const uint8_t *data, size_t size, uint8_t out[32]) {
  unsigned int len = 0;
  // The length is checked as well because callers rely on all 32 bytes of out being written.
  if (EVP_Digest(data, size, out, &len, EVP_sha256(), nullptr) != 1 || len != 32) return ROVEND_ERR_UNKNOWN;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_crypto_hmac_sha256(const uint8_t *key, size_t key_size, const uint8_t *data, size_t size,
                                          uint8_t out[32]) {
  unsigned int len = 0;
  // HMAC takes the key length as int; a larger size would not survive the cast below.
  if (key_size > INT_MAX) return ROVEND_ERR_UNKNOWN;
  // Stands in for a null pointer when the key or the data is empty. It is passed with length 0 and
  // so never read, which means that null data must come with size 0.
  static const uint8_t empty = 0;
  if (!HMAC(EVP_sha256(), key_size ? key : &empty, static_cast<int>(key_size), data ? data : &empty, size, out,
            &len) ||
      len != 32)
    return ROVEND_ERR_UNKNOWN;
  return ROVEND_ERR_SUCCESS;
}

// Shared by the CFB and ECB functions, both of which produce exactly as many bytes as they take
// in. The checks inside enforce this equality, and out counts only on success.
static RovendErrorCode cipher_run(const EVP_CIPHER *cipher, bool encrypt, const uint8_t *key, const uint8_t *iv,
                                  const uint8_t *in, uint8_t *out, size_t size) {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return ROVEND_ERR_UNKNOWN;
  RovendErrorCode err = ROVEND_ERR_UNKNOWN;
  size_t done = 0;
  // With padding left on, encrypting 16 bytes in ECB would yield a further 16 in the final step,
  // beyond the size the caller expects.
  if (EVP_CipherInit_ex(ctx, cipher, nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1) {
    bool ok = true;
    while (ok && done < size) {
      int chunk = (size - done) > (INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(size - done);
      int outl = 0;
      // One counter serves as offset into both in and out, so each step must write as much as it
      // reads.
      ok = EVP_CipherUpdate(ctx, out + done, &outl, in + done, chunk) == 1 && outl == chunk;
      done += static_cast<size_t>(chunk);
    }
    // The final step gets its own buffer, so it cannot write past the end of out. Any byte it
    // delivers means a partial block was left over, and that counts as failure.
    int finl = 0;
    uint8_t fin[32];
    if (ok && EVP_CipherFinal_ex(ctx, fin, &finl) == 1 && finl == 0 && done == size) err = ROVEND_ERR_SUCCESS;
  }
  EVP_CIPHER_CTX_free(ctx);
  return err;
}

RovendErrorCode rovend_crypto_aes128_cfb128(bool encrypt, const uint8_t key[16], const uint8_t iv[16],
                                            const uint8_t *in, uint8_t *out, size_t size) {
  return cipher_run(EVP_aes_128_cfb128(), encrypt, key, iv, in, out, size);
}

RovendErrorCode rovend_crypto_aes128_ecb_encrypt(const uint8_t key[16], const uint8_t *in, uint8_t *out, size_t size) {
  // Padding is off in cipher_run, so a partial block could not be completed there.
  if (size % 16) return ROVEND_ERR_UNKNOWN;
  return cipher_run(EVP_aes_128_ecb(), true, key, nullptr, in, out, size);
}

// Does the work for both directions. The tag is an output when encrypting and an input when
// decrypting; size may be 0, in which case the tag vouches for aad alone.
static RovendErrorCode gcm_run(bool encrypt, const uint8_t key[16], const uint8_t *iv, size_t iv_size,
                               const uint8_t *aad, size_t aad_size, const uint8_t *in, uint8_t *out, size_t size,
                               uint8_t *tag, size_t tag_size) {
  // The upper bounds make the int casts below exact. The tag limits match those of the Mbed TLS
  // back-end.
  if (tag_size < 4 || tag_size > 16 || iv_size == 0 || iv_size > INT_MAX || aad_size > INT_MAX || size > INT_MAX)
    return ROVEND_ERR_UNKNOWN;
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return ROVEND_ERR_UNKNOWN;
  RovendErrorCode err = ROVEND_ERR_UNKNOWN;
  // These are declared ahead of the first goto because C++ does not allow a jump past an
  // initialised variable into its scope.
  int outl = 0;
  uint8_t fin[16];
  // Only the cipher and direction are chosen here. The IV length has to be set before the IV is
  // handed over, otherwise the default of 12 bytes would be read whatever iv_size says.
  if (EVP_CipherInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1) goto done;
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv_size), nullptr) != 1) goto done;
  // The value -1 keeps the direction chosen in the first call.
  if (EVP_CipherInit_ex(ctx, nullptr, nullptr, key, iv, -1) != 1) goto done;
  // A null output pointer marks the input as additional data, which must be fed in before any
  // payload.
  if (aad_size && EVP_CipherUpdate(ctx, nullptr, &outl, aad, static_cast<int>(aad_size)) != 1) goto done;
  if (size && (EVP_CipherUpdate(ctx, out, &outl, in, static_cast<int>(size)) != 1 ||
               outl != static_cast<int>(size)))
    goto done;
  if (encrypt) {
    // The tag exists only once the final step has run, so it is fetched afterwards.
    if (EVP_CipherFinal_ex(ctx, fin, &outl) != 1) goto done;
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(tag_size), tag) != 1) goto done;
    err = ROVEND_ERR_SUCCESS;
  } else {
    // Decryption goes the other way round: the expected tag must be in place first, because the
    // final step does the comparison.
    if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag) != 1) goto done;
    // The decrypted bytes were written to out before this comparison, so callers may use them only
    // when the result is success.
    err = EVP_CipherFinal_ex(ctx, fin, &outl) == 1 ? ROVEND_ERR_SUCCESS : ROVEND_ERR_INVALID_MAC;
  }
done:
  EVP_CIPHER_CTX_free(ctx);
  return err;
}

RovendErrorCode rovend_crypto_aes128_gcm_encrypt(const uint8_t key[16], const uint8_t *iv, size_t iv_size,
                                                 const uint8_t *aad, size_t aad_size, const uint8_t *in, uint8_t *out,
                                                 size_t size, uint8_t *tag, size_t tag_size) {
  return gcm_run(true, key, iv, iv_size, aad, aad_size, in, out, size, tag, tag_size);
}

RovendErrorCode rovend_crypto_aes128_gcm_decrypt(const uint8_t key[16], const uint8_t *iv, size_t iv_size,
                                                 const uint8_t *aad, size_t aad_size, const uint8_t *in, uint8_t *out,
                                                 size_t size, const uint8_t *tag, size_t tag_size) {
  // The control call takes a non-const pointer, so the caller's const tag is copied first.
  uint8_t t[16];
  // Has to be tested before the copy, as t holds 16 bytes. The lower limit is left to gcm_run.
  if (tag_size > 16) return ROVEND_ERR_UNKNOWN;
  memcpy(t, tag, tag_size);
  return gcm_run(false, key, iv, iv_size, aad, aad_size, in, out, size, t, tag_size);
}

// CRYPTO_memcmp takes a time that depends on the size and not on the contents; a plain memcmp may
// stop at the first difference.
bool rovend_crypto_equal_ct(const uint8_t *a, const uint8_t *b, size_t size) { return CRYPTO_memcmp(a, b, size) == 0; }

// Owns the EVP_PKEY: replacing the pointer or deleting the structure requires freeing the old one
// first.
struct rovend_crypto_ec_key {
  EVP_PKEY *pkey;
};

RovendErrorCode rovend_crypto_ec_generate(rovend_crypto_ec_key **key) {
  EVP_PKEY *pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "secp256k1");
  if (!pkey) return ROVEND_ERR_UNKNOWN;
  *key = new (std::nothrow) rovend_crypto_ec_key{pkey};
  // The wrapper was not created, so nothing else owns pkey and it has to be freed here. In this
  // case *key is left null.
  if (!*key) {
    EVP_PKEY_free(pkey);
    return ROVEND_ERR_UNKNOWN;
  }
  return ROVEND_ERR_SUCCESS;
}

// The null test is needed because the pointer inside is read before the delete.
void rovend_crypto_ec_free(rovend_crypto_ec_key *key) {
  if (!key) return;
  EVP_PKEY_free(key->pkey);
  delete key;
}

// An EVP_PKEY of the curve from a public point and optionally a private scalar; null when invalid.
static EVP_PKEY *ec_pkey_from(const uint8_t *priv, size_t priv_size, const uint8_t *pub, size_t pub_size) {
  // Everything freed at the end starts as null, so a jump to done from any step releases just what
  // was reached.
  EVP_PKEY *pkey = nullptr;
  OSSL_PARAM_BLD *bld = OSSL_PARAM_BLD_new();
  BIGNUM *bn = nullptr;
  OSSL_PARAM *params = nullptr;
  EVP_PKEY_CTX *ctx = nullptr;
  if (!bld) return nullptr;
  if (OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "secp256k1", 0) != 1) goto done;
  if (OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub, pub_size) != 1) goto done;
  // Without a scalar the result is a public key only, as rovend_crypto_ec_derive needs for the
  // peer.
  if (priv) {
    // The builder keeps a reference to this number until the parameters are made, so it is freed
    // only at the end.
    bn = BN_bin2bn(priv, static_cast<int>(priv_size), nullptr);
    if (!bn || OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, bn) != 1) goto done;
  }
  // From here on params holds its own copies of the pushed values.
  params = OSSL_PARAM_BLD_to_param(bld);
  if (!params) goto done;
  ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  if (!ctx || EVP_PKEY_fromdata_init(ctx) != 1 ||
      EVP_PKEY_fromdata(ctx, &pkey, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) != 1) {
    pkey = nullptr;
    goto done;
  }
  {
    // Reject points that are not on the curve.
    EVP_PKEY_CTX *check = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
    // If the check context cannot be created, the key is refused too, so no unchecked point is
    // returned.
    bool ok = check && EVP_PKEY_public_check(check) == 1;
    EVP_PKEY_CTX_free(check);
    if (!ok) {
      EVP_PKEY_free(pkey);
      pkey = nullptr;
    }
  }
// Reached on success as well: only pkey outlives the function and belongs to the caller.
done:
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  // The clearing variant wipes the private scalar before its memory is released.
  BN_clear_free(bn);
  OSSL_PARAM_BLD_free(bld);
  return pkey;
}

RovendErrorCode rovend_crypto_ec_set(rovend_crypto_ec_key *key, const uint8_t *priv, size_t priv_size,
                                     const uint8_t *pub, size_t pub_size) {
  // The limit on priv_size also keeps the cast to int in ec_pkey_from exact.
  if (!priv || priv_size == 0 || priv_size > 66 || !pub || pub_size == 0) return ROVEND_ERR_UNKNOWN;
  EVP_PKEY *pkey = ec_pkey_from(priv, priv_size, pub, pub_size);
  if (!pkey) return ROVEND_ERR_UNKNOWN;
  // The old key is released only after the new one has been built, so a failed import leaves the
  // previous pair in use.
  EVP_PKEY_free(key->pkey);
  key->pkey = pkey;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_crypto_ec_public(rovend_crypto_ec_key *key, uint8_t *out, size_t *size) {
  size_t len = 0;
  // Called without a buffer, the query only reports the length. This allows a refusal before
  // anything is written: a 65-byte point does not fit a *size of 64.
  if (EVP_PKEY_get_octet_string_param(key->pkey, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &len) != 1 || len > *size)
    return ROVEND_ERR_UNKNOWN;
  if (EVP_PKEY_get_octet_string_param(key->pkey, OSSL_PKEY_PARAM_PUB_KEY, out, *size, &len) != 1)
    return ROVEND_ERR_UNKNOWN;
  *size = len;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_crypto_ec_derive(rovend_crypto_ec_key *key, const uint8_t *remote, size_t remote_size,
                                        uint8_t out[32]) {
  if (!remote || remote_size == 0) return ROVEND_ERR_UNKNOWN;
  // Building the peer key includes the curve check, so a malformed or foreign point fails here,
  // before the private key is involved.
  EVP_PKEY *peer = ec_pkey_from(nullptr, 0, remote, remote_size);
  if (!peer) return ROVEND_ERR_UNKNOWN;
  RovendErrorCode err = ROVEND_ERR_UNKNOWN;
  EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key->pkey, nullptr);
  size_t len = 0;
  uint8_t secret[66];
  // The first derive call only asks for the length, which is compared with the buffer before the
  // second one fills it. The result must be exactly 32 bytes, since out has that fixed size.
  if (ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
      EVP_PKEY_derive(ctx, nullptr, &len) == 1 && len <= sizeof(secret) &&
      EVP_PKEY_derive(ctx, secret, &len) == 1 && len == 32) {
    // Copied only once every step has succeeded, so out is untouched on failure.
    memcpy(out, secret, 32);
    err = ROVEND_ERR_SUCCESS;
  }
  // Runs on the failure path too. A plain memset of a local that is not read again could be
  // optimised away.
  OPENSSL_cleanse(secret, sizeof(secret));
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer);
  return err;
}

#endif
