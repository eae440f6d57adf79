#include "memory/keys.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "memory/engines.h"
#include "speaker/marks.h"
#include "text/text.h"

namespace memory {

namespace {

constexpr std::string_view kOpenMark = "\xE2\x9F\xA6";   // U+27E6
constexpr std::string_view kCloseMark = "\xE2\x9F\xA7";  // U+27E7

bool is_ascii_digit_byte(char c) { return c >= '0' && c <= '9'; }

bool is_brace_placeholder(std::string_view w) {
  if (w.size() < 3 || w.front() != '{' || w.back() != '}') return false;
  return std::all_of(w.begin() + 1, w.end() - 1, is_ascii_digit_byte);
}

bool is_mark_placeholder(std::string_view w) {
  const std::string_view t = trim_punctuation(w);
  return t.size() >= 3 && t.starts_with(kOpenMark) && t.ends_with(kCloseMark);
}

bool all_ascii(std::string_view s) {
  std::size_t i = 0;
  for (; s.size() - i >= 8; i += 8) {  // eight bytes at a time
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if ((w & 0x8080808080808080ull) != 0) return false;
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  }
  return true;
}

// A word lower-cased, keeping only its alphanumeric characters and apostrophes, appended to `out`.
void append_word_chars(std::string_view w, std::string& out) {
  if (all_ascii(w)) {
    for (char c : w) {
      if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
      else if ((c >= 'a' && c <= 'z') || is_ascii_digit_byte(c) || c == '\'') out.push_back(c);
    }
    return;
  }
  const std::string lower = text::to_lower(w);
  for (std::size_t i = 0; i < lower.size();) {
    const std::size_t start = i;
    const char32_t c = text::next_char(lower, i);
    if (c == U'\'' || text::is_alnum(c)) out.append(lower, start, i - start);
  }
}

// Step 2 of the key: every "{digits}" and "⟦digits⟧" gets a space on each side.
std::string set_placeholders_apart(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t open = 0;
    bool brace = false;
    if (s[i] == '{') {
      open = 1;
      brace = true;
    } else if (s.substr(i, 3) == kOpenMark) {
      open = 3;
    }
    if (open == 0) {
      out.push_back(s[i++]);
      continue;
    }
    std::size_t j = i + open;
    while (j < s.size() && is_ascii_digit_byte(s[j])) ++j;
    if (j > i + open) {
      std::size_t close = 0;
      if (brace && j < s.size() && s[j] == '}') close = 1;
      if (!brace && s.substr(j, 3) == kCloseMark) close = 3;
      if (close != 0) {
        out.push_back(' ');
        out.append(s.substr(i, j + close - i));
        out.push_back(' ');
        i = j + close;
        continue;
      }
    }
    out.append(s.substr(i, open));
    i += open;
  }
  return out;
}

bool is_number_digit(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
}

constexpr int kClasses = static_cast<int>(kMatchClasses);
int char_class(char32_t c) {
  if (c >= U'a' && c <= U'z') return c == U'i' ? 'l' - 'a' : static_cast<int>(c - U'a');
  switch (c) {
    case U'0': return 'o' - 'a';
    case U'1': return 'l' - 'a';
    case U'5': return 's' - 'a';
    default: break;
  }
  if (c >= U'2' && c <= U'9') return 26 + static_cast<int>(c - U'2');
  return kClasses - 1;
}

// Look-alike groups of the substitution cost (lower-case letters only): 0/o, 1/i/l, 5/s.
int lookalike_group(char32_t c) {
  switch (c) {
    case U'0':
    case U'o': return 1;
    case U'1':
    case U'i':
    case U'l': return 2;
    case U'5':
    case U's': return 3;
    default: return 0;
  }
}

// What an ASCII byte becomes in a key: letters lower-cased, digits and "'" kept, "`" written "'", white space
// written " ", 0 for a byte that is dropped, and 1 for "{" (which may open a placeholder).
constexpr std::array<char, 256> kAsciiKeyChar = [] {
  std::array<char, 256> t{};
  for (char c = 'a'; c <= 'z'; ++c) t[static_cast<unsigned char>(c)] = c;
  for (char c = 'A'; c <= 'Z'; ++c) t[static_cast<unsigned char>(c)] = static_cast<char>(c - 'A' + 'a');
  for (char c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = c;
  t['\''] = '\'';
  t['`'] = '\'';
  for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[static_cast<unsigned char>(c)] = ' ';
  t['{'] = 1;
  return t;
}();

// The high bit of each byte of `w` (bytes below 0x80 only) that lies in [lo, hi].
constexpr std::uint64_t bytes_in(std::uint64_t w, unsigned char lo, unsigned char hi) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  return (w + ones * (0x80u - lo)) & ~(w + ones * (0x7Fu - hi)) & (ones * 0x80u);
}

// Of eight bytes, the high bit of each that a key does not keep as it is (but for the case of A-Z): all but
// letters, digits and "'", a space after a space, and a first space while the key's last byte is a separator.
constexpr std::uint64_t not_kept_as_they_are(std::uint64_t w, unsigned after_space) {
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  const std::uint64_t spaces = bytes_in(w, ' ', ' ');
  const std::uint64_t kept =
      bytes_in(w, 'a', 'z') | bytes_in(w, 'A', 'Z') | bytes_in(w, '0', '9') | bytes_in(w, '\'', '\'') | spaces;
  return (~kept & highs) | (spaces & (spaces << 8)) | (spaces & (after_space != 0 ? 0x80u : 0u));
}

// Appends the key of an all-ASCII text in one pass (the same rules: the only apostrophe look-alike is "`", the only
// placeholders "{digits}", the white space 0x09-0x0D and 0x20, the case mapping A-Z).
void normalize_ascii(std::string_view s, std::string& into) {
  // Written in place: every byte gives at most one byte (a separator stands for white space, and only after a
  // word), so the text's length holds everything but longer placeholder numbers, which make their own room. A
  // separator is written at every word's end once something precedes it; one that no word follows goes at the end.
  const std::size_t base = into.size();
  into.resize(base + s.size() + 1);
  char* p = into.data() + base;  // kept in a local: stores through it cannot change it
  std::size_t n = 0;
  unsigned after_space = 1;  // 1 while the last byte written is a separator, or none was written
  std::uint64_t placeholders = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Runs of words in their usual spelling, sixteen or eight bytes at a time: the bytes up to the first that is
    // not kept as it is are written at once (all of them are stored: the room holds them, and the rest is written
    // over).
#if defined(__SSE2__)
    while (s.size() - i >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      const auto in = [&v](char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                             _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
      };
      const __m128i upper = in('A', 'Z');
      const __m128i space = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
      const __m128i kept = _mm_or_si128(_mm_or_si128(in('a', 'z'), upper),
                                        _mm_or_si128(_mm_or_si128(in('0', '9'), _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))), space));
      const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(space));
      const unsigned other = (~static_cast<unsigned>(_mm_movemask_epi8(kept)) & 0xFFFFu) | (spaces & (spaces << 1)) |
                             (spaces & (after_space != 0 ? 1u : 0u));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n),
                       _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20))));
      const std::size_t same = other == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(other));
      n += same;
      i += same;
      if (same != 0) after_space = s[i - 1] == ' ' ? 1u : 0u;
      if (same != 16) break;
    }
