/*
 * Finds the held key that a misread line stands for, in two stages: a cheap count of shared words,
 * then a character comparison of the best candidates. word_lists supplies the posting lists,
 * begin_count opens a round in m.scratch, the search fills stamp, count and order, and
 * ranked_candidates reads them back. Because that scratch is shared, a round must be read out
 * before another one begins. find_similar_id caches its answers, whereas guess_reviewed_line
 * computes its answer on each call and looks at reviewed entries only.
 */
#include "memory/similar.h"

#include <algorithm>
#include <cmath>

#include "memory/engines.h"
#include "memory/fold.h"
#include "memory/keys.h"
#include "memory/orderings.h"
#include "text/text.h"

namespace memory {

namespace {

constexpr std::size_t kExamined = 600;
// Marks a key that equals a shortened variant of the reading; ranked_candidates takes these before
// the keys found by counting words.
constexpr std::uint64_t kFirst = UINT64_MAX;

std::size_t chars_without_spaces(std::string_view s) {
  // A space is one byte and one character in UTF-8, so a byte count of spaces can be taken from a
  // character count.
  return text::char_count(s) - static_cast<std::size_t>(std::count(s.begin(), s.end(), ' '));
}

// The posting lists of the key's rarest folded words (at most four, each of at most 4000 keys unless the rarest
// is longer still).
std::vector<const std::vector<KeyId>*> word_lists(const TranslationMemory& m, std::string_view key) {
  std::vector<std::string> words;
  for (std::string_view w : split_spaces(key)) words.push_back(fold_lookalikes(w));
  // unique removes only neighbouring duplicates, so the words are sorted first. A word left in
  // twice would bring its list in twice and count its keys double.
  sort_strings(words);
  words.erase(std::unique(words.begin(), words.end()), words.end());
  std::vector<const std::vector<KeyId>*> lists;
  for (const std::string& w : words) {
    // A word that the index does not know has no list and simply adds no candidates.
    if (const auto* list = m.entries.postings(w)) lists.push_back(list);
  }
  sort_refs_by_key(lists);
  return pick_short_candidates(lists, [](const std::vector<KeyId>* l) { return l->size(); });
}

struct Variant {
  std::u32string chars;  // without spaces, "rn" written "m"
  double length = 0;     // characters of the variant as it is (spaces counted)
  std::int32_t classes[kMatchClasses] = {};
};

// The class-count prefilter of fuzzy_match_chars on a kept shape: false when the two cannot reach `min`.
bool classes_may_match(const EntryTable::Shape& a, const Variant& b, double min) {
  const double longest = static_cast<double>(std::max<std::size_t>(a.matched, b.chars.size()));
  // The differences that a similarity of `min` leaves room for: with min 0.86 and 20 characters
  // that is 2.8, so a surplus of 3 in either direction rules the pair out. The tiny addend keeps
  // rounding from refusing a pair exactly on the limit.
  const double allowed = (1.0 - min) * longest + 1e-9;
  double more = 0;
  double fewer = 0;
  for (std::size_t k = 0; k < kMatchClasses; ++k) {
    // Surplus and shortage are summed apart because one replaced character can add to one class
    // and take from another; a single sum would count it twice.
    const std::int32_t d = static_cast<std::int32_t>(a.classes[k]) - b.classes[k];
    if (d > 0) more += d;
    else fewer -= d;
  }
  return more <= allowed && fewer <= allowed;
}

}  // namespace

// Opens a round without clearing the arrays: a count is valid only where stamp equals the current
// epoch, so raising the epoch makes all older counts stale at once. The arrays grow to the table's
// id limit, so ids from the posting lists can index them directly.
void begin_count(TranslationMemory& m) {
  SimilarScratch& s = m.scratch;
  const std::size_t n = m.entries.id_limit();
  if (s.stamp.size() < n) {
    s.stamp.resize(n, 0);
    s.count.resize(n, 0);
  }
  // Zero is the stamp of slots never used, so the epoch must not stay at 0. When it wraps round,
  // the old stamps are wiped, or counts from a much earlier round could pass for current ones.
  if (++s.epoch == 0) {
    std::fill(s.stamp.begin(), s.stamp.end(), 0);
    s.epoch = 1;
  }
  s.order.clear();
}

// Makes one pass over s.order for each count value, which keeps equal counts in their first-seen
// order without a sort. Ids with count 0 are not taken, and with no lists only the kFirst pass
// runs.
std::vector<KeyId> ranked_candidates(const SimilarScratch& s, std::size_t lists, std::size_t limit) {
  std::vector<KeyId> out;
  auto take = [&](std::uint64_t value) {
    for (KeyId id : s.order) {
      if (out.size() >= limit) return;
      if (s.count[id] == value) out.push_back(id);
    }
  };
  take(kFirst);
  for (std::size_t c = lists; c >= 1 && out.size() < limit; --c) take(c);
  return out;
}

bool edge_words_droppable(const TranslationMemory& m, const std::vector<std::string_view>& words) {
  if (words.empty()) return true;
  std::size_t total = 0;
  for (std::string_view w : words) total += text::char_count(w);
  // Lengths from 5 to 10 go on to the index test, where a single known word is enough to keep the
  // edge; shorter edges are dropped without looking at the index.
  if (total > 10) return false;
  if (total < 5) return true;
  return std::none_of(words.begin(), words.end(),
                      [&](std::string_view w) { return m.entries.postings(fold_lookalikes(w)) != nullptr; });
}

std::vector<std::string> line_variants(const TranslationMemory& m, std::string_view key) {
  std::vector<std::string> out{std::string(key)};
  const std::vector<std::string_view> words = split_spaces(key);
  const std::size_t w = words.size();
  for (std::size_t c = 0; c <= 2; ++c) {
    for (std::size_t e = 0; e <= 2; ++e) {
      // Skips the uncut key, which is already first in the list, and any cut that leaves fewer
      // than two words. A key of four words can therefore lose at most two in total.
      if (c + e == 0 || w < c + e + 2) continue;
      const std::vector<std::string_view> first(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(c));
      const std::vector<std::string_view> last(words.end() - static_cast<std::ptrdiff_t>(e), words.end());
      if (!edge_words_droppable(m, first) || !edge_words_droppable(m, last)) continue;
      std::size_t kept = 0;
      for (std::size_t i = c; i < w - e; ++i) kept += text::char_count(words[i]);
      // More than 7 characters must remain, spaces not counted, so that a short remnant does not
      // match unrelated lines.
      if (kept > 7) out.push_back(join_spaces(words, c, w - e));
    }
  }
  return out;
}

KeyId find_similar_id(TranslationMemory& m, std::string_view key, bool trusted_only) {
  std::string cache_key;
  // The prefix keeps the answers of the two modes apart, since the same key can have a different
  // answer when only trusted entries count.
  if (trusted_only) cache_key.push_back('\x01');
  cache_key.append(key);
  if (const auto it = m.similar_cache.find(std::string_view(cache_key)); it != m.similar_cache.end()) return it->second;

  const std::vector<std::string> variants = line_variants(m, key);
  const double len = static_cast<double>(text::char_count(key));
  double min_len = len;
  for (const std::string& v : variants) min_len = std::min(min_len, static_cast<double>(text::char_count(v)));
  const auto ph = static_cast<std::uint32_t>(std::count(key.begin(), key.end(), '{'));
  // One window wide enough for every variant: the upper bound comes from the full key, the lower
  // from the shortest variant. For a key of 20 characters and a shortest variant of 12 it runs
  // from 8.2 to 25.
  const double longest = len * 1.15 + 2;
  const double shortest = min_len - 0.15 * min_len - 2;

  const auto lists = word_lists(m, key);
  begin_count(m);
  SimilarScratch& s = m.scratch;
  const EntryTable& t = m.entries;
  for (const auto* list : lists) {
    for (KeyId id : *list) {
      if (s.stamp[id] == s.epoch) {
        // A key that failed the filter keeps count 0 under the current stamp, so meeting it in
        // later lists costs no second check.
        if (s.count[id] != 0) ++s.count[id];
        continue;
      }
      s.stamp[id] = s.epoch;
      const double cl = t.length(id);
      const bool pass = cl <= longest && cl >= shortest && t.braces(id) == ph &&
                        (!trusted_only || t.rank(id) >= kTrustedRank);
      s.count[id] = pass ? 1 : 0;
      if (pass) s.order.push_back(id);
    }
  }
  // Starts at 1 because variant 0 is the key itself. Keys equal to a variant skip the length and
  // brace filter, but not the trust test.
  for (std::size_t i = 1; i < variants.size(); ++i) {
    const KeyId id = t.id_of(variants[i]);
    if (id == kNoKey || (trusted_only && t.rank(id) < kTrustedRank)) continue;
    // A key already counted is in s.order, so it is added only when new or filtered out before;
    // otherwise it would be examined twice.
    if (s.stamp[id] != s.epoch || s.count[id] == 0) {
      s.stamp[id] = s.epoch;
      s.order.push_back(id);
    }
    s.count[id] = kFirst;
  }
  const std::vector<KeyId> candidates = ranked_candidates(s, lists.size(), kExamined);

  // each variant without its spaces, with its length before they went
  const std::vector<std::pair<std::string, double>> spaceless = spaceless_texts(variants);
  std::vector<Variant> forms(variants.size());
  for (std::size_t i = 0; i < variants.size(); ++i) {
    match_chars(spaceless[i].first, false, forms[i].chars);
    forms[i].length = spaceless[i].second;
    match_classes(forms[i].chars, forms[i].classes);
  }

  KeyId best = kNoKey;
  double best_score = 0;
  KeyId best_trusted = kNoKey;
  double best_trusted_score = 0;
  for (KeyId id : candidates) {
    const EntryTable::Shape& shape = t.shape(id);
    if (shape.spaceless < 4) continue;
    const double cl = t.length(id);
    bool decoded = false;
    double score = 0;
    for (std::size_t i = 0; i < forms.size(); ++i) {
      const double v = forms[i].length;
      // The shared window was wide, so each variant is now held to its own length: for 12
      // characters a candidate may differ by at most 3.8.
      if (std::abs(cl - v) > 0.15 * v + 2) continue;
      const double min = v <= 11 ? 0.88 : 0.86;
      // the comparison's own class prefilter, run on the kept counts before the key's text is read
      if (shape.classes_exact && !forms[i].chars.empty() && shape.matched != 0 &&
          !classes_may_match(shape, forms[i], min)) {
        continue;
      }
      // The candidate's characters are decoded at most once, and only if some variant passes the
      // cheaper tests.
      if (!decoded) {
        match_chars(t.entry(id).en, true, s.chars);
        decoded = true;
      }
      if (const auto sim = fuzzy_match_chars(s.chars, forms[i].chars, min, s.rows, forms[i].classes)) {
        // The extra 1.0 for the uncut key puts any match of the whole reading above a match of a
        // shortened variant: 0.87 on the key scores 1.87 and beats 0.99 on a variant.
        score = std::max(score, *sim + (i == 0 ? 1.0 : 0.0));
      }
    }
    if (score == 0) continue;
    if (best == kNoKey || score > best_score) {
      best = id;
      best_score = score;
    }
    // The best trusted key is tracked beside the overall best and wins at the end even with a
    // lower score. Ties keep the candidate that came first in the ranking.
    if (t.rank(id) >= kTrustedRank && (best_trusted == kNoKey || score > best_trusted_score)) {
      best_trusted = id;
      best_trusted_score = score;
    }
  }
  const KeyId answer = best_trusted != kNoKey ? best_trusted : best;
  // Emptied before the insertion, so the cache holds at most kSimilarCacheLimit answers. A search
  // that finds nothing is stored too, as kNoKey.
  if (m.similar_cache.size() > kSimilarCacheLimit - 1) m.similar_cache.clear();
  m.similar_cache.emplace(std::move(cache_key), answer);
  return answer;
}

std::optional<std::string> find_similar(TranslationMemory& m, std::string_view key, bool trusted_only) {
  const KeyId id = find_similar_id(m, key, trusted_only);
  if (id == kNoKey) return std::nullopt;
  return m.entries.entry(id).en;
}

std::pair<bool, double> match_score(std::string_view key, std::string_view candidate,
                                    const std::vector<std::string>& variants) {
  if (chars_without_spaces(candidate) <= 3) return {false, 1.0};
  const auto kw = split_spaces(key);
  const auto cw = split_spaces(candidate);
  const std::size_t n = kw.size();
  if (n >= 2 && cw.size() >= n) {
    std::size_t total = 0;
    for (std::string_view w : kw) total += text::char_count(w);
    // A reading cut off in its last word: "where did the cap" has 14 letters, its first three
    // words agree, and "cap" begins "captain" in "where did the captain go". More than 9 letters
    // are required, so a short opening is not taken as proof.
    if (total > 9 && std::equal(kw.begin(), kw.end() - 1, cw.begin()) && cw[n - 1].starts_with(kw[n - 1])) {
      return {true, 1.0};
    }
  }
  std::u32string c0;
  match_chars(candidate, true, c0);
  std::u32string v0;
  std::vector<std::uint32_t> rows;
  double best = 0;
  for (const std::string& v : variants) {
    match_chars(v, true, v0);
    // A similarity under 0.7 gives no value, so a comparable candidate that resembles no variant
    // scores 0.
    if (const auto sim = fuzzy_match_chars(v0, c0, 0.7, rows)) best = std::max(best, *sim);
  }
  return {true, best};
}

std::optional<std::string> guess_reviewed_line(TranslationMemory& m, std::string_view text) {
  const std::string k = normalize_key(text);
  // A normalized text without a space is a single word, too little to guess a whole line from.
  if (k.find(' ') == std::string::npos) return std::nullopt;
  const auto lists = word_lists(m, k);
  begin_count(m);
  SimilarScratch& s = m.scratch;
  for (const auto* list : lists) {
    for (KeyId id : *list) {
      if (s.stamp[id] == s.epoch) {
        ++s.count[id];
        continue;
      }
      s.stamp[id] = s.epoch;
      // Unlike find_similar_id, this search counts every key in the lists, with no filter on
      // length, braces or rank; the limit of kExamined applies before entries that are not
      // reviewed are left out.
      s.count[id] = 1;
      s.order.push_back(id);
    }
  }
  const std::vector<KeyId> candidates = ranked_candidates(s, lists.size(), kExamined);
  const std::vector<std::string> variants = line_variants(m, k);
  std::vector<std::pair<double, KeyId>> kept;
  for (KeyId id : candidates) {
    const Entry& e = m.entries.entry(id);
    if (engine_of(e.source) != Engine::reviewed) continue;
    const auto [comparable, score] = match_score(k, e.en, variants);
    if (comparable) kept.emplace_back(score, id);
  }
  if (kept.empty()) return std::nullopt;
  sort_by_score_desc(kept);
  const double best = kept[0].first;
  const double second = kept.size() > 1 ? kept[1].first : 0.0;
  // Both a good score and a clear lead are needed: 0.90 against 0.80 is accepted, 0.90 against
  // 0.85 is not. A lone candidate is compared with 0.
  if (best >= 0.75 && best - second >= 0.08) return m.entries.entry(kept[0].second).en;
  return std::nullopt;
}

}  // namespace memory
