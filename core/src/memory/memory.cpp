/*
 * Holds the tables behind remembered translations and answers a line of text from them. A line is
 * put in key form, its key is resolved to a held entry (its own, or a look-alike's), and the
 * entry's translation is fitted to the line's numbers, icons and spans. Keys get ids in rising
 * order; the entries, the data read by the look-alike search, the word lists and the word-pair
 * buckets all refer to a key by that id, so they have to change together. Adding or removing a key
 * through the memory also empties the cache of look-alike answers, which stores ids. The check
 * functions recompute the derived data and report where it disagrees.
 */
#include "memory/memory.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "memory/engines.h"
#include "memory/keys.h"
#include "memory/orderings.h"
#include "memory/similar.h"
#include "memory/store.h"
#include "text/text.h"

namespace memory {

namespace {

// Multiplies to the full 128 bits and folds the high half onto the low one, so that high input
// bits also reach the low result bits, from which the pair index takes its bucket. A zero factor
// gives zero whatever the other one is, which is why callers xor constants in or set a bit first.
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}

// Two 32-bit draws fill the 64 bits; the order in which they are evaluated does not matter.
std::uint64_t fresh_seed() {
  std::random_device rd;
  return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
}

// The distinct look-alike forms of a key's single-space-separated words, sorted: views into `buf`, which gets the
// folded key ("rn" cannot span a space, so folding the whole key folds each word).
void folded_words(std::string_view key, std::string& buf, std::vector<std::string_view>& words) {
  // `words` will point into `buf`, so the views hold only until `buf` is next changed or
  // destroyed.
  buf.clear();
  fold_key_chars(fold_rn(key), buf);
  words.clear();
  std::string_view rest = buf;
  // Runs at least once: an empty key gives one empty word, and two spaces in a row give an empty
  // word between them.
  while (true) {
    const std::size_t sp = rest.find(' ');
    words.push_back(rest.substr(0, sp));
    if (sp == std::string_view::npos) break;
    rest.remove_prefix(sp + 1);
  }
  // `unique` drops only neighbours, so the sort comes first. The result lets a key be listed once
  // per word even when it repeats the word, and lets check() use a binary search.
  sort_strs(words);
  words.erase(std::unique(words.begin(), words.end()), words.end());
}

// The size test also keeps front() and back() off an empty word. "{}" and "{0}" count as
// placeholders, "{0}," does not.
bool placeholder_word(std::string_view w) { return w.size() >= 2 && w.front() == '{' && w.back() == '}'; }

std::uint32_t brace_count(std::string_view s) { return static_cast<std::uint32_t>(std::count(s.begin(), s.end(), '{')); }

bool number_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Tilde slots of a translation: "~", 1 to 4 ASCII letters or digits the first of which is a digit, "~".
std::vector<std::pair<std::size_t, std::size_t>> tilde_slots(std::string_view t) {
  // Gives [begin, end) byte ranges with both tildes inside: "a ~12~" gives (2, 6). "~12345~" gives
  // none, because the scan stops after four characters and finds "5" where the closing tilde has
  // to be.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] == '~' && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9') {
      std::size_t j = i + 1;
      while (j < t.size() && j - (i + 1) < 4 && number_char(t[j])) ++j;
      if (j < t.size() && t[j] == '~') {
        out.emplace_back(i, j + 1);
        // Goes on after the closing tilde so that it cannot open another slot: "~1~2~" holds the
        // one slot "~1~".
        i = j + 1;
        continue;
      }
    }
    ++i;
  }
  return out;
}

