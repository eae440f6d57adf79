#pragma once
// Orderings of the provider call for one line: the comparator (translate::cmp) and the sort that applies it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace translate {

// A numbered mark "⟦n⟧" of the line: its number, the last ordinary word before it (trimmed of non-alphanumeric
// characters at both ends, lowered; none when nothing is left), and whether every later word of the line is a mark.
struct MarkRecord {
  std::uint64_t number = 0;
  std::optional<std::string> word;
  bool at_end = false;
};

namespace cmp {
struct by_i64 {
  bool operator()(const MarkRecord& a, const MarkRecord& b) const { return a.number < b.number; }
};
}  // namespace cmp

// Marks by number, unsigned; equal numbers keep their order in the line (stable).
void sort_by_i64(std::vector<MarkRecord>& marks);

}  // namespace translate
