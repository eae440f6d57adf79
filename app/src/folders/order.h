#pragma once
// Orderings of the main program's own lists: windows and font families by name, picture files by path, and the
// float list of a developer tool. All are stable sorts.

#include <algorithm>
#include <compare>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text.h"

namespace app {

// Path order: component by component (an optional root first, then the names between separators; repeated
// separators and "." names inside the path do not count; a leading "." does), names by their bytes; a path that is
// the start of another comes first.
std::strong_ordering path_compare(std::string_view a, std::string_view b);
inline bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_compare(a.native(), b.native()) < 0;
}

// Ascending by the lower-cased name (the full Unicode lower-case mapping, text::to_lower; byte order); equal names
// keep their order. `name_of` gives an entry's name (a window's title, a font family's name).
template <class T, class NameOf>
void sort_windows_by_name(std::vector<T>& entries, NameOf name_of) {
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(entries.size());
  for (T& e : entries) keyed.emplace_back(text::to_lower(name_of(e)), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = std::move(keyed[i].second);
}
inline void sort_windows_by_name(std::vector<std::string>& names) {
  sort_windows_by_name(names, [](const std::string& s) -> const std::string& { return s; });
}

// Picture files that the developer tools read from a folder: ascending path order.
void sort_paths(std::vector<std::filesystem::path>& paths);

// Ascending IEEE totalOrder (a NaN with the sign bit set first, any other NaN last).
void sort_floats(std::vector<double>& values);

}  // namespace app
