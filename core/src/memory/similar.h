#pragma once
// Look-alike lines: the memory key that a slightly misread line most likely stands for.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory/memory.h"

namespace memory {

// The held key that best matches `key`, or nothing; with `trusted_only`, only entries of rank 5 or more. Answers
// (found or not) are cached until the memory changes; the cache is emptied when it would grow past 2048 answers.
std::optional<std::string> find_similar(TranslationMemory& m, std::string_view key, bool trusted_only);
// The same, as the id of the key (kNoKey for nothing).
KeyId find_similar_id(TranslationMemory& m, std::string_view key, bool trusted_only);

// The key of a reviewed entry that the text most likely reads, when it leads the next candidate clearly.
std::optional<std::string> guess_reviewed_line(TranslationMemory& m, std::string_view text);

// How well a candidate line matches a reading (its key and the key's variants): (comparable, score). A candidate of
// at most 3 characters without spaces is not comparable; a reading cut off in its last word scores 1.
std::pair<bool, double> match_score(std::string_view key, std::string_view candidate,
                                    const std::vector<std::string>& variants);

// The key first, then the key with up to two droppable words cut from its start and/or its end.
std::vector<std::string> line_variants(const TranslationMemory& m, std::string_view key);
// Whether edge words may be cut: none, or short (under 5 characters), or at most 10 characters of words that the
// word index does not know.
bool edge_words_droppable(const TranslationMemory& m, const std::vector<std::string_view>& words);

// Counting of candidate keys over posting lists in m.scratch, shared by the searches of the memory: a new round
// (every candidate uncounted, the order empty); then the counted candidates (count above 0), the count UINT64_MAX
// first and then from `lists` down to 1, equal counts in the order they were first counted; at most `limit`.
void begin_count(TranslationMemory& m);
std::vector<KeyId> ranked_candidates(const SimilarScratch& s, std::size_t lists, std::size_t limit);

// The cache size past which the similar-line cache is emptied.
inline constexpr std::size_t kSimilarCacheLimit = 2048;

}  // namespace memory
