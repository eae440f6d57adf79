#include "memory/partial.h"

#include <algorithm>
#include <array>
#include <span>

#include "memory/keys.h"
#include "memory/orderings.h"
#include "memory/segments.h"
#include "memory/similar.h"
#include "speaker/match.h"
#include "text/text.h"

namespace memory {

namespace {

constexpr std::size_t kLongerExamined = 600;
// The most keys of the lists counted for a fragment once its word pairs are used (the first list always counts).
constexpr std::size_t kLongerCounted = 65536;

constexpr std::array<std::string_view, 14> kNegations = {"no",    "not",   "dont",  "cant",   "wont",   "never",  "don't",
                                                         "can't", "won't", "isn't", "ain't",  "didn't", "nobody", "nothing"};

bool is_negation(std::string_view w) { return std::find(kNegations.begin(), kNegations.end(), w) != kNegations.end(); }

bool is_placeholder(std::string_view w) { return w.size() >= 2 && w.front() == '{' && w.back() == '}'; }

// A word that the word-pair index takes: not empty and not a placeholder.
bool is_plain(std::string_view w) { return !w.empty() && !is_placeholder(w); }

// The words of a key without the empty pieces and the placeholders.
std::vector<std::string_view> plain_words(std::string_view key) {
  std::vector<std::string_view> out;
  for (std::string_view w : split_spaces(key)) {
    if (!w.empty() && !is_placeholder(w)) out.push_back(w);
  }
  return out;
}

std::size_t words_length(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::size_t n = 0;
  for (std::size_t i = from; i < to; ++i) n += text::char_count(words[i]);
  return n;
}

// The posting list of the first word (all but the last word considered) that has one, or a shorter one of a later
// word of them or of two of them next to each other (a key that holds all of them in that order is on each of those
// lists; a pair's list is kept in `pair_list`); null when none has a list, or when no key holds two of them next to
// each other.
const std::vector<KeyId>* shortest_list(const TranslationMemory& m, const std::vector<std::string_view>& words,
                                        std::vector<KeyId>& pair_list) {
  const std::vector<KeyId>* best = nullptr;
  std::vector<KeyId> pair;
  std::string previous;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    std::string folded = fold_lookalikes(words[i]);
    const auto* list = m.entries.postings(folded);
    if (list && (!best || list->size() < best->size())) best = list;
    if (best && i > 0 && is_plain(words[i - 1]) && is_plain(words[i])) {
      m.entries.pair_postings(previous, folded, pair);
      if (pair.empty()) return nullptr;
      if (pair.size() < best->size()) {
        pair_list.swap(pair);
        best = &pair_list;
      }
    }
    previous = std::move(folded);
  }
  return best;
}

// Whether `s` begins with `prefix`, a space, and a word that begins with `z`.
bool continues(std::string_view s, std::string_view prefix, std::string_view z) {
  if (s.size() <= prefix.size() || !s.starts_with(prefix) || s[prefix.size()] != ' ') return false;
  std::string_view next = s.substr(prefix.size() + 1);
  next = next.substr(0, next.find(' '));
  return next.starts_with(z);
}

std::size_t word_count(std::string_view s) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), ' ')) + 1; }

// A line cut off in its last word: the one held line that it begins, at most 2 x c words long.
std::optional<std::string> cut_off_line(const TranslationMemory& m, const std::vector<std::string_view>& w) {
  const std::size_t c = w.size();
  std::vector<KeyId> pair_list;
  const auto* list = shortest_list(m, w, pair_list);
  if (!list) return std::nullopt;
  const std::string p = join_spaces(w, 0, c - 1);
  const std::string_view z = w[c - 1];
  const Entry* noted = nullptr;
  for (KeyId id : *list) {
    const Entry& e = m.entries.entry(id);
    if (!continues(e.en, p, z) || word_count(e.en) > 2 * c) continue;
    if (!noted) {
      noted = &e;
    } else if (e.en != noted->en) {
      return std::nullopt;  // ambiguous
    }
  }
  if (!noted) return std::nullopt;
  return noted->en;
}