#endif
    while (s.size() - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      const std::uint64_t other = not_kept_as_they_are(w, after_space);
      w |= bytes_in(w, 'A', 'Z') >> 2;
      std::memcpy(p + n, &w, 8);
      const std::size_t same = other == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(other) >> 3);
      n += same;
      i += same;
      if (same != 0) after_space = s[i - 1] == ' ' ? 1u : 0u;
      if (same != 8) break;
    }
    if (i == s.size()) break;
    const char c = kAsciiKeyChar[static_cast<unsigned char>(s[i])];
    if (c != 1) [[likely]] {
      // Without branches: a kept byte, a separator after a kept byte, or nothing.
      const unsigned space = c == ' ';
      const unsigned keep = static_cast<unsigned>(c != 0) & ((space & after_space) ^ 1u);
      p[n] = c;
      n += keep;
      after_space = (keep & space) | ((keep ^ 1u) & after_space);
      continue;
    }
    std::size_t j = i + 1;
    while (j < s.size() && is_ascii_digit_byte(s[j])) ++j;
    if (j > i + 1 && j < s.size() && s[j] == '}') {
      const std::size_t room = base + n + 24 + (s.size() - j);
      if (into.size() < room) {
        into.resize(room);
        p = into.data() + base;
      }
      if (after_space == 0) p[n++] = ' ';
      p[n++] = '{';
      n = static_cast<std::size_t>(std::to_chars(p + n, into.data() + into.size(), ++placeholders).ptr - p);
      p[n++] = '}';
      p[n++] = ' ';
      after_space = 1;
      i = j;
    }
  }
  if (n != 0 && after_space != 0) --n;
  into.resize(base + n);
}

}  // namespace

