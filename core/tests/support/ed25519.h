// Ed25519 key pairs made at run time for the tests of signed downloads: the public key and signatures in Base64.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Failures are silent here: without a key, or when OpenSSL refuses a call, the text and byte
// results are empty, so callers see an empty value and no failed expectation.
class KeyPair {
 public:
  KeyPair() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY* k = nullptr;
    // k stays null unless generation succeeds, and key_ then holds null, which the other methods
    // check.
    if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1) EVP_PKEY_keygen(ctx.get(), &k);
    key_.reset(k);
  }
  // The 32 key bytes in Base64 (44 characters).
  std::string public_key() const {
    std::vector<unsigned char> raw(32);
    // n goes in as the room available and comes back as the bytes written, hence the resize after
    // the call.
    std::size_t n = raw.size();
    if (!key_ || EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &n) != 1) return {};
    raw.resize(n);
    return base64(raw);
  }
  // The 64 signature bytes over `bytes`.
  std::vector<std::uint8_t> sign_raw(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<std::uint8_t> sig(64);
    std::size_t n = sig.size();
    // The digest argument is null because Ed25519 does its own hashing; OpenSSL offers it just
    // through the one-shot EVP_DigestSign.
    if (!ctx || !key_ || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &n, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) !=
            1) {
      return {};
    }
    sig.resize(n);
    return sig;
  }
  std::string sign(std::string_view bytes) const { return base64(sign_raw(bytes)); }
  // Borrowed: the key pair keeps ownership, so the pointer must not be freed or outlive it.
  EVP_PKEY* get() const { return key_.get(); }

  static std::string base64(const std::vector<unsigned char>& b) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes: 32 bytes give 4 * 11 + 1 = 45. The resize below then drops the NUL
    // and leaves 44.
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), b.data(), static_cast<int>(b.size()));
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return out;
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
};

}  // namespace test_support