// The translation `t` adapted to the numbers of `source`, or nothing when that cannot be done safely.
std::optional<std::string> carry_numbers(std::string_view t, std::string_view source) {
  const auto tildes = tilde_slots(t);
  std::vector<std::pair<std::size_t, std::size_t>> slots = tildes;
  // Digits within a tilde slot are already covered by it; adding their span too would count one
  // number twice and upset the comparison of counts below.
  for (const auto& span : number_spans(t)) {
    const bool inside = std::any_of(tildes.begin(), tildes.end(), [&](const auto& s) {
      return span.first >= s.first && span.second <= s.second;
    });
    if (!inside) slots.push_back(span);
  }
  sort_pairs(slots);
  const auto numbers = number_spans(source);
  if (slots.empty() && numbers.empty()) return std::string(t);
  // With as many slots as numbers, and the same text in the same order, the translation already
  // fits and stays as it is, however many numbers there are.
  if (slots.size() == numbers.size()) {
    bool same = true;
    for (std::size_t i = 0; i < slots.size() && same; ++i) {
      same = t.substr(slots[i].first, slots[i].second - slots[i].first) ==
             source.substr(numbers[i].first, numbers[i].second - numbers[i].first);
    }
    if (same) return std::string(t);
  }
  // A single number can only belong in the single slot, so it replaces the slot whole, tildes
  // included: slot "~3~" and number "7" give "7". With several differing numbers the translation
  // may order them otherwise than the source, so the pairing is unknown and nothing is returned.
  // Differing counts end the same way.
  if (slots.size() == 1 && numbers.size() == 1) {
    std::string out(t.substr(0, slots[0].first));
    out.append(source.substr(numbers[0].first, numbers[0].second - numbers[0].first));
    out.append(t.substr(slots[0].second));
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::size_t TextHash::operator()(std::string_view s) const {
  constexpr std::uint64_t k1 = 0xa0761d6478bd642fULL;
  constexpr std::uint64_t k2 = 0xe7037ed1a0b428dbULL;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  // The length goes in before any byte, so that the zero padding of the last block does not make a
  // text look the same as one that really ends in zero bytes.
  std::uint64_t h = seed ^ mix(n ^ k1, k2);
  // Takes 16 bytes a round and leaves 0 to 15 for the tail. The bytes are read with memcpy because
  // the text may start at any alignment.
  while (n >= 16) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    h = mix(a ^ h ^ k1, b ^ seed ^ k2);
    p += 16;
    n -= 16;
  }
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  // A tail of 13 bytes puts 8 in `a` and 5 in `b`; one of 5 bytes goes to `a` alone. The copies
  // stop at the end of the text, and the bytes not filled stay zero.
  if (n > 8) {
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, n - 8);
  } else if (n > 0) {
    std::memcpy(&a, p, n);
  }
  h = mix(a ^ h ^ k2, b ^ seed ^ (static_cast<std::uint64_t>(n) << 56) ^ k1);
  return static_cast<std::size_t>(mix(h ^ k1, k2 ^ seed));
}

// The one seed is varied for each hash, so that the keys, the words and the word pairs are hashed
// independently of each other.
EntryTable::EntryTable(std::uint64_t seed)
    : ids_(0, TextHash{seed}), words_(0, TextHash{seed ^ 0x5bd1e995ULL}), pair_hash_{seed ^ 0x27d4eb2f165667c5ULL} {}

const Entry* EntryTable::find(std::string_view key) const {
  const auto it = ids_.find(key);
  return it == ids_.end() ? nullptr : &entries_[it->second];
}

KeyId EntryTable::id_of(std::string_view key) const {
  const auto it = ids_.find(key);
  return it == ids_.end() ? kNoKey : it->second;
}

const std::vector<KeyId>* EntryTable::postings(std::string_view folded_word) const {
  const auto it = words_.find(folded_word);
  return it == words_.end() ? nullptr : &it->second;
}

bool EntryTable::pair_postings(std::string_view first, std::string_view second, std::vector<KeyId>& out,
                               std::size_t most) const {
  out.clear();
  // This has to come before pair_slot, whose mask needs at least one bucket. During a bulk load
  // the answer is true with an empty list, which a caller cannot tell from a pair that no key
  // holds.
  if (pairs_.empty() || pairs_deferred_) return true;
  const PairSlot slot = pair_slot(first, second);
  const auto& bucket = pairs_[slot.bucket];
  // The limit is on the whole bucket, other pairs included, since that is what the loop would have
  // to walk.
  if (bucket.size() > most) return false;
  for (const PairPosting& p : bucket) {
    if (p.tag == slot.tag) out.push_back(p.id);
  }
  return true;
}

EntryTable::PairSlot EntryTable::pair_slot(std::string_view first, std::string_view second) const {
  return pair_slot_of(pair_hash_(first), pair_hash_(second));
}

