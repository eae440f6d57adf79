#include "engine/menu_index.h"

#include <algorithm>
#include <cstring>

#include "engine/screen_show.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The count bin of a lower-cased byte: a letter each, the digits folded into five bins, everything else in one.
std::size_t bin(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::size_t>(c - 'a');
  if (c >= '0' && c <= '9') return 26 + static_cast<std::size_t>(c - '0') % 5;
  return 31;
}

// The sum of the differences of two count sets (counts stop at 255, which only lowers the sum).
std::size_t count_distance(const std::array<std::uint8_t, 32>& a, const std::array<std::uint8_t, 32>& b) {
#if defined(__SSE2__)
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data()));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data() + 16));
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data()));
  const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + 16));
  const __m128i s = _mm_add_epi64(_mm_sad_epu8(a0, b0), _mm_sad_epu8(a1, b1));
  return static_cast<std::size_t>(_mm_cvtsi128_si32(s)) + static_cast<std::size_t>(_mm_extract_epi16(s, 4));
#else
  std::size_t sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
  return sum;
#endif
}

// Whether texts of these lengths pass the length rule of `similar_menu_text` (both not empty).
bool lengths_pass(std::size_t n, std::size_t m) {
  const std::size_t longer = std::max(n, m), diff = n > m ? n - m : m - n;
  return diff * 20 < longer * 3;
}

}  // namespace

bool ascii_text(std::string_view s) {
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, s.data() + i, 8);
    any |= word;
  }
  for (; i < s.size(); ++i) any |= static_cast<unsigned char>(s[i]);
  return (any & 0x8080808080808080ULL) == 0;
}

void MenuTextIndex::add(std::string_view text, std::size_t rank) {
  ++size_;
  if (text.empty()) return;  // never similar to anything
  if (!ascii_text(text)) {
    others_.push_back(Other{std::string(text), rank});
    return;
  }
  Entry e;
  e.counts.fill(0);
  e.offset = static_cast<std::uint32_t>(bytes_.size());
  e.rank = rank;
  for (char c : text) {
    const char l = lower(c);
    bytes_.push_back(l);
    std::uint8_t& n = e.counts[bin(l)];
    if (n != 255) ++n;
  }
  if (by_length_.size() <= text.size()) by_length_.resize(text.size() + 1);
  by_length_[text.size()].push_back(e);
}

std::optional<std::size_t> MenuTextIndex::find(std::string_view query, bool any) const {
  std::optional<std::size_t> best;
  const auto take = [&](std::size_t rank) {
    if (!best || rank < *best) best = rank;
    return any;
  };
  const auto lower_rank = [&](std::size_t rank) { return !best || rank < *best; };
  if (query.empty()) return std::nullopt;

  if (!ascii_text(query)) {
    // Lower-casing may change the character count: every text is tested.
    for (std::size_t n = 1; n < by_length_.size(); ++n) {
      for (const Entry& e : by_length_[n]) {
        if (lower_rank(e.rank) && similar_menu_text(std::string_view(bytes_).substr(e.offset, n), query) &&
            take(e.rank)) {
          return best;
        }
      }
    }
  } else {
    Counts q{};
    std::string lowered(query.size(), '\0');
    for (std::size_t i = 0; i < query.size(); ++i) {
      lowered[i] = lower(query[i]);
      std::uint8_t& c = q[bin(lowered[i])];
      if (c != 255) ++c;
    }
    const std::size_t len = query.size();
    for (std::size_t n = 1; n < by_length_.size(); ++n) {
      if (by_length_[n].empty() || !lengths_pass(n, len)) continue;
      // Each edit moves at most one count up and one down, so the edit distance is at least half of the counts'
      // difference plus the lengths' difference.
      const std::size_t most = std::max(n, len) * 3 / 20;
      const std::size_t diff = n > len ? n - len : len - n;
      for (const Entry& e : by_length_[n]) {
        if (!lower_rank(e.rank) || count_distance(e.counts, q) + diff > 2 * most) continue;
        if (similar_menu_text(std::string_view(bytes_).substr(e.offset, n), lowered) && take(e.rank)) return best;
      }
    }
  }
  for (const Other& o : others_) {
    if (lower_rank(o.rank) && similar_menu_text(o.text, query) && take(o.rank)) return best;
  }
  return best;
}

std::optional<std::size_t> MenuTextIndex::first_similar(std::string_view query) const { return find(query, false); }

bool MenuTextIndex::any_similar(std::string_view query) const { return find(query, true).has_value(); }

}  // namespace engine
