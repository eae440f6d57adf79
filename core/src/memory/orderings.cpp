/*
 * Runs std::sort over the caller's vector with the matching memory::cmp comparator.
 */
#include "memory/orderings.h"

namespace memory {

void sort_strs(std::vector<std::string_view>& words) { std::sort(words.begin(), words.end(), cmp::bytes{}); }

void sort_strings(std::vector<std::string>& words) { std::sort(words.begin(), words.end(), cmp::bytes{}); }

// Only the pointers move, not the lists behind them; none may be null, since the comparator reads
// each list's size.
void sort_refs_by_key(std::vector<const KeyList*>& lists) {
  std::sort(lists.begin(), lists.end(), cmp::refs_by_key{});
}

void sort_by_count_desc(std::vector<CandidateCount>& candidates) {
  std::sort(candidates.begin(), candidates.end(), cmp::count_desc{});
}

void sort_pairs(std::vector<ByteSpan>& spans) { std::sort(spans.begin(), spans.end(), cmp::pairs{}); }

}  // namespace memory