// The two hashes are treated differently, so "a b" and "b a" get different places. Setting the low
// bit of `second` keeps that factor from being zero. The mask works only while the number of
// buckets is a power of two: 1024 buckets take the low ten bits, and the tag is the upper 32 bits.
// A slot worked out for one bucket count is wrong after the index grows.
EntryTable::PairSlot EntryTable::pair_slot_of(std::uint64_t first, std::uint64_t second) const {
  const std::uint64_t h = mix(first ^ 0x9e3779b97f4a7c15ULL, second | 1);
  return PairSlot{static_cast<std::size_t>(h) & (pairs_.size() - 1), static_cast<std::uint32_t>(h >> 32)};
}

void EntryTable::pair_slots_of(std::string_view key, std::vector<PairSlot>& out) const {
  out.clear();
  // the whole key folded at once ("rn" cannot span a space and folding keeps the spaces, so its words are the
  // key's words folded, in step with them)
  std::string folded;
  // Folding can change a word's byte length, so the key and its folded form are walked with a
  // cursor each.
  fold_key_chars(fold_rn(key), folded);
  std::uint64_t previous = 0;  // the previous word's hash
  bool has_previous = false;
  for (std::size_t at = 0, folded_at = 0;;) {
    const std::size_t end = std::min(key.find(' ', at), key.size());
    const std::size_t folded_end = std::min(folded.find(' ', folded_at), folded.size());
    const std::string_view word = key.substr(at, end - at);
    // `previous` is left alone when a word is passed over, so its neighbours become a pair: "open
    // {0} door" gives the pair "open", "door". A key with fewer than two remaining words has no
    // pairs.
    if (!word.empty() && !placeholder_word(word)) {
      const std::uint64_t h = pair_hash_(std::string_view(folded).substr(folded_at, folded_end - folded_at));
      if (has_previous) out.push_back(pair_slot_of(previous, h));
      previous = h;
      has_previous = true;
    }
    if (end >= key.size()) break;
    at = end + 1;
    folded_at = folded_end + 1;
  }
  // A pair that occurs twice in the key has to be listed once, and check_pairs searches this list
  // by bisection.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void EntryTable::grow_pairs(std::size_t keys) {
  // Starting at 1024 and only doubling keeps the count a power of two, as pair_slot_of needs: 1500
  // keys get 2048 buckets. When the count stays the same, nothing is rebuilt.
  std::size_t n = pairs_.empty() ? 1024 : pairs_.size();
  while (n < keys) n *= 2;
  if (n != pairs_.size()) rebuild_pairs(n);
}

// Every key's pairs worked out once, and every bucket sized before it is filled (no list grows step by step).
void EntryTable::rebuild_pairs(std::size_t buckets) {
  struct Listed {
    std::uint32_t bucket, tag;
    KeyId id;
  };
  // Comes first because it drops the old lists and sets the bucket count that pair_slots_of reads.
  pairs_.assign(buckets, {});
  std::vector<Listed> listed;
  std::vector<std::uint32_t> sizes(buckets, 0);
  // Going up by id is what leaves each bucket in id order, which pair_postings passes on to its
  // callers. Removed keys keep their id as a gap and are skipped.
  for (std::size_t id = 0; id < meta_.size(); ++id) {
    if (!meta_[id].live) continue;
    pair_slots_of(entries_[id].en, pair_buf_);
    for (const PairSlot& s : pair_buf_) {
      listed.push_back({static_cast<std::uint32_t>(s.bucket), s.tag, static_cast<KeyId>(id)});
      ++sizes[s.bucket];
    }
  }
  for (std::size_t b = 0; b < buckets; ++b) pairs_[b].reserve(sizes[b]);
  for (const Listed& l : listed) pairs_[l.bucket].push_back({l.id, l.tag});
}

void EntryTable::end_bulk() {
  if (!pairs_deferred_) return;
  pairs_deferred_ = false;
  // Sized by the ids given out, gaps included, because add_new and check_pairs compare the bucket
  // count with ids. The rebuild is called directly: grow_pairs would skip it when the count had
  // not changed, and the keys added during the bulk load would stay unlisted.
  std::size_t n = 1024;
  while (n < meta_.size()) n *= 2;
  rebuild_pairs(n);
}

void EntryTable::reserve(std::size_t n) {
  ids_.reserve(n);
  entries_.reserve(n);
  meta_.reserve(n);
  shapes_.reserve(n);
  if (!pairs_deferred_) grow_pairs(n);
}

// Replaces a held entry whatever its rank.
void EntryTable::put(Entry e) { put_unless_outranked(std::move(e), false); }