// The lists whose keys are counted as candidates for a fragment of a longer line (its words without placeholders):
// the four shortest posting lists of its distinct words, fewest keys first. When they hold more keys than are
// compared, which of them are compared would depend on the order the memory learnt them, and counting them costs as
// much as the memory is large: then the four shortest of those lists and of the lists of the fragment's word pairs
// are taken, as a line that holds the fragment holds its pairs, and a pair's list stays short where words are common;
// of them, only as many as hold kLongerCounted keys together (at least the shortest), so that the count's cost has a
// bound whatever the memory's size.
std::vector<const std::vector<KeyId>*> longer_line_lists(const TranslationMemory& m,
                                                         const std::vector<std::string_view>& w,
                                                         std::vector<std::vector<KeyId>>& pair_lists) {
  std::vector<std::string> folded;
  std::vector<const std::vector<KeyId>*> lists;
  for (std::size_t i = 0; i < w.size(); ++i) {
    folded.push_back(fold_lookalikes(w[i]));
    if (std::find(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(i), w[i]) != w.begin() + static_cast<std::ptrdiff_t>(i)) continue;
    if (const auto* list = m.entries.postings(folded.back())) lists.push_back(list);
  }
  sort_refs_by_key(lists);
  std::size_t total = 0;
  for (std::size_t i = 0; i < lists.size() && i < 4; ++i) total += lists[i]->size();
  if (total > kLongerExamined) {
    pair_lists.resize(folded.size());
    for (std::size_t i = 1; i < folded.size(); ++i) {
      bool again = false;  // the same pair earlier in the fragment
      for (std::size_t k = 1; k < i && !again; ++k) again = folded[k - 1] == folded[i - 1] && folded[k] == folded[i];
      if (again) continue;
      m.entries.pair_postings(folded[i - 1], folded[i], pair_lists[i], kLongerCounted);
      if (!pair_lists[i].empty()) lists.push_back(&pair_lists[i]);
    }
    sort_refs_by_key(lists);
    // up to four, fewest keys first, while they hold at most kLongerCounted keys together
    std::size_t taken = 0;
    for (total = 0; taken < lists.size() && taken < 4; ++taken) {
      if (taken > 0 && total + lists[taken]->size() > kLongerCounted) break;
      total += lists[taken]->size();
    }
    lists.resize(taken);
  }
  if (lists.size() > 4) lists.resize(4);
  return lists;
}

// The best edit similarity of a reading (its words without placeholders run together) to the windows of a key of
// as many consecutive words (placeholders left out): 0 when none reaches the minimum. A window whose letters cannot
// come within the search's limit of the reading's (each edit mends at most one missing and one extra letter, counted
// in 64 groups) is passed over without its distance, so that most candidates cost one pass over their letters.
class FragmentScorer {
 public:
  FragmentScorer(const std::u32string& reading, double min) : j_(reading), min_(min) {
    max_limit = static_cast<std::size_t>((1.0 - min) * static_cast<double>(j_.size())) + 1;
    for (char32_t ch : j_) ++wanted_[group(ch)];
  }

  // the most edits a window can have and still reach the minimum (one more, as the search stops past it)
  std::size_t max_limit = 0;

  double best_window(std::string_view key, std::size_t c) {
    split(key);
    const std::size_t words = starts_.size() - 1;
    if (words <= c) return 0;
    std::fill(std::begin(held_), std::end(held_), 0);
    missing_ = j_.size();
    for (std::size_t k = 0; k < starts_[c]; ++k) add(chars_[k]);
    double best = 0;
    for (std::size_t i = 0; i + c <= words; ++i) {
      if (i > 0) {
        for (std::size_t k = starts_[i - 1]; k < starts_[i]; ++k) take(chars_[k]);
        for (std::size_t k = starts_[i + c - 1]; k < starts_[i + c]; ++k) add(chars_[k]);
      }
      const std::u32string_view window(chars_.data() + starts_[i], starts_[i + c] - starts_[i]);
      const std::size_t longer = std::max(window.size(), j_.size());
      if (window.empty()) continue;
      // Only distances that may reach the minimum matter: the search stops a little past them.
      const auto limit = static_cast<std::size_t>((1.0 - min_) * static_cast<double>(longer)) + 1;
      const std::size_t extra = missing_ + window.size() - j_.size();  // letters of the window the reading lacks
      if (std::max(missing_, extra) > limit) continue;
      const std::size_t d = text::levenshtein(window, j_, limit);
      if (d > limit) continue;
      best = std::max(best, 1.0 - static_cast<double>(d) / static_cast<double>(longer));
    }
    return best;
  }

