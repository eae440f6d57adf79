#include "ocr/word_lists.h"

#include <mutex>

#include "json/value.h"
#include "text/text.h"

namespace ocr {

namespace {

struct Installed {
  // Guards lists. A plain std::shared_mutex, because WordListsView holds it as a std::shared_lock for the life of the
  // view and hands out the lists under it, which the annotations cannot follow.
  std::shared_mutex lock;
  WordLists lists;
};

Installed& installed() {
  static Installed table;
  return table;
}

std::vector<std::string> lowered_strings(const json::Value* v) {
  std::vector<std::string> out;
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& e : v->arr()) {
    if (const std::string* s = e.as_string()) out.push_back(text::to_lower(*s));
  }
  return out;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> word_pair_from_entry(std::string_view key, const json::Value& value) {
  const std::string* s = value.as_string();
  if (s == nullptr) return std::nullopt;
  return std::make_pair(text::to_lower(key), *s);
}

WordLists read_word_lists(const json::Value& value) {
  WordLists lists;
  if (!value.is_object()) return lists;
  if (const json::Value* words = value.find("words"); words != nullptr && words->is_object()) {
    // The object holds its members in byte order of their names, so of two names that lower-case alike the one
    // that sorts first comes first and wins the lookup.
    for (const auto& [name, replacement] : words->obj()) {
      if (auto pair = word_pair_from_entry(name, replacement)) lists.words.push_back(std::move(*pair));
    }
  }
  lists.junk = lowered_strings(value.find("junk"));
  lists.ok = lowered_strings(value.find("ok"));
  return lists;
}

void set_word_lists(WordLists lists) {
  auto& t = installed();
  {
    std::unique_lock guard(t.lock);
    std::swap(t.lists, lists);
  }
  // `lists` now holds the old lists and is freed here, outside the lock.
}

WordListsView::WordListsView() : lock_(installed().lock), lists_(&installed().lists) {}

std::optional<std::string> synced_replacement(std::string_view key) {
  WordListsView view;
  for (const auto& [k, r] : view->words) {
    if (k == key) return r;
  }
  return std::nullopt;
}

}  // namespace ocr