// Relies on the caller having stored this same next id in `ids_`. `e` is read throughout and moved
// into the table only at the end.
void EntryTable::add_new(Entry e, std::uint8_t rank) {
  const auto id = static_cast<KeyId>(meta_.size());
  Meta meta;
  meta.chars = static_cast<std::uint32_t>(text::char_count(e.en));
  // Clipped to fit 16 bits; braces() counts again when it meets the clipped value.
  meta.braces = static_cast<std::uint16_t>(std::min<std::uint32_t>(brace_count(e.en), 0xFFFF));
  meta.rank = rank;
  meta.live = true;
  Shape shape;
  shape.spaceless = meta.chars - static_cast<std::uint32_t>(std::count(e.en.begin(), e.en.end(), ' '));
  match_chars(e.en, true, shape_chars_);
  shape.matched = static_cast<std::uint32_t>(shape_chars_.size());
  std::int32_t counts[kMatchClasses] = {};
  match_classes(shape_chars_, counts);
  for (std::size_t k = 0; k < kMatchClasses; ++k) {
    // A count above 255 is stored as 255, so the flag tells the search that the stored counts are
    // then lower bounds.
    if (counts[k] > 255) shape.classes_exact = false;
    shape.classes[k] = static_cast<std::uint8_t>(std::min(counts[k], 255));
  }
  folded_words(e.en, fold_buf_, fold_words_);
  for (std::string_view w : fold_words_) {
    auto w_it = words_.find(w);
    // The word is copied into the table because `w` only points into the scratch buffer, which the
    // next key overwrites.
    if (w_it == words_.end()) w_it = words_.emplace(std::string(w), std::vector<KeyId>{}).first;
    w_it->second.push_back(id);
  }
  // about one bucket a key, so that a pair's list holds few keys of other pairs
  if (!pairs_deferred_) {
    // Growing lists the keys in `meta_`, which does not hold this one yet. That is why it is
    // pushed to `meta_` further down: pushed before this, it would be listed by the rebuild and
    // again by the loop below.
    if (pairs_.size() <= id) grow_pairs(static_cast<std::size_t>(id) + 1);
    pair_slots_of(e.en, pair_buf_);
    for (const PairSlot& s : pair_buf_) pairs_[s.bucket].push_back({id, s.tag});
  }
  entries_.push_back(std::move(e));
  meta_.push_back(meta);
  shapes_.push_back(shape);
}

bool EntryTable::put_unless_outranked(Entry e, bool keep_higher) {
  const std::uint8_t rank = engine_kind(e.source);
  // Looks the key up and claims the next id in one step. The key is copied here, before `e` is
  // moved.
  const auto [it, added] = ids_.try_emplace(e.en, static_cast<KeyId>(meta_.size()));
  if (!added) {
    Meta& meta = meta_[it->second];
    // Only a strictly higher held rank wins; with equal ranks the new entry replaces the old one.
    // The key text is the same, so the id, the lengths and the lists stay valid and only the rank
    // and the entry change.
    if (keep_higher && meta.rank > rank) return false;
    meta.rank = rank;
    entries_[it->second] = std::move(e);
    return true;
  }
  try {
    add_new(std::move(e), rank);
  } catch (...) {
    ids_.erase(it);  // out of memory: the tables stay as they were
    throw;
  }
  return true;
}

// A key with 70000 braces is stored as 65535 and counted again from its text; smaller counts come
// straight from the stored value.
std::uint32_t EntryTable::braces(KeyId id) const {
  const std::uint16_t b = meta_[id].braces;
  return b < 0xFFFF ? b : brace_count(entries_[id].en);
}

bool EntryTable::remove(std::string_view key) {
  const auto it = ids_.find(key);
  if (it == ids_.end()) return false;
  const KeyId id = it->second;
  // From here on the words come from the entry's own text, so `key` is not read again after the
  // table's copy of it is gone.
  ids_.erase(it);
  folded_words(entries_[id].en, fold_buf_, fold_words_);
  for (std::string_view w : fold_words_) {
    const auto w_it = words_.find(w);
    if (w_it == words_.end()) continue;
    auto& list = w_it->second;
    // Erases without changing the order of the rest, so the list stays in the order the keys were
    // added.
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
  }
  if (!pairs_deferred_) {
    pair_slots_of(entries_[id].en, pair_buf_);
    for (const PairSlot& s : pair_buf_) {
      auto& list = pairs_[s.bucket];
      // Matches by id and not by tag: if two of the key's pairs share a bucket, the first pass
      // takes both and the second finds nothing.
      list.erase(std::remove_if(list.begin(), list.end(), [&](const PairPosting& p) { return p.id == id; }),
                 list.end());
    }
  }
  // The place is blanked but stays, since erasing it would shift the ids after it. New ids come
  // from the size of `meta_`, so a removed id is not given out again.
  entries_[id] = Entry{};
  meta_[id] = Meta{};
  shapes_[id] = Shape{};
  return true;
}