 private:
  static std::size_t group(char32_t ch) { return ch & 63u; }
  void add(char32_t ch) {
    if (held_[group(ch)]++ < wanted_[group(ch)]) --missing_;
  }
  void take(char32_t ch) {
    if (--held_[group(ch)] < wanted_[group(ch)]) ++missing_;
  }
  // chars_: the key's words without placeholders, run together; starts_: where each begins, and the end.
  void split(std::string_view key) {
    chars_.clear();
    starts_.clear();
    std::size_t first = 0;  // byte where the current word begins
    std::size_t from = 0;   // its first character in chars_
    for (std::size_t i = 0;;) {
      if (i == key.size() || key[i] == ' ') {
        const std::string_view word = key.substr(first, i - first);
        if (word.empty() || is_placeholder(word)) {
          chars_.resize(from);
        } else {
          starts_.push_back(from);
        }
        if (i == key.size()) break;
        first = ++i;
        from = chars_.size();
        continue;
      }
      chars_.push_back(text::next_char(key, i));
    }
    starts_.push_back(chars_.size());
  }

  const std::u32string& j_;
  const double min_;
  std::size_t wanted_[64] = {};
  std::size_t held_[64] = {};
  std::size_t missing_ = 0;  // letters of the reading the window lacks, by group
  std::u32string chars_;
  std::vector<std::size_t> starts_;
};

}  // namespace

LineGuess line_guess(const Entry& e) {
  static const std::vector<std::string> kIconNames = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
  return LineGuess{e.en, line_text(fill_template(e.ar, kIconNames, {})), e.source};
}

std::optional<std::string> key_of_words(const TranslationMemory& m, const std::vector<std::string_view>& words) {
  if (words.empty()) return std::nullopt;
  const std::size_t length = words_length(words, 0, words.size());
  if (words.size() >= 2 ? length <= 7 : length < 4) return std::nullopt;
  std::string j = join_spaces(words, 0, words.size());
  if (!m.entries.find(j)) return std::nullopt;
  return j;
}

