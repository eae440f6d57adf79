#pragma once
// The look-alike search of one pass over many menu texts (the menu translations, the requested set): the same
// answers as testing every text with `similar_menu_text`, but ASCII texts are kept in buckets by length, so that only
// the lengths the length rule lets through are visited, and each carries its character counts, so that most of those
// are refused by one comparison of 32 counts before any edit distance is worked out. Owned by one pass (one thread).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Whether every byte is below 0x80.
bool ascii_text(std::string_view s);

class MenuTextIndex {
 public:
  // Adds a text; `rank` orders the answers of `first_similar`.
  void add(std::string_view text, std::size_t rank);

  // The lowest rank among the texts similar to `query` (as `similar_menu_text(text, query)` decides), or none.
  std::optional<std::size_t> first_similar(std::string_view query) const;

  // Whether some text is similar to `query`.
  bool any_similar(std::string_view query) const;

  std::size_t size() const { return size_; }

 private:
  using Counts = std::array<std::uint8_t, 32>;
  struct Entry {
    Counts counts;
    std::uint32_t offset = 0;  // into bytes_ (lower-cased)
    std::size_t rank = 0;
  };
  struct Other {
    std::string text;
    std::size_t rank = 0;
  };

  // The lowest similar rank, or with `any` the first similar text met.
  std::optional<std::size_t> find(std::string_view query, bool any) const;

  std::string bytes_;                           // every ASCII text, lower-cased, one after another
  std::vector<std::vector<Entry>> by_length_;  // ASCII texts by their length
  std::vector<Other> others_;                   // texts with other characters, tested one by one
  std::size_t size_ = 0;
};

}  // namespace engine
