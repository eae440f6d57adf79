/*
 * Hashes a body into a short text key. siphash13 reads its two pieces as one run of bytes, mixes
 * it into a SipState in 8-byte words and folds the state into one number, so the result does not
 * depend on where the pieces meet. change_key writes that number as text.
 */
#include "tv_server/state_key.h"

#include <array>
#include <bit>

namespace tv_server {

namespace {

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void block(std::uint64_t m) noexcept {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// Assembles the word byte by byte, so the host's byte order and the alignment of p do not matter;
// 8 bytes must be readable.
std::uint64_t load_le(const unsigned char* p) noexcept {
  std::uint64_t m = 0;
  for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
  return m;
}

}  // namespace

std::uint64_t siphash13(std::string_view first, std::string_view second, std::uint64_t k0, std::uint64_t k1) noexcept {
  SipState s{0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1, 0x6c7967656e657261ULL ^ k0,
             0x7465646279746573ULL ^ k1};
  const std::uint64_t total = first.size() + second.size();
  // Whole blocks of the first piece, then the rest of it with the second piece through a small buffer.
  const auto* p = reinterpret_cast<const unsigned char*>(first.data());
  std::size_t n = first.size();
  for (; n >= 8; n -= 8, p += 8) s.block(load_le(p));
  std::array<unsigned char, 8> buf{};
  std::size_t used = 0;
  auto feed = [&](const unsigned char* q, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
      buf[used++] = q[i];
      if (used == 8) {
        s.block(load_le(buf.data()));
        used = 0;
      }
    }
  };
  feed(p, n);
  const auto* q = reinterpret_cast<const unsigned char*>(second.data());
  std::size_t m = second.size();
  // Direct reads are right only when no bytes of the first piece wait in buf; otherwise a word
  // spans both pieces and must go through feed.
  if (used == 0) {
    for (; m >= 8; m -= 8, q += 8) s.block(load_le(q));
  }
  feed(q, m);
  // The last word holds the 0 to 7 leftover bytes below the low 8 bits of the length: "abc"
  // followed by 0xFF gives 0x04000000ff636261.
  std::uint64_t b = total << 56;
  for (std::size_t i = 0; i < used; ++i) b |= static_cast<std::uint64_t>(buf[i]) << (8 * i);
  s.block(b);
  s.v2 ^= 0xff;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string change_key(std::string_view body) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t h = siphash13(body, "\xff");
  std::string out(16, '0');
  // Filled from the right, so leading zeros stay and the length is fixed.
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<std::size_t>(i)] = kHex[h & 0xf];
  return out;
}

}  // namespace tv_server