std::optional<std::vector<std::string>> lookup_sentences(const TranslationMemory& m, std::string_view text,
                                                         const NameTest& is_name) {
  std::string k = normalize_key(text);
  if (auto fewer = drop_zero_words(k)) k = std::move(*fewer);
  const std::vector<std::string_view> w = split_spaces(k);
  const std::size_t c = w.size();
  if (c <= 2) return std::nullopt;

  // two sentences, perhaps with a speaker's name between them
  for (std::size_t j = 1; j < c; ++j) {
    const auto left = key_of_words(m, {w.begin(), w.begin() + static_cast<std::ptrdiff_t>(j)});
    if (!left) continue;
    for (std::size_t g = 0; g <= 2 && j + g < c; ++g) {
      if (g > 0 && !(is_name && is_name(join_spaces(w, j, j + g)))) continue;
      auto right = key_of_words(m, {w.begin() + static_cast<std::ptrdiff_t>(j + g), w.end()});
      if (right) return std::vector<std::string>{*left, std::move(*right)};
    }
  }

  // one sentence with noise at its edges
  const std::size_t all = words_length(w, 0, c);
  for (std::size_t n = 1; n <= 3; ++n) {
    if (c < n + 3) break;
    for (std::size_t s = 0; s <= n; ++s) {
      const std::size_t end = s + c - n;
      const std::size_t kept = words_length(w, s, end);
      if (kept * 3 < all * 2 || kept < 8) continue;
      const bool negation = std::any_of(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(s), is_negation) ||
                            std::any_of(w.begin() + static_cast<std::ptrdiff_t>(end), w.end(), is_negation);
      if (negation) continue;
      std::string joined = join_spaces(w, s, end);
      if (m.entries.find(joined)) return std::vector<std::string>{std::move(joined)};
    }
  }

  // a line cut off in its last word
  if (c > 3) {
    if (auto line = cut_off_line(m, w)) return std::vector<std::string>{std::move(*line)};
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> lookup_sentences(const TranslationMemory& m, std::string_view text) {
  return lookup_sentences(m, text, [](std::string_view words) { return speaker::lookup_name(words).has_value(); });
}

std::optional<LineGuess> complete_line(const TranslationMemory& m, std::string_view text) {
  std::string_view rest = text;
  while (true) {
    if (rest.ends_with(".")) {
      rest.remove_suffix(1);
    } else if (rest.ends_with("\u2026")) {
      rest.remove_suffix(3);
    } else {
      break;
    }
  }
  const std::string k = normalize_key(rest);
  const std::vector<std::string_view> w = split_spaces(k);
  const std::size_t c = w.size();
  if (c <= 3) return std::nullopt;
  std::vector<KeyId> pair_list;
  const auto* list = shortest_list(m, w, pair_list);
  if (!list) return std::nullopt;
  const std::string p = join_spaces(w, 0, c - 1);
  const std::string_view z = w[c - 1];

  KeyId best = kNoKey;
  std::string plain;
  for (KeyId id : *list) {
    const std::string& s = m.entries.entry(id).en;
    std::string_view compared = s;
    if (s.find('{') != std::string::npos) {
      const auto words = plain_words(s);
      plain = join_spaces(words, 0, words.size());
      compared = plain;
    }
    if (!continues(compared, p, z) || m.entries.id_of(s) != id) continue;
    if (best == kNoKey || m.entries.rank(id) > m.entries.rank(best) ||
        (m.entries.rank(id) == m.entries.rank(best) && s.size() < m.entries.entry(best).en.size())) {
      best = id;
    }
  }
  if (best == kNoKey) return std::nullopt;
  return line_guess(m.entries.entry(best));
}

std::optional<LineGuess> find_in_longer_line(TranslationMemory& m, std::string_view text) {
  const std::string k = normalize_key(text);
  const std::vector<std::string_view> w = plain_words(k);
  const std::size_t c = w.size();
  std::u32string j;
  for (std::string_view word : w) j += text::chars(word);
  if (c < 4 || j.size() <= 15) return std::nullopt;

  std::vector<std::vector<KeyId>> pair_lists;
  const std::vector<const std::vector<KeyId>*> lists = longer_line_lists(m, w, pair_lists);
  begin_count(m);
  SimilarScratch& scratch = m.scratch;
  for (const auto* list : lists) {
    // Of one list, every key counts once, so the first ones examined are its first ones.
    const std::size_t counted = lists.size() == 1 ? std::min(list->size(), kLongerExamined) : list->size();
    for (KeyId id : std::span(list->data(), counted)) {
      if (scratch.stamp[id] == scratch.epoch) {
        ++scratch.count[id];
        continue;
      }
      scratch.stamp[id] = scratch.epoch;
      scratch.count[id] = 1;
      scratch.order.push_back(id);
    }
  }
  const std::vector<KeyId> candidates = ranked_candidates(scratch, lists.size(), kLongerExamined);

  const double min = j.size() <= 29 ? 0.9 : 0.86;
  struct Record {
    double score;
    KeyId id;
  };
  std::vector<Record> records;
  FragmentScorer scorer(j, min);
  for (std::size_t n = 0; n < candidates.size(); ++n) {
    const KeyId id = candidates[n];
    if (n + 8 < candidates.size()) m.entries.prefetch_lengths(candidates[n + 8]);
    if (n + 4 < candidates.size()) m.entries.prefetch_text(candidates[n + 4]);
    // Cheap bounds from the key's lengths (placeholders counted as words and letters): too few words, or too few
    // letters for any window to come near the reading.
    const std::size_t spaceless = m.entries.shape(id).spaceless;
    const std::size_t pieces = m.entries.length(id) - spaceless + 1;
    if (pieces <= c || spaceless + scorer.max_limit < j.size()) continue;
    const Entry& e = m.entries.entry(id);
    const double best = scorer.best_window(e.en, c);
    if (best >= min && m.entries.id_of(e.en) == id) records.push_back({best, id});
  }
  if (records.empty()) return std::nullopt;

  const Record* top = &records.front();
  for (const Record& r : records) {
    const Entry& a = m.entries.entry(r.id);
    const Entry& b = m.entries.entry(top->id);
    if (r.score > top->score ||
        (r.score == top->score && (m.entries.rank(r.id) > m.entries.rank(top->id) ||
                                   (m.entries.rank(r.id) == m.entries.rank(top->id) && a.en.size() < b.en.size())))) {
      top = &r;
    }
  }
  const Entry& answer = m.entries.entry(top->id);
  for (const Record& r : records) {
    if (m.entries.entry(r.id).en != answer.en && r.score >= top->score - 0.005) return std::nullopt;
  }
  return line_guess(answer);
}

}  // namespace memory