std::string_view trim_punctuation(std::string_view text) {
  return text::trim_chars(text, [](char32_t c) { return !(text::is_alnum(c) || c == 0x27E6 || c == 0x27E7); });
}

void fold_key_chars(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  for (char c : text) {
    switch (c) {
      case '0': out.push_back('o'); break;
      case '1':
      case 'i': out.push_back('l'); break;
      case '5': out.push_back('s'); break;
      default: out.push_back(c);
    }
  }
}

std::string fold_lookalikes(std::string_view text) {
  std::string out;
  fold_key_chars(fold_rn(text), out);
  return out;
}

std::string normalize_key(std::string_view text) {
  std::string out;
  normalize_key(text, out);
  return out;
}

void normalize_key(std::string_view text, std::string& into) {
  if (all_ascii(text)) {
    normalize_ascii(text, into);
    return;
  }
  std::string unified;
  speaker::unify_marks(text, unified);
  const std::string apart = set_placeholders_apart(unified);
  std::string out;
  out.reserve(apart.size());
  std::uint64_t placeholders = 0;
  for (std::string_view w : text::split_whitespace(apart)) {
    const std::size_t before = out.size();
    if (before != 0) out.push_back(' ');
    if (is_brace_placeholder(w) || is_mark_placeholder(w)) {
      out.push_back('{');
      out += std::to_string(++placeholders);
      out.push_back('}');
      continue;
    }
    const std::size_t word_start = out.size();
    append_word_chars(w, out);
    if (out.size() == word_start) out.resize(before);  // nothing left of the word
  }
  into += out;
}

void match_classes(std::u32string_view chars, std::int32_t* counts) {
  for (char32_t c : chars) ++counts[char_class(c)];
}

void match_chars(std::string_view text, bool drop_spaces, std::u32string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const char32_t c = b < 0x80 ? (++i, static_cast<char32_t>(b)) : text::next_char(text, i);
    if (drop_spaces && c == U' ') continue;
    out.push_back(c);
  }
  std::size_t w = 0;
  for (std::size_t r = 0; r < out.size(); ++r) {
    if (out[r] == U'r' && r + 1 < out.size() && out[r + 1] == U'n') {
      out[w++] = U'm';
      ++r;
    } else {
      out[w++] = out[r];
    }
  }
  out.resize(w);
}

