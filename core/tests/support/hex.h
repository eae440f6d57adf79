// Bytes as hex text and back, for fixtures and expectations written in hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

// The bytes of a hex text (either case); spaces are ignored, a last odd digit is dropped.
inline std::vector<uint8_t> hex(const std::string &s) {
  std::vector<uint8_t> out;
  auto val = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string t;
  for (char c : s)
    if (c != ' ') t += c;
  for (size_t i = 0; i + 1 < t.size(); i += 2) out.push_back(static_cast<uint8_t>(val(t[i]) << 4 | val(t[i + 1])));
  return out;
}

// Lower-case hex text of bytes.
inline std::string to_hex(const uint8_t *p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string to_hex(const std::vector<uint8_t> &v) { return to_hex(v.data(), v.size()); }

}  // namespace test_support
