#pragma once
// The translation memory of one target language: remembered translations keyed by `normalize_key`, an index of
// their look-alike words, the shared lines of the content sync, what was seen on screen when, and the lookup
// statistics. Every operation expects the caller to hold the memory's mutex (MemoryContext) for the whole call.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "memory/entry.h"
#include "memory/segment.h"
#include "memory/segments.h"
#include "status/memory_status.h"

namespace memory {

using Instant = base::Clock::Instant;

// A text hash keyed by a per-table random seed. (Not declared noexcept, so that the standard tables keep each
// node's hash instead of hashing the stored texts again while they walk a bucket.)
struct TextHash {
  using is_transparent = void;
  std::uint64_t seed = 0;
  std::size_t operator()(std::string_view s) const;
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// The lines seen right after a line: at most 2 (line, instant) pairs, oldest first, and a miss counter.
struct Followers {
  std::vector<std::pair<std::string, Instant>> lines;
  std::uint32_t misses = 0;
};

// A translation ready to show.
struct MemoryHit {
  std::vector<Segment> segments;
  std::string source;
  std::string en;
};

// A remembered line that a partial reading stands for.
struct LineGuess {
  std::string en;
  std::string translation;
  std::string source;
};

using KeyId = std::uint32_t;
inline constexpr KeyId kNoKey = UINT32_MAX;

// The main table (key -> entry) with its word index (look-alike folded word -> the keys holding it, in the order the
// keys were added) and its word-pair index (two words next to each other -> the keys holding them so). Keys have
// small ids so that the look-alike search works on arrays.
class EntryTable {
 public:
  explicit EntryTable(std::uint64_t seed = 0);

  std::size_t size() const noexcept { return ids_.size(); }
  const Entry* find(std::string_view key) const;
  KeyId id_of(std::string_view key) const;  // kNoKey when not held
  // For an id that is held (ids come from id_of and the posting lists):
  const Entry& entry(KeyId id) const { return entries_[id]; }
  std::uint8_t rank(KeyId id) const { return meta_[id].rank; }
  std::uint32_t length(KeyId id) const { return meta_[id].chars; }             // characters of the key
  std::uint32_t braces(KeyId id) const;                                        // "{" in the key
  // The key without spaces and with "rn" read as "m", as the look-alike comparison takes it: its length before
  // and after "rn" -> "m", and its count per character class of the comparison's prefilter (exact when
  // `classes_exact`, else some count passed 255).
  struct Shape {
    std::uint32_t spaceless = 0;
    std::uint32_t matched = 0;
    std::uint8_t classes[35] = {};
    bool classes_exact = true;
  };
  const Shape& shape(KeyId id) const { return shapes_[id]; }
  // Asks the processor to load what a search reads of a held key: its lengths first, its text once those have come
  // (so a search over many candidates asks for each a few candidates ahead, without waiting).
  void prefetch_lengths(KeyId id) const {
    __builtin_prefetch(&meta_[id]);
    __builtin_prefetch(&shapes_[id]);
    __builtin_prefetch(&entries_[id]);
  }
  void prefetch_text(KeyId id) const { __builtin_prefetch(entries_[id].en.data()); }
  std::size_t id_limit() const noexcept { return meta_.size(); }               // every id is below this

  // The keys holding a folded word, or null when the word has no list (an emptied list stays).
  const std::vector<KeyId>* postings(std::string_view folded_word) const;
  // The keys whose words, empty pieces and "{...}" placeholders passed over, hold `first` right before `second` (both
  // look-alike folded), in the order the keys were added, into `out` (emptied first; a key of another pair can only
  // be there when the two pairs share a 64-bit hash). Its cost is the length of the pair's bucket, which grows with
  // how often the pair is used, so that a line of common words still has short lists. False, with `out` empty and
  // nothing read, when the bucket holds more than `most` keys.
  bool pair_postings(std::string_view first, std::string_view second, std::vector<KeyId>& out,
                     std::size_t most = SIZE_MAX) const;

  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < meta_.size(); ++i) {
      if (meta_[i].live) f(entries_[i]);
    }
  }