// Checks both directions: that the held keys are listed under their words, and that the listed ids
// are held keys with that word. It uses its own buffers, as a const method cannot write the
// scratch ones.
std::vector<std::string> EntryTable::check() const {
  std::vector<std::string> problems;
  std::string buf;
  std::vector<std::string_view> words;
  std::size_t live = 0;
  for (const Meta& n : meta_) live += n.live;
  if (live != ids_.size()) problems.push_back("live entries " + std::to_string(live) + " != keys " + std::to_string(ids_.size()));
  for (const auto& [key, id] : ids_) {
    if (id >= meta_.size() || !meta_[id].live) {
      problems.push_back("key \"" + key + "\" names no live entry");
      continue;
    }
    const Meta& n = meta_[id];
    const Entry& e = entries_[id];
    if (e.en != key) problems.push_back("key \"" + key + "\" holds an entry with en \"" + e.en + "\"");
    if (n.rank != engine_kind(e.source)) problems.push_back("key \"" + key + "\" has a stale rank");
    const Shape& sh = shapes_[id];
    std::u32string chars;
    match_chars(key, true, chars);
    std::int32_t counts[kMatchClasses] = {};
    match_classes(chars, counts);
    bool classes_ok = true;
    // The recount is clipped to 255 like the stored value, so a clipped count is not reported as
    // stale.
    for (std::size_t k = 0; k < kMatchClasses; ++k) classes_ok &= sh.classes[k] == std::min(counts[k], 255);
    if (n.chars != text::char_count(key) || braces(id) != brace_count(key) || sh.matched != chars.size() ||
        sh.spaceless != n.chars - std::count(key.begin(), key.end(), ' ') || !classes_ok) {
      problems.push_back("key \"" + key + "\" has stale lengths");
    }
    folded_words(key, buf, words);
    for (std::string_view w : words) {
      const auto* list = postings(w);
      const auto times = list ? std::count(list->begin(), list->end(), id) : 0;
      if (times != 1) {
        problems.push_back("key \"" + key + "\" is listed " + std::to_string(times) + " times under \"" +
                           std::string(w) + "\"");
      }
    }
  }
  // The reverse direction finds what the loop above cannot see, such as an id left behind in a
  // list after its key was removed.
  for (const auto& [word, list] : words_) {
    for (KeyId id : list) {
      if (id >= meta_.size() || !meta_[id].live) {
        problems.push_back("word \"" + word + "\" lists a removed key");
        continue;
      }
      folded_words(entries_[id].en, buf, words);
      if (!std::binary_search(words.begin(), words.end(), std::string_view(word))) {
        problems.push_back("word \"" + word + "\" lists \"" + entries_[id].en + "\", which lacks it");
      }
    }
  }
  for (std::string& p : check_pairs()) problems.push_back(std::move(p));
  return problems;
}

