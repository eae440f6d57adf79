/*
 * Splits UTF-8 text into characters and classifies code points by fixed ranges.
 */
#include "config/text.h"

#include "text/utf8.h"

namespace config::text {

namespace {

// Lies above all the ranges tested below, so an invalid byte counts as neither space nor control.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at s[i]; returns its length (1 for an invalid byte, with cp = kInvalid).
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
  const ::text::Utf8Char d = ::text::decode_utf8(s, i);
  cp = d.valid ? d.c : kInvalid;
  return d.valid ? d.len : 1;
}

}  // namespace

// The pieces are views into s, which must outlive the result. An invalid byte advances by one, so
// the loop ends and the joined pieces give back s in full.
std::vector<Char> decode(std::string_view s) {
  std::vector<Char> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    const std::size_t n = decode_one(s, i, cp);
    out.push_back(Char{cp, s.substr(i, n)});
    i += n;
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

}  // namespace config::text
