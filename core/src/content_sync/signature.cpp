/*
 * Checks an Ed25519 signature given as Base64 text. verify_signature decodes and measures the key
 * and the signature, has is_edwards_point prove that the key encodes a curve point, and leaves the
 * signature equation to OpenSSL. The point test runs before the verification so that a bad key
 * gets an error of its own instead of looking like a mismatch. No state is kept between calls, and
 * smart pointers free the OpenSSL objects on the early returns too.
 */
#include "content_sync/signature.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "base/base64.h"
#include "text/text.h"

namespace content_sync {
namespace {

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
BnPtr bn() { return BnPtr(BN_new(), BN_free); }

// Whether 32 bytes are the encoding of a point of edwards25519: the decompression of RFC 8032 (5.1.3), which
// OpenSSL's verification does without telling a bad key from a bad signature.
bool is_edwards_point(const std::vector<std::uint8_t>& key) {
  // The key must hold exactly 32 bytes, as the copy has no bound of its own; verify_signature
  // tests the size first.
  std::array<unsigned char, 32> y_bytes{};
  std::copy(key.begin(), key.end(), y_bytes.begin());
  // The encoding is y in little-endian order with the lowest bit of x stored in the top bit of the
  // last byte, so that bit is taken out before y is read as a number.
  const bool x_odd = (y_bytes[31] & 0x80) != 0;
  y_bytes[31] &= 0x7F;
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
  BnPtr p = bn(), y = bn(), d = bn(), u = bn(), v = bn(), t = bn(), x = bn(), e = bn(), one = bn(), vx2 = bn();
  if (!ctx || !p || !y || !d || !u || !v || !t || !x || !e || !one || !vx2) return false;
  BN_CTX* c = ctx.get();
  // p = 2^255 - 19
  BN_set_bit(p.get(), 255);
  BN_sub_word(p.get(), 19);
  BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), y.get());
  // A y of p or more would be a second spelling of y - p, so it is refused as not canonical.
  if (BN_cmp(y.get(), p.get()) >= 0) return false;
  BN_one(one.get());
  // d = -121665 / 121666
  BN_set_word(t.get(), 121666);
  if (BN_mod_inverse(d.get(), t.get(), p.get(), c) == nullptr) return false;
  BN_set_word(t.get(), 121665);
  BN_mod_mul(d.get(), d.get(), t.get(), p.get(), c);
  BN_mod_sub(d.get(), p.get(), d.get(), p.get(), c);
  // u = y^2 - 1, v = d y^2 + 1
  BN_mod_sqr(t.get(), y.get(), p.get(), c);
  BN_mod_sub(u.get(), t.get(), one.get(), p.get(), c);
  BN_mod_mul(v.get(), d.get(), t.get(), p.get(), c);
  BN_mod_add(v.get(), v.get(), one.get(), p.get(), c);
  // x = u v^3 (u v^7)^((p-5)/8)
  BnPtr v3 = bn(), uv7 = bn();
  if (!v3 || !uv7) return false;
  // Multiplies up to the powers: t becomes v^2, v3 is v^2 v, t then goes through v^6 to v^7, and
  // uv7 is u v^7.
  BN_mod_sqr(t.get(), v.get(), p.get(), c);
  BN_mod_mul(v3.get(), t.get(), v.get(), p.get(), c);
  BN_mod_sqr(t.get(), v3.get(), p.get(), c);
  BN_mod_mul(t.get(), t.get(), v.get(), p.get(), c);
  BN_mod_mul(uv7.get(), u.get(), t.get(), p.get(), c);
  BN_copy(e.get(), p.get());
  BN_sub_word(e.get(), 5);
  BN_rshift(e.get(), e.get(), 3);
  BN_mod_exp(x.get(), uv7.get(), e.get(), p.get(), c);
  BN_mod_mul(x.get(), x.get(), v3.get(), p.get(), c);
  BN_mod_mul(x.get(), x.get(), u.get(), p.get(), c);
  // v x^2 must be u (x is a root) or -u (x times sqrt(-1) is)
  BN_mod_sqr(t.get(), x.get(), p.get(), c);
  BN_mod_mul(vx2.get(), v.get(), t.get(), p.get(), c);
  BN_mod_sub(t.get(), p.get(), u.get(), p.get(), c);  // -u
  bool zero_x = false;
  if (BN_cmp(vx2.get(), u.get()) == 0) {
    zero_x = BN_is_zero(x.get());
  } else if (BN_cmp(vx2.get(), t.get()) == 0) {
    BnPtr i = bn();
    if (!i) return false;
    // sqrt(-1) is 2^((p-1)/4): its square 2^((p-1)/2) is -1, because 2 is no square modulo p.
    BN_copy(e.get(), p.get());
    BN_sub_word(e.get(), 1);
    BN_rshift(e.get(), e.get(), 2);
    BN_set_word(t.get(), 2);
    BN_mod_exp(i.get(), t.get(), e.get(), p.get(), c);
    BN_mod_mul(x.get(), x.get(), i.get(), p.get(), c);
    zero_x = BN_is_zero(x.get());
  } else {
    // Neither case holds, so u/v has no square root and no curve point has this y.
    return false;
  }
  // Zero is its own negative, so x = 0 has no odd twin: y = 1 gives u = 0 and x = 0, which passes
  // with the sign bit clear and fails with it set.
  return !(zero_x && x_odd);
}

}  // namespace

base::Status verify_signature(std::span<const unsigned char> bytes, std::string_view signature,
                              std::string_view public_key) {
  auto key = base::base64_decode_checked(text::trim(public_key));
  if (!key) return key.error();
  if (key->size() != 32) return base::Error("bad public key");
  auto sig = base::base64_decode_checked(text::trim(signature));
  if (!sig) return sig.error();
  if (sig->size() != 64) return base::Error("bad signature");
  if (!is_edwards_point(*key)) return base::Error("signature error", "Cannot decompress Edwards point");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), EVP_PKEY_free);
  if (!pkey) return base::Error("signature error", "Cannot decompress Edwards point");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // The digest stays null because Ed25519 does its own hashing; for the same reason the message
  // goes in whole through the one-shot EVP_DigestVerify.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return base::Error("signature error", "the check could not start");
  }
  // OpenSSL refuses an S at or above the group order and compares the encoding of [S]B - [k]A with R.
  if (EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), bytes.data(), bytes.size()) != 1) {
    return base::Error("the signature does not match");
  }
  return {};
}

}  // namespace content_sync
