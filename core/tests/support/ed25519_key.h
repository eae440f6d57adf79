// An Ed25519 key pair made for a test with OpenSSL, its public key and signatures as Base64 text. Link OpenSSL::Crypto
// and qv_base besides qv_test_support.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/base64.h"

namespace test_support {

// Each OpenSSL step is checked with EXPECT, so a failure is reported in the running test but does
// not stop it. Objects therefore belong inside a test's run.
class Ed25519Key {
 public:
  Ed25519Key() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY* k = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_keygen(ctx.get(), &k), 1);
    // Takes ownership of the generated key; the deleter given to key_ frees it with the object.
    key_.reset(k);
  }
  std::string public_key() const {
    unsigned char raw[32];
    // Capacity on the way in, length on the way out; the span below uses the returned length.
    std::size_t n = sizeof raw;
    EXPECT_EQ(EVP_PKEY_get_raw_public_key(key_.get(), raw, &n), 1);
    return base::base64_encode(std::span<const std::uint8_t>(raw, n));
  }
  std::string sign(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named, as Ed25519 hashes the message itself and signs it in one call.
    EXPECT_EQ(EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()), 1);
    unsigned char sig[64];
    std::size_t n = sizeof sig;
    EXPECT_EQ(EVP_DigestSign(ctx.get(), sig, &n, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
              1);
    // A signature of 64 bytes becomes 88 Base64 characters, padding included.
    return base::base64_encode(std::span<const std::uint8_t>(sig, n));
  }
  // Still owned by this object; valid as long as it lives.
  EVP_PKEY* get() const { return key_.get(); }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

}  // namespace test_support
