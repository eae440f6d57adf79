#pragma once
// Orderings of the translation memory: each comparator (memory::cmp) and the sort that applies it in place. Texts
// compare in byte order (order/total_order.h), scores under IEEE 754 totalOrder. All but the score ordering are
// unstable sorts: their callers read only what ties cannot change.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "order/total_order.h"

namespace memory {

// The keys that the word index lists under one word (key ids).
using KeyList = std::vector<std::uint32_t>;
// A candidate key id and how many of the chosen word lists hold it.
using CandidateCount = std::pair<std::uint32_t, std::uint64_t>;
// A byte span [start, end) of a line: one number or mark.
using ByteSpan = std::pair<std::size_t, std::size_t>;

namespace cmp {
struct bytes {
  bool operator()(std::string_view a, std::string_view b) const { return order::bytes_less(a, b); }
};
// The number of keys under the word, fewest first.
struct refs_by_key {
  bool operator()(const KeyList* a, const KeyList* b) const { return a->size() < b->size(); }
};
struct count_desc {
  bool operator()(const CandidateCount& a, const CandidateCount& b) const { return a.second > b.second; }
};
// Score highest first under totalOrder (+0 before -0); what follows the score is not compared.
struct score_desc {
  template <class T>
  bool operator()(const std::pair<double, T>& a, const std::pair<double, T>& b) const {
    return order::total_less(b.first, a.first);
  }
};
struct pairs {
  bool operator()(const ByteSpan& a, const ByteSpan& b) const {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  }
};
}  // namespace cmp

// A key's words in byte order (unstable; equal words are identical).
void sort_strs(std::vector<std::string_view>& words);
void sort_strings(std::vector<std::string>& words);

// Word lists, the rarest word first; lists of equal length in any order (unstable).
void sort_refs_by_key(std::vector<const KeyList*>& lists);

// Candidates by count, largest first; equal counts in any order (unstable).
void sort_by_count_desc(std::vector<CandidateCount>& candidates);

// Scored candidates, best first; equal scores keep their order (stable).
template <class T>
void sort_by_score_desc(std::vector<std::pair<double, T>>& scored) {
  std::stable_sort(scored.begin(), scored.end(), cmp::score_desc{});
}

// Spans by start, then end (unstable; equal spans are identical, so the result is fully determined).
void sort_pairs(std::vector<ByteSpan>& spans);

}  // namespace memory
