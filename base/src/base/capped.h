#pragma once
// A cache with a cap on its entries: a key-value map that would grow past its cap is emptied before the new key goes
// in, so it never holds more than the cap however long the program runs.
//   base::store_capped(line_cache, kLineCacheLines, key, segments);

#include <cstddef>
#include <utility>

namespace base {

// Stores key -> value (a held key is replaced in place); when the key is new and the map holds `cap` entries or more,
// the map is emptied first. Answers whether it was emptied.
template <class Map, class Key, class Value>
bool store_capped(Map& cache, std::size_t cap, Key&& key, Value&& value) {
  const bool emptied = cache.size() >= cap && cache.find(key) == cache.end();
  if (emptied) cache.clear();
  cache.insert_or_assign(std::forward<Key>(key), std::forward<Value>(value));
  return emptied;
}

}  // namespace base
