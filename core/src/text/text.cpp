/*
 * Walks UTF-8 by byte position: next_char and prev_char decode one character and move the caller's
 * index, and the counting, trimming, splitting and quoting functions loop over them. The character
 * classes and case mapping answer ASCII directly and leave the rest to ICU, with case mapping
 * making a round trip through UTF-16. No state is kept between calls. Trimming and splitting
 * return views into the input, so that text must outlive the results.
 */
#include "text/text.h"

#include "text/utf8.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace text {

namespace {

const std::uint8_t* bytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

bool all_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

enum class Case { Lower, Upper };

// Full case mapping through UTF-16, as ICU's string functions work on it.
std::string map_case(std::string_view s, Case which) {
  if (s.empty()) return {};
  // ASCII letters map one to one without regard to context, so changing bytes in a copy gives
  // ICU's root-locale result without the two conversions.
  if (all_ascii(s)) {
    std::string out(s);
    for (char& c : out) {
      if (which == Case::Lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (which == Case::Upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  // ICU counts in 32-bit integers. A text above about 537 million bytes comes back with its case
  // unchanged, as it also does when an ICU call below fails.
  if (s.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) return std::string(s);

  // UTF-8 to UTF-16: at most one UTF-16 unit per byte; malformed bytes become U+FFFD.
  std::u16string wide(s.size(), u'\0');
  std::int32_t wide_len = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), static_cast<std::int32_t>(wide.size()), &wide_len, s.data(),
                       static_cast<std::int32_t>(s.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return std::string(s);

  // Case mapping can grow the text (up to three units per unit); ask for the size when the first guess is short.
  std::u16string mapped(static_cast<std::size_t>(wide_len) + 16, u'\0');
  // Two attempts are enough, because on overflow ICU returns the length it needs. Twenty times
  // U+0390 in upper case needs 60 units: the first buffer has 20 + 16 = 36, the second 61.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU functions return at once when they are entered with a failure code, so the overflow of
    // the first attempt must be cleared.
    err = U_ZERO_ERROR;
    const std::int32_t n =
        which == Case::Lower
            ? u_strToLower(mapped.data(), static_cast<std::int32_t>(mapped.size()), wide.data(), wide_len, "", &err)
            : u_strToUpper(mapped.data(), static_cast<std::int32_t>(mapped.size()), wide.data(), wide_len, "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      mapped.assign(static_cast<std::size_t>(n) + 1, u'\0');
      continue;
    }
    if (U_FAILURE(err)) return std::string(s);
    mapped.resize(static_cast<std::size_t>(n));
    break;
  }

  // A UTF-16 unit needs at most three bytes of UTF-8. A surrogate pair needs four, but it already
  // counts as two units.
  std::string out(mapped.size() * 3, '\0');
  std::int32_t out_len = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &out_len, mapped.data(),
              static_cast<std::int32_t>(mapped.size()), &err);
  if (U_FAILURE(err)) return std::string(s);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

}  // namespace

// Even a malformed sequence moves pos by at least one byte, so loops that test only pos against
// the size come to an end.
char32_t next_char(std::string_view s, std::size_t& pos) {
  const unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  const Utf8Char d = decode_utf8(s, pos);
  pos += d.len;
  return d.c;
}

char32_t prev_char(std::string_view s, std::size_t& end) {
  const unsigned char b = static_cast<unsigned char>(s[end - 1]);
  if (b < 0x80) {
    --end;
    return b;
  }
  // No character is longer than four bytes, so a window of four holds the whole of the last one
  // and keeps ICU's 32-bit index small for a text of any size.
  const std::size_t window = std::min<std::size_t>(end, 4);
  const std::uint8_t* base = bytes(s) + (end - window);
  std::int32_t i = static_cast<std::int32_t>(window);
  UChar32 c = 0;
  U8_PREV(base, 0, i, c);
  // Here i is the character's start within the window. With end 10 and a three-byte character, i
  // goes from 4 to 1 and end becomes 10 - 4 + 1 = 7.
  end = end - window + static_cast<std::size_t>(i);
  return c < 0 ? kReplacement : static_cast<char32_t>(c);
}

std::u32string chars(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next_char(s, i));
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_char(s, i);
  return n;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  // The ICU macro below does not check its argument, so surrogates and values past the Unicode
  // range are replaced first.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  std::uint8_t buf[4];
  std::int32_t n = 0;
  U8_APPEND_UNSAFE(buf, n, static_cast<UChar32>(c));  // c is a scalar value here, and 4 bytes hold any
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return is_ascii_digit(c);
  const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_digit(char32_t c) {
  if (c < 0x80) return is_ascii_digit(c);
  // Narrower than is_numeric: the fraction U+00BD is numeric but no digit, while the Arabic-Indic
  // digit U+0663 is both.
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool is_alnum(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_whitespace(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  // The property is wider than the category of upper-case letters: the Roman numeral U+2160 counts
  // as upper case here and as numeric in is_numeric.
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool is_lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

std::string to_lower(std::string_view s) { return map_case(s, Case::Lower); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // ASCII folding keeps the byte count, so texts of different sizes cannot match; the test also
  // keeps b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  // The cut falls between characters, never inside one; n = 0 gives an empty view.
  for (std::size_t i = 0; i < n && pos < s.size(); ++i) next_char(s, pos);
  return s.substr(0, pos);
}
std::string to_upper(std::string_view s) { return map_case(s, Case::Upper); }

void append_lower(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return;
  }
  // The range test comes first so that ICU is asked only about code points. Characters that
  // lower-casing leaves alone skip the costlier string mapping.
  if (c > 0x10FFFF || !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) {
    append_utf8(out, c);
    return;
  }
  // The character is mapped without its neighbours, so a capital sigma becomes the ordinary small
  // sigma here, even where to_lower would give the final form at the end of a word.
  std::string one;
  append_utf8(one, c);
  out += map_case(one, Case::Lower);
}

std::size_t levenshtein(std::u32string_view a, std::u32string_view b, std::size_t limit) {
  // The distance is the same in both directions, so the swap only makes the single row as short as
  // possible.
  if (a.size() < b.size()) std::swap(a, b);
  // a is the longer text: the distance is at least the difference of the lengths and at most a's length
  limit = std::min(limit, a.size());
  // With lengths 9 and 4 and a limit of 3, the difference of 5 settles the answer as 4 before any
  // row is built.
  if (a.size() - b.size() > limit) return limit + 1;
  if (b.empty()) return a.size();
  // One row of the table over b; cells further than `limit` from the diagonal can never come back under it, so
  // each row is filled only within that band (cells outside read as limit + 1).
  const std::size_t cap = limit + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = std::min(j, cap);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    const std::size_t lo = i > limit ? i - limit : 1;
    // In row 5 with limit 2 the band covers columns 3 to 7, cut at b's length. Since limit was
    // lowered to a's length above, i + limit cannot wrap even with the huge default.
    const std::size_t hi = std::min(b.size(), i + limit);
    if (lo > hi) return cap;
    // The row is overwritten in place, so the upper-left neighbour has to be saved before its cell
    // changes; inside the loop, up hands it on to the next column.
    std::size_t diag = row[lo - 1];
    // At column 0 the cost is i deletions. When the band starts further right, the cell to its
    // left lies outside and counts as over the limit.
    row[lo - 1] = lo == 1 ? std::min(i, cap) : cap;
    std::size_t best = row[lo - 1];
    for (std::size_t j = lo; j <= hi; ++j) {
      const std::size_t up = row[j];
      const std::size_t v = std::min({up + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1), cap});
      diag = up;
      row[j] = v;
      best = std::min(best, v);
    }
    // The band of the next row reaches one column further and reads this cell as its upper
    // neighbour, so it must count as over the limit.
    if (hi < b.size()) row[hi + 1] = cap;
    // Costs never fall along a path through the table, so once the whole band is at cap no later
    // row can come back under it.
    if (best >= cap) return cap;
  }
  return row[b.size()];
}

std::string_view trim(std::string_view s) { return trim_chars(s, is_whitespace); }

std::string_view trim_ascii(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\n\v\f\r";
  const std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // first is itself a byte that is not blank, so the search from the end is sure to find one and
  // needs no check.
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::string_view trim_start(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    // The step is tried on a copy, and start follows only once the character has proved to be
    // white space. Moving start directly would drop the first character to keep.
    std::size_t next = start;
    if (!is_whitespace(next_char(s, next))) break;
    start = next;
  }
  return s.substr(start);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t prev = end;
    if (!is_whitespace(prev_char(s, prev))) break;
    end = prev;
  }
  return s.substr(0, end);
}

std::vector<std::string_view> split_whitespace(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  // npos means that no piece is open. A second blank in a row therefore finds nothing to close and
  // adds no empty piece.
  std::size_t start = std::string_view::npos;
  while (i < s.size()) {
    // next_char moves i past the character, so its first byte is noted before; that is where a
    // piece begins or ends.
    const std::size_t at = i;
    const bool ws = is_whitespace(next_char(s, i));
    if (ws) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  // A piece that runs to the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const char32_t c = next_char(s, i);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

std::string percent_encode(std::string_view s, std::string_view kept) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up are escaped even if kept contains them, so a character outside ASCII is
    // encoded whole: U+00E9 becomes %C3%A9.
    if (is_ascii_letter(b) || is_ascii_digit(b) || (b < 0x80 && kept.find(ch) != std::string_view::npos)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

namespace {

// Returns -1 for a character that is no hex digit, so the result must be tested before it is used
// in a sum.
int hex_value_of(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string form_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_value_of(s[i + 1]) >= 0 && hex_value_of(s[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, the letter A.
      bytes += static_cast<char>(hex_value_of(s[i + 1]) * 16 + hex_value_of(s[i + 2]));
      // Skips the two digits, and the loop itself steps past the "%". Decoded bytes are not looked
      // at again, so "%252B" gives "%2B" and not a plus sign.
      i += 2;
    } else {
      bytes += c;
    }
  }
  std::string out;
  out.reserve(bytes.size());
  // UTF-8 is read only after all the escapes are decoded, because one character may be spread over
  // several: "%C3%A9" is two bytes but one character. A lone "%FF" becomes U+FFFD.
  for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, next_char(bytes, pos));
  return out;
}

}  // namespace text
