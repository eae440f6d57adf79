#include "content_sync/signature.h"

#include <openssl/evp.h>

#include <memory>

#include "base/base64.h"

namespace content_sync {
namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

}  // namespace

base::Status verify_signature(std::span<const unsigned char> bytes, std::string_view signature,
                              std::string_view public_key) {
  auto key = base::base64_decode(trim(public_key));
  if (!key || key->size() != 32) return base::Error("the public key is not 32 bytes of Base64");
  auto sig = base::base64_decode(trim(signature));
  if (!sig || sig->size() != 64) return base::Error("the signature is not 64 bytes of Base64");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), EVP_PKEY_free);
  if (!pkey) return base::Error("the public key is not an Ed25519 key");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return base::Error("the signature check could not start");
  }
  if (EVP_DigestVerify(ctx.get(), sig->data(), sig->size(), bytes.data(), bytes.size()) != 1) {
    return base::Error("the signature does not match");
  }
  return {};
}

}  // namespace content_sync