  // Adds or replaces the entry under its en (which must be its key). A replaced entry keeps its postings.
  void put(Entry e);
  // The same, except that with `keep_higher` a held entry of a higher rank stays (then false).
  bool put_unless_outranked(Entry e, bool keep_higher = true);
  // Room for about `n` keys.
  void reserve(std::size_t n);
  // Many keys added at once (a store file's load): from begin_bulk to end_bulk the word-pair index is left alone (it
  // lists nothing meanwhile), and end_bulk builds it for every held key in one pass.
  void begin_bulk() { pairs_deferred_ = true; }
  void end_bulk();
  // Removes a key and takes it off the posting lists of its words. False when it was not held.
  bool remove(std::string_view key);

  // Breaches of the table's invariants, each described in a line; empty when the table is sound.
  std::vector<std::string> check() const;

 private:
  // What the look-alike search reads of every candidate, kept apart from the entries so that it stays compact.
  struct Meta {
    std::uint32_t chars = 0;
    std::uint16_t braces = 0;  // 0xFFFF: that many or more, counted again when asked
    std::uint8_t rank = 1;
    bool live = false;
  };
  void add_new(Entry e, std::uint8_t rank);  // a key that ids_ already names with the next id
  // A word pair's place in the pair index: its bucket and, to tell the pairs of one bucket apart, a tag.
  struct PairSlot {
    std::size_t bucket = 0;
    std::uint32_t tag = 0;
    auto operator<=>(const PairSlot&) const = default;
  };
  struct PairPosting {
    KeyId id = 0;
    std::uint32_t tag = 0;
  };
  PairSlot pair_slot(std::string_view first, std::string_view second) const;
  PairSlot pair_slot_of(std::uint64_t first_hash, std::uint64_t second_hash) const;
  void pair_slots_of(std::string_view key, std::vector<PairSlot>& out) const;  // sorted, each once
  void grow_pairs(std::size_t keys);  // at least `keys` buckets (a power of two), every live key listed again
  void rebuild_pairs(std::size_t buckets);
  std::vector<std::string> check_pairs() const;

  TextMap<KeyId> ids_;
  std::vector<Entry> entries_;  // by id
  std::vector<Meta> meta_;      // by id
  std::vector<Shape> shapes_;   // by id
  TextMap<std::vector<KeyId>> words_;
  TextHash pair_hash_;
  std::vector<std::vector<PairPosting>> pairs_;  // bucket -> the keys holding a pair of it, by id, with its tag
  std::vector<PairSlot> pair_buf_;               // scratch of put and remove
  bool pairs_deferred_ = false;                  // between begin_bulk and end_bulk
  std::string fold_buf_;                   // scratch of put and remove
  std::vector<std::string_view> fold_words_;
  std::u32string shape_chars_;
};

// Working space of the look-alike search, reused between calls; not part of what the memory holds.
struct SimilarScratch {
  std::vector<std::uint32_t> stamp;
  std::vector<std::uint64_t> count;
  std::vector<KeyId> order;
  std::uint32_t epoch = 0;
  std::u32string chars;
  std::vector<std::uint32_t> rows;
};

struct TranslationMemory {
  // Fresh tables with a new random hash seed; `clock` (the system's unless a test gives its own) times the seen
  // lines and the alternatives on its steady time.
  explicit TranslationMemory(base::Clock clock = {});
  // The same with a given hash seed.
  TranslationMemory(base::Clock clock, std::uint64_t seed);

