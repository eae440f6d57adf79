// Writes H.264/HEVC NAL units bit by bit for the bitstream tests, and splits Annex B streams.
#pragma once

#include "support/annexb.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace p2 {

struct BitWriter {
  std::vector<uint8_t> bytes;
  size_t bits = 0;

  void bit(unsigned b) {
    if (bits % 8 == 0) bytes.push_back(0);
    if (b) bytes.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
    bits++;
  }
  void u(uint64_t v, unsigned n) {
    for (unsigned i = n; i-- > 0;) bit((v >> i) & 1);
  }
  void ue(uint64_t v) {
    uint64_t x = v + 1;
    unsigned len = 0;
    for (uint64_t t = x; t; t >>= 1) len++;
    u(0, len - 1);
    u(x, len);
  }
  // rbsp_trailing_bits
  std::vector<uint8_t> finish() {
    bit(1);
    while (bits % 8) bit(0);
    return bytes;
  }
};

// Inserts emulation prevention bytes.
inline std::vector<uint8_t> escape(const std::vector<uint8_t> &rbsp) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// Removes emulation prevention bytes.
inline std::vector<uint8_t> unescape(const std::vector<uint8_t> &ebsp) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (uint8_t b : ebsp) {
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// 00 00 00 01, the NAL unit header, the escaped payload.
inline std::vector<uint8_t> nal(std::vector<uint8_t> header, const std::vector<uint8_t> &rbsp) {
  std::vector<uint8_t> out = {0, 0, 0, 1};
  out.insert(out.end(), header.begin(), header.end());
  auto e = escape(rbsp);
  out.insert(out.end(), e.begin(), e.end());
  return out;
}

inline std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

using test_support::split_annexb;

inline std::vector<uint8_t> with_start_code(const std::vector<uint8_t> &unit) {
  std::vector<uint8_t> out = {0, 0, 0, 1};
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

}  // namespace p2
