#pragma once
// Orders of the video source's lists: recordings newest name first, and the pictures of a folder played as a video
// by path or by time key then path. All are stable sorts.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "folders/order.h"
#include "order/total_order.h"

namespace video_source {

// Descending byte order of the names (a name that is the start of another sorts after it). `name_of` gives an
// entry's name.
template <class T, class NameOf>
void sort_by_name_desc(std::vector<T>& entries, NameOf name_of) {
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const T& a, const T& b) { return order::bytes_less(name_of(b), name_of(a)); });
}

// Ascending path order (component by component).
template <class T, class PathOf>
void sort_by_path(std::vector<T>& files, PathOf path_of) {
  std::stable_sort(files.begin(), files.end(),
                   [&](const T& a, const T& b) { return app::path_less(path_of(a), path_of(b)); });
}

// Ascending time key (unsigned 64-bit), equal keys by ascending path.
template <class T, class KeyOf, class PathOf>
void sort_by_key_then_path(std::vector<T>& files, KeyOf key_of, PathOf path_of) {
  std::stable_sort(files.begin(), files.end(), [&](const T& a, const T& b) {
    const std::uint64_t ka = key_of(a), kb = key_of(b);
    if (ka != kb) return ka < kb;
    return app::path_less(path_of(a), path_of(b));
  });
}

}  // namespace video_source