  std::filesystem::path folder;      // the translation database folder
  std::string language;              // the target language code
  std::filesystem::path store_path;  // folder/"memory-{language}.dat"; empty when the code was refused
  EntryTable entries;
  std::map<std::string, std::vector<Entry>> shared;   // per language, the last installed shared list
  TextMap<std::vector<std::uint64_t>> line_positions;  // shared line -> its script positions
  std::map<std::uint64_t, std::string> script;        // script position -> shared line
  TextMap<Instant> seen;                              // line -> when it was last seen on screen
  TextMap<Followers> followers;                       // line -> the lines seen right after it
  std::map<std::string, std::string, std::less<>> last_met;  // area id -> the key of the line last met there
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  double hit_ms = 0.0;
  double miss_ms = 0.0;
  std::uint64_t failed = 0;  // lines whose translation failed: neither a hit nor a miss, and no time
  std::uint64_t skipped_lines = 0;  // non-blank lines of the memory files that could not be read at load
  TextMap<KeyId> similar_cache;  // asked key ("\x01" + key when trusted only) -> found key or kNoKey
  bool shared_translations = true;
  base::Clock clock;
  SimilarScratch scratch;

  Instant now() const { return clock.now(); }
};

// The text of the error a translation gives when its worker thread ends abnormally.
inline constexpr std::string_view kTranslatorStopped = "the translator stopped";

// Adds an entry under a key (its en becomes the key); empties the similar-line cache.
void add_entry(TranslationMemory& m, std::string key, Entry e);
// Removes a key from the tables; empties the similar-line cache. False when it was not held.
bool remove_key(TranslationMemory& m, std::string_view key);

// The entry that answers a key: its own when trusted, else a trusted look-alike's, else its own; for a key not held,
// the same key without stray "0" words, else its closest look-alike. Null when none. Valid until the next change.
const Entry* get(TranslationMemory& m, std::string_view key);
// Whether the text's key is not empty and answered.
bool contains(TranslationMemory& m, std::string_view text);
// The en of the entry answering the text's key.
std::optional<std::string> translation_of(TranslationMemory& m, std::string_view text);
// The translation of a line, numbers carried over from the line when it was answered by a look-alike.
std::optional<MemoryHit> lookup(TranslationMemory& m, std::string_view text, const std::vector<std::string>& icon_names,
                                const std::vector<Span>& spans);
std::optional<std::pair<std::vector<Segment>, std::string>> lookup_for_app(TranslationMemory& m, std::string_view text,
                                                                          const std::vector<std::string>& icon_names,
                                                                          const std::vector<Span>& spans);
// Entries, reviewed entries and the lookup statistics.
MemoryStatus count_entries(const TranslationMemory& m);

// Breaches of the memory's invariants (keys, word index, cache), one line each; empty when sound.
std::vector<std::string> check_memory(const TranslationMemory& m);

// The one translation memory of the program and its mutex. Built once at start-up for the target language.
class MemoryContext {
 public:
  MemoryContext(std::filesystem::path folder, std::string language, base::Clock clock = {});
  MemoryContext(const MemoryContext&) = delete;
  MemoryContext& operator=(const MemoryContext&) = delete;

  // The memory with its mutex held until the guard goes.
  class Guard {
   public:
    TranslationMemory& operator*() const noexcept { return *memory_; }
    TranslationMemory* operator->() const noexcept { return memory_; }

   private:
    friend class MemoryContext;
    Guard(std::mutex& mu, TranslationMemory& m) : lock_(mu), memory_(&m) {}
    Guard(std::unique_lock<std::mutex> held, TranslationMemory& m) : lock_(std::move(held)), memory_(&m) {}
    std::unique_lock<std::mutex> lock_;
    TranslationMemory* memory_;
  };
  Guard lock() { return Guard(mutex_, memory_); }
  // The memory when its mutex is free at once (held until the guard goes), else none.
  std::optional<Guard> try_lock() {
    std::unique_lock<std::mutex> held(mutex_, std::try_to_lock);
    if (!held.owns_lock()) return std::nullopt;
    return Guard(std::move(held), memory_);
  }

 private:
  std::mutex mutex_;  // held by every Guard, a movable lock the annotations cannot follow
  TranslationMemory memory_;  // reached only through a Guard
};

}  // namespace memory
