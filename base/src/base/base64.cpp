/*
 * Turns bytes into padded Base64 text and back. Encoding takes three bytes at a time through a
 * pair table built at compile time, then handles the one or two bytes left over. Decoding first
 * scans the whole text for foreign symbols and misplaced padding, so the loop that rebuilds the
 * bytes meets only alphabet characters and closing padding. The optional-returning decoder runs
 * the checked one and drops its reason.
 */
#include "base/base64.h"

#include <cstring>

namespace base {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, so that a group of three bytes takes two look-ups.
struct CharPairs {
  char chars[4096][2];
};

constexpr CharPairs make_char_pairs() {
  CharPairs t{};
  for (std::size_t v = 0; v < 4096; ++v) {
    // The high six bits give the first character, the low six the second: 0x4D6 splits into 19 and
    // 22, "TW".
    t.chars[v][0] = kAlphabet[v >> 6];
    t.chars[v][1] = kAlphabet[v & 63];
  }
  return t;
}

constexpr CharPairs kCharPairs = make_char_pairs();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  const std::size_t whole = bytes.size() / 3;
  // Rounded up to whole groups, so 4 bytes reserve 8 characters and appending the tail does not
  // reallocate.
  out.reserve((bytes.size() + 2) / 3 * 4);
  out.resize(whole * 4);  // the groups of three written in place, the rest appended
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    // "Man" is 0x4D616E: 0x4D6 gives "TW" and 0x16E gives "Fu".
    std::memcpy(o, kCharPairs.chars[v >> 12], 2);
    std::memcpy(o + 2, kCharPairs.chars[v & 0xFFF], 2);
  }
  const std::size_t rest = bytes.size() - i;
  // The missing low bits stay zero, which the decoder insists on: "M" becomes "TQ==".
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> base64_decode_checked(std::string_view text) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  const auto symbol = [&](const char* what, std::size_t at) {
    return Error(std::string(what) + " " + std::to_string(static_cast<unsigned char>(text[at])) + ", offset " +
                 std::to_string(at) + ".");
  };
  // Characters outside the alphabet are named first, wherever they stand; then the padding, then the length.
  std::size_t pad_at = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=') {
      if (pad_at == text.size()) pad_at = i;
      continue;
    }
    // After the first "=" only more "=" may follow: "TQ=x" is refused for its padding, "TQ=!" for
    // the symbol 33 at offset 3.
    if (value(text[i]) < 0 || pad_at != text.size()) {
      if (value(text[i]) >= 0) return Error("Invalid padding");
      return symbol("Invalid symbol", i);
    }
  }
  if (text.size() % 4 != 0) return Error("Invalid input length");
  // The scan has shown that everything from pad_at on is "=", so the distance to the end is the
  // padding count; it is 0 when there is none.
  const std::size_t pad = text.size() - pad_at;
  if (pad > 2) return Error("Invalid padding");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t group_pad = last ? pad : 0;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Padding places count as zero bits; value() would give -1 for "=" and spoil the group.
      const int v = k < 4 - group_pad ? value(text[i + k]) : 0;
      group = (group << 6) | static_cast<std::uint32_t>(v);
    }
    // Padding leaves no stray bits: the unused low bits of the last character must be 0.
    if ((group_pad == 1 && (group & 0xFF) != 0) || (group_pad == 2 && (group & 0xFFFF) != 0)) {
      // The offset is that of the last character before the padding: "TR==" leaves 0x1000 in the
      // low 16 bits and names "R", offset 1.
      return symbol("Invalid last symbol", i + 3 - group_pad);
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (group_pad < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (group_pad < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  auto r = base64_decode_checked(text);
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace base
