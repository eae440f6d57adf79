/*
 * Computes SHA-256 digests with OpenSSL's EVP interface and returns them as lower-case hex. Both
 * entry points feed one context and then finish it; an empty string reports failure, whereas empty
 * input still gives 64 characters.
 */
#include "http/sha256.h"

#include <openssl/evp.h>

#include <fstream>
#include <vector>

namespace http {

namespace {

std::string hex(const unsigned char* d, unsigned n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (unsigned i = 0; i < n; ++i) {
    s.push_back(kDigits[d[i] >> 4]);
    s.push_back(kDigits[d[i] & 15]);
  }
  return s;
}

struct Sha256 {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Sha256() {
    // A failed setup leaves ctx null, which makes update and finish report failure.
    if (ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
      EVP_MD_CTX_free(ctx);
      ctx = nullptr;
    }
  }
  ~Sha256() { EVP_MD_CTX_free(ctx); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  bool update(const void* p, std::size_t n) { return ctx != nullptr && EVP_DigestUpdate(ctx, p, n) == 1; }
  std::string finish() {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (ctx == nullptr || EVP_DigestFinal_ex(ctx, d, &n) != 1) return {};
    return hex(d, n);
  }
};

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  Sha256 h;
  if (!h.update(bytes.data(), bytes.size())) return {};
  return h.finish();
}

std::string sha256_file_hex(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  Sha256 h;
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last, short read sets the fail bit but its bytes still count: 1.5 MiB arrives as
    // 1048576, then 524288.
    const std::streamsize got = in.gcount();
    if (got > 0 && !h.update(buf.data(), static_cast<std::size_t>(got))) return {};
  }
  // End of file sets the fail bit too, so only the bad bit tells a read error.
  if (in.bad()) return {};
  return h.finish();
}

}  // namespace http