std::vector<std::string> EntryTable::check_pairs() const {
  std::vector<std::string> problems;
  if (pairs_deferred_) return {"the pair index is not built (a bulk load did not end)"};
  std::vector<PairSlot> slots;
  for (const auto& [key, id] : ids_) {
    if (id >= meta_.size() || !meta_[id].live) continue;
    // One report is enough here, so the loop ends instead of repeating it for further keys.
    if (pairs_.size() <= id) {
      problems.push_back("the pair index has fewer buckets than keys");
      break;
    }
    pair_slots_of(key, slots);
    for (const PairSlot& s : slots) {
      const auto& list = pairs_[s.bucket];
      // Compares the tag as well as the id, because a key may rightly be in one bucket several
      // times, for different pairs.
      const auto times =
          std::count_if(list.begin(), list.end(), [&](const PairPosting& p) { return p.id == id && p.tag == s.tag; });
      if (times != 1) {
        problems.push_back("key \"" + key + "\" is listed " + std::to_string(times) + " times in pair bucket " +
                           std::to_string(s.bucket));
      }
    }
  }
  for (std::size_t b = 0; b < pairs_.size(); ++b) {
    for (std::size_t i = 0; i < pairs_[b].size(); ++i) {
      const PairPosting& p = pairs_[b][i];
      // Equal neighbouring ids are allowed for the same reason; only a falling id is out of order.
      if (i > 0 && pairs_[b][i - 1].id > p.id) problems.push_back("pair bucket " + std::to_string(b) + " is out of order");
      if (p.id >= meta_.size() || !meta_[p.id].live) {
        problems.push_back("pair bucket " + std::to_string(b) + " lists a removed key");
        continue;
      }
      pair_slots_of(entries_[p.id].en, slots);
      // The slots are worked out with the current bucket count, so this also finds a posting that
      // was left in the bucket of an earlier count.
      if (!std::binary_search(slots.begin(), slots.end(), PairSlot{b, p.tag})) {
        problems.push_back("pair bucket " + std::to_string(b) + " lists \"" + entries_[p.id].en + "\", which lacks it");
      }
    }
  }
  return problems;
}

TranslationMemory::TranslationMemory(base::Clock c) : TranslationMemory(std::move(c), fresh_seed()) {}

// Each table gets a seed of its own derived from the one given, so a fixed seed makes all the
// hashes repeatable.
TranslationMemory::TranslationMemory(base::Clock c, std::uint64_t seed)
    : entries(seed),
      line_positions(0, TextHash{seed + 1}),
      seen(0, TextHash{seed + 2}),
      followers(0, TextHash{seed + 3}),
      similar_cache(0, TextHash{seed + 4}),
      clock(std::move(c)) {}

void add_entry(TranslationMemory& m, std::string key, Entry e) {
  // A new key can be a closer look-alike for a line asked before, including one remembered as
  // having no answer, so no cached answer can be kept.
  if (!m.similar_cache.empty()) m.similar_cache.clear();
  e.en = std::move(key);
  m.entries.put(std::move(e));
}

bool remove_key(TranslationMemory& m, std::string_view key) {
  // A cached id of the removed key would otherwise lead to its blanked entry.
  if (!m.similar_cache.empty()) m.similar_cache.clear();
  return m.entries.remove(key);
}

const Entry* get(TranslationMemory& m, std::string_view key) {
  const KeyId own = m.entries.id_of(key);
  if (own == kNoKey) {
    // The shorter key goes through the whole of get, so it may itself be answered by a look-alike.
    // If it finds nothing, the look-alike search still runs on the full key.
    if (auto fewer = drop_zero_words(key)) {
      if (const Entry* e = get(m, *fewer)) return e;
    }
    const KeyId near = find_similar_id(m, key, false);
    return near == kNoKey ? nullptr : &m.entries.entry(near);
  }
  if (m.entries.rank(own) >= kTrustedRank) return &m.entries.entry(own);
  // The key's own entry is below the trusted rank, so this search accepts trusted look-alikes
  // only; without one, the own entry answers after all.
  const KeyId near = find_similar_id(m, key, true);
  return &m.entries.entry(near != kNoKey ? near : own);
}

bool contains(TranslationMemory& m, std::string_view text) {
  const std::string k = normalize_key(text);
  return !k.empty() && get(m, k) != nullptr;
}

std::optional<std::string> translation_of(TranslationMemory& m, std::string_view text) {
  const std::string k = normalize_key(text);
  if (k.empty()) return std::nullopt;
  const Entry* e = get(m, k);
  if (!e) return std::nullopt;
  return e->en;
}