std::optional<double> fuzzy_match_chars(std::u32string_view a, std::u32string_view b, double min_similarity,
                                        std::vector<std::uint32_t>& rows, const std::int32_t* b_classes) {
  const std::size_t la = a.size();
  const std::size_t lb = b.size();
  if (la == 0 || lb == 0) return std::nullopt;
  const double longest = static_cast<double>(la > lb ? la : lb);
  const double allowed = (1.0 - min_similarity) * longest + 1e-9;

  if (min_similarity > 0.0) {
    std::int32_t counts[kClasses] = {};
    for (char32_t c : a) ++counts[char_class(c)];
    if (b_classes) {
      for (int k = 0; k < kClasses; ++k) counts[k] -= b_classes[k];
    } else {
      for (char32_t c : b) --counts[char_class(c)];
    }
    double more = 0;
    double fewer = 0;
    for (int n : counts) {
      if (n > 0) more += n;
      else fewer -= n;
    }
    if (more > allowed || fewer > allowed) return std::nullopt;
  }

  // Distances in quarter units: insert/delete/substitute 4, look-alike substitution 1.
  rows.resize(2 * (lb + 1));
  std::uint32_t* prev = rows.data();
  std::uint32_t* cur = prev + lb + 1;
  for (std::size_t j = 0; j <= lb; ++j) prev[j] = static_cast<std::uint32_t>(4 * j);
  for (std::size_t i = 1; i <= la; ++i) {
    const char32_t ca = a[i - 1];
    const int ga = lookalike_group(ca);
    cur[0] = static_cast<std::uint32_t>(4 * i);
    std::uint32_t row_min = cur[0];
    for (std::size_t j = 1; j <= lb; ++j) {
      const char32_t cb = b[j - 1];
      std::uint32_t cost = 0;
      if (ca != cb) cost = (ga != 0 && ga == lookalike_group(cb)) ? 1 : 4;
      std::uint32_t v = prev[j - 1] + cost;
      v = std::min(v, prev[j] + 4);
      v = std::min(v, cur[j - 1] + 4);
      cur[j] = v;
      row_min = std::min(row_min, v);
    }
    if (row_min * 0.25 > allowed) return std::nullopt;
    std::swap(prev, cur);
  }
  const double similarity = 1.0 - (prev[lb] * 0.25) / longest;
  if (similarity >= min_similarity) return similarity;
  return std::nullopt;
}

std::optional<double> fuzzy_match(std::string_view a, std::string_view b, double min_similarity) {
  std::u32string ca;
  std::u32string cb;
  match_chars(a, false, ca);
  match_chars(b, false, cb);
  std::vector<std::uint32_t> rows;
  return fuzzy_match_chars(ca, cb, min_similarity, rows);
}

std::optional<std::string> drop_zero_words(std::string_view text) {
  std::vector<std::string_view> pieces;
  bool zero = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t sp = text.find(' ', start);
    const std::string_view piece = text.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start);
    pieces.push_back(piece);
    if (piece == "0") zero = true;
    if (sp == std::string_view::npos) break;
    start = sp + 1;
  }
  if (!zero) return std::nullopt;
  std::string out;
  for (std::string_view p : pieces) {
    if (p.empty() || p == "0") continue;
    if (!out.empty()) out.push_back(' ');
    out.append(p);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> number_spans(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  char32_t before = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = text::next_char(text, i);
    if (!is_number_digit(c)) {
      before = c;
      continue;
    }
    std::size_t end = i;
    char32_t last = c;
    while (end < text.size()) {
      std::size_t j = end;
      const char32_t d = text::next_char(text, j);
      if (is_number_digit(d)) {
        end = j;
        last = d;
        continue;
      }
      if ((d == U',' || d == U'.' || d == U':') && j < text.size()) {
        std::size_t k = j;
        const char32_t e = text::next_char(text, k);
        if (is_number_digit(e)) {
          end = k;
          last = e;
          continue;
        }
      }
      break;
    }
    if (!text::is_ascii_letter(before)) out.emplace_back(start, end);
    before = last;
    i = end;
  }
  return out;
}

std::vector<std::string> pick_short_candidates(const std::vector<std::string>& candidates) {
  return pick_short_candidates(candidates, [](const std::string& s) { return s.size(); });
}

std::uint8_t engine_kind(std::string_view engine) noexcept {
  return engine_row(engine).rank;
}

std::string remove_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t sp = s.find(' ', start);
    out.push_back(s.substr(start, sp == std::string_view::npos ? std::string_view::npos : sp - start));
    if (sp == std::string_view::npos) return out;
    start = sp + 1;
  }
}

std::string join_spaces(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i != from) out.push_back(' ');
    out.append(words[i]);
  }
  return out;
}

std::string fold_rn(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 'r' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('m');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace memory
