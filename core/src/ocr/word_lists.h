#pragma once
// The process-wide word lists that the content sync installs: replacements for the contraction repair, and words that
// never or always count as language for ocr::looks_like_text.

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace json {
class Value;
}

namespace ocr {

struct WordLists {
  // (lower-cased key, replacement as written), in the byte order of the synced member names.
  std::vector<std::pair<std::string, std::string>> words;
  // Lower-cased words that never count as language.
  std::vector<std::string> junk;
  // Lower-cased words that always count as language.
  std::vector<std::string> ok;

  bool operator==(const WordLists&) const = default;
};

// The lists of a synced word-list object {"words": {name: replacement, ...}, "junk": [...], "ok": [...]}. Names and
// list entries are lower-cased; non-string values and elements are skipped; a missing member, a member of another
// type, or a value that is no object at all gives empty lists.
WordLists read_word_lists(const json::Value& value);

// One entry of the "words" object: (the key lower-cased, the text) when the value is a JSON text; nothing otherwise.
std::optional<std::pair<std::string, std::string>> word_pair_from_entry(std::string_view key, const json::Value& value);

// Replaces the installed lists. The three lists change together: a reader sees all old or all new lists. The old
// lists are freed after the lock is released.
void set_word_lists(WordLists lists);

// Read access to the installed lists, holding the shared lock for as long as the view lives.
class WordListsView {
 public:
  WordListsView();
  const WordLists& operator*() const { return *lists_; }
  const WordLists* operator->() const { return lists_; }

 private:
  std::shared_lock<std::shared_mutex> lock_;
  const WordLists* lists_;
};

// The synced replacement of a key (first matching entry), copied out under the shared lock.
std::optional<std::string> synced_replacement(std::string_view key);

}  // namespace ocr
