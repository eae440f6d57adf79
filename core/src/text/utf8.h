#pragma once
// The program's one UTF-8 walker: decoding one character with its length, checking a whole string, and finding its
// first malformed byte. Well-formed means the Unicode definition: no overlong forms, no surrogates (U+D800..U+DFFF),
// nothing above U+10FFFF, no missing or stray continuation bytes. Everything here is inline because the JSON reader
// and the settings loader walk whole files with it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace text {

// Length of the well-formed sequence that starts at `p` (p < end), 1 for an ASCII byte, or 0 when the bytes at `p`
// are not a well-formed sequence.
inline std::size_t utf8_length(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  const std::ptrdiff_t left = end - p;
  auto cont = [&](std::ptrdiff_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1)) return 0;
    const unsigned char c1 = p[1];
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // U+D800..U+DFFF
    return cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1)) return 0;
    const unsigned char c1 = p[1];
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // above U+10FFFF
    return cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// One decoded character: the code point and the bytes it takes. A malformed sequence reads as U+FFFD with `valid`
// false; its length is then that of the longest start of a well-formed sequence (1 to 3 bytes, the "maximal
// subpart"), so a walker that steps by it replaces each broken piece with exactly one U+FFFD.
struct Utf8Char {
  char32_t c = 0;
  std::size_t len = 0;
  bool valid = false;
};

// The character that starts at byte `pos` of `s` (pos < s.size()).
inline Utf8Char decode_utf8(std::string_view s, std::size_t pos) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos;
  const auto* end = reinterpret_cast<const unsigned char*>(s.data()) + s.size();
  const unsigned char c = p[0];
  if (c < 0x80) return {c, 1, true};
  const std::size_t n = utf8_length(p, end);
  switch (n) {
    case 2: return {static_cast<char32_t>(((c & 0x1F) << 6) | (p[1] & 0x3F)), 2, true};
    case 3: return {static_cast<char32_t>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)), 3, true};
    case 4:
      return {static_cast<char32_t>(((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F)),
              4, true};
    default: break;
  }
  // The maximal subpart: the lead byte and the continuation bytes that still fit a well-formed sequence.
  std::size_t want = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    want = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    want = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    want = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  }
  std::size_t len = 1;
  const auto left = static_cast<std::size_t>(end - p);
  while (len < want && len < left) {
    const unsigned char b = p[len];
    if (len == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
    ++len;
  }
  return {U'\uFFFD', len, false};
}

// Byte index of the first malformed sequence of `s`, or s.size() when the whole text is well formed.
inline std::size_t first_invalid_utf8(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time.
    if (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t len = utf8_length(p + i, p + n);
    if (len == 0) return i;
    i += len;
  }
  return n;
}

// Whether the whole text is well-formed UTF-8.
inline bool is_valid_utf8(std::string_view s) noexcept { return first_invalid_utf8(s) == s.size(); }

}  // namespace text
