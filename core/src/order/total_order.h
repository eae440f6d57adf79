#pragma once
// The two base comparisons that every ordering of the program builds on, kept in this one place:
//  - IEEE 754 totalOrder for 64-bit and 32-bit floats: NaNs with the sign bit set first, then -inf, the negative
//    numbers, -0, +0, the positive numbers, +inf, and NaNs with the sign bit clear last; two NaNs of one sign rank by
//    their payload. It is defined for every value, so a comparator built on it is always a strict weak order.
//  - byte order of texts: byte by byte over the UTF-8 encoding, each byte unsigned; a text that is the start of the
//    other comes first. No case folding, no locale.
// The named orderings live beside the modules that use them (ocr, game_icons, phone, ...) and call these helpers.

#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace order {

// The signed integer whose order is the totalOrder of the double: the bit pattern read as a signed integer, with the
// low 63 bits inverted when the sign bit is set.
constexpr std::int64_t total_order_key(double v) noexcept {
  auto s = std::bit_cast<std::int64_t>(v);
  return s < 0 ? (s ^ INT64_MAX) : s;
}

constexpr std::int32_t total_order_key(float v) noexcept {
  auto s = std::bit_cast<std::int32_t>(v);
  return s < 0 ? (s ^ INT32_MAX) : s;
}

// a comes before b under IEEE 754 totalOrder.
constexpr bool total_less(double a, double b) noexcept { return total_order_key(a) < total_order_key(b); }
constexpr bool total_less(float a, float b) noexcept { return total_order_key(a) < total_order_key(b); }

// Three-way totalOrder (equal only for identical bit patterns).
constexpr std::strong_ordering total_compare(double a, double b) noexcept {
  return total_order_key(a) <=> total_order_key(b);
}
constexpr std::strong_ordering total_compare(float a, float b) noexcept {
  return total_order_key(a) <=> total_order_key(b);
}

// Byte order of two texts (unsigned bytes, shorter prefix first).
inline std::strong_ordering bytes_compare(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  if (n != 0) {
    const int c = std::memcmp(a.data(), b.data(), n);  // memcmp compares as unsigned char
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return a.size() <=> b.size();
}

inline bool bytes_less(std::string_view a, std::string_view b) noexcept { return bytes_compare(a, b) < 0; }

}  // namespace order