std::optional<MemoryHit> lookup(TranslationMemory& m, std::string_view text, const std::vector<std::string>& icon_names,
                                const std::vector<Span>& spans) {
  const std::string k = normalize_key(text);
  if (k.empty()) return std::nullopt;
  const Entry* e = get(m, k);
  if (!e) return std::nullopt;

  std::string_view t = e->ar;
  // An alternative is picked by what was recently on screen, so with nothing seen the entry's main
  // translation stands.
  if (!e->alt.empty() && !m.seen.empty()) {
    const Instant now = m.now();
    const Alt* winner = nullptr;
    Instant latest{};
    for (const Alt& alt : e->alt) {
      for (const std::string& after : alt.after) {
        const auto it = m.seen.find(std::string_view(after));
        if (it == m.seen.end()) continue;
        // A sighting dated later than `now` counts as no time ago instead of a negative span.
        const auto elapsed = now > it->second ? now - it->second : Instant::duration::zero();
        // The cast drops fractions, so 59.9 seconds still counts and 60 does not.
        if (std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() > 59) continue;
        // The latest sighting decides; on a tie the alternative listed first stays.
        if (!winner || it->second > latest) {
          winner = &alt;
          latest = it->second;
        }
      }
    }
    if (winner) t = winner->ar;
  }

  std::string translation;
  // When the line's own key answered, the translation is used as stored. Otherwise the entry
  // belongs to a different key, whose numbers may not be those of this line.
  if (e->en == k) {
    translation = std::string(t);
  } else {
    std::string source(text);
    // Stray zeros would count as numbers of the line. "0 Wave 4" becomes "Wave 4", whose one
    // number fits a translation with one slot; with the zero kept there would be two and no
    // answer.
    if (drop_zero_words(k)) {
      source.clear();
      for (std::string_view w : text::split_whitespace(text)) {
        // The word is compared after trimming what is not a letter or digit, so "(0)" is dropped
        // too, while "10" stays.
        if (text::trim_chars(w, [](char32_t c) { return !text::is_alnum(c); }) == "0") continue;
        if (!source.empty()) source.push_back(' ');
        source.append(w);
      }
    }
    auto carried = carry_numbers(t, source);
    // If the numbers cannot be placed, the line counts as not found, which is better than showing
    // the number of another line.
    if (!carried) return std::nullopt;
    translation = std::move(*carried);
  }
  return MemoryHit{fill_template(translation, icon_names, spans), e->source, e->en};
}

std::optional<std::pair<std::vector<Segment>, std::string>> lookup_for_app(TranslationMemory& m, std::string_view text,
                                                                          const std::vector<std::string>& icon_names,
                                                                          const std::vector<Span>& spans) {
  auto hit = lookup(m, text, icon_names, spans);
  if (!hit) return std::nullopt;
  return std::make_pair(std::move(hit->segments), std::move(hit->source));
}

MemoryStatus count_entries(const TranslationMemory& m) {
  MemoryStatus s;
  m.entries.for_each([&](const Entry& e) {
    ++s.entries;
    if (engine_of(e.source) == Engine::reviewed) ++s.reviewed;
  });
  s.hits = m.hits;
  s.misses = m.misses;
  s.failed = m.failed;
  s.skipped = m.skipped_lines;
  // With no hits yet the average is given as 0 instead of dividing by zero; the misses below do
  // the same.
  s.avg_hit_ms = m.hits == 0 ? 0.0 : m.hit_ms / static_cast<double>(m.hits);
  s.avg_miss_ms = m.misses == 0 ? 0.0 : m.miss_ms / static_cast<double>(m.misses);
  return s;
}

std::vector<std::string> check_memory(const TranslationMemory& m) {
  std::vector<std::string> problems = m.entries.check();
  if (m.similar_cache.size() > kSimilarCacheLimit) problems.push_back("the similar-line cache holds too many answers");
  for (const auto& [asked, id] : m.similar_cache) {
    // A remembered "nothing found" names no entry, so there is nothing to verify.
    if (id == kNoKey) continue;
    // The range test has to come first because entry() indexes without a check. Looking the
    // entry's own key up again has to give the same id, which fails for a removed one.
    if (id >= m.entries.id_limit() || m.entries.id_of(m.entries.entry(id).en) != id) {
      problems.push_back("the cached answer for \"" + asked + "\" names a key no longer held");
    }
  }
  // Tests one direction: a script position has to appear in the list of its line. Extra positions
  // in `line_positions` are not reported.
  for (const auto& [n, line] : m.script) {
    const auto it = m.line_positions.find(std::string_view(line));
    if (it == m.line_positions.end() || std::find(it->second.begin(), it->second.end(), n) == it->second.end()) {
      problems.push_back("script position " + std::to_string(n) + " is missing from its line's positions");
    }
  }
  return problems;
}

// The files are loaded while the object is being constructed, before a Guard can be taken from it,
// so the mutex is not needed here.
MemoryContext::MemoryContext(std::filesystem::path folder, std::string language, base::Clock clock)
    : memory_(load_files(folder, language, std::move(clock))) {}

}  // namespace memory
