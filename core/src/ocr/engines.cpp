/*
 * Chooses which entry of a recogniser pair reads a page, from the readiness of the secondary, the
 * stored per-page preferences or the settings. The preferences sit in one process-wide table
 * behind a reader-writer lock: the setter replaces them whole and the lookups read them.
 * recognizer_for_pages also leaves a thread-local mark, so page_reader_mark must be called on the
 * same thread. The choosing functions return references into the pair they were given, which must
 * outlive the result.
 */
#include "ocr/engines.h"

#include <mutex>
#include <optional>
#include <shared_mutex>

#include "base/thread_annotations.h"
#include "config/access.h"

namespace ocr {

namespace {
struct PageRecognizers {
  base::SharedMutex lock;
  // No value means nothing was stored yet, which differs from a stored empty map:
  // recognizer_for_pages looks at primary_by_default only in the first case.
  std::optional<std::map<std::string, std::string>> readers QV_GUARDED_BY(lock);
};

PageRecognizers& page_recognizers() {
  static PageRecognizers table;
  return table;
}

thread_local int t_page_reader_mark = 0;
}  // namespace

OcrEngines attach_secondary(OcrEngines head, std::unique_ptr<Recognizer> second) {
  auto entry = std::make_unique<OcrEngines>();
  entry->recognizer = std::move(second);
  entry->is_secondary = true;
  entry->primary_by_default = false;
  head.secondary = std::move(entry);
  return head;
}

OcrEngines new_engines(OcrEngines head, std::unique_ptr<Recognizer> second) {
  OcrEngines pair = attach_secondary(std::move(head), std::move(second));
  pair.primary_by_default = true;
  return pair;
}

const OcrEngines& pick_recognizer(const OcrEngines& pair) {
  const OcrEngines* second = pair.secondary.get();
  if (second != nullptr && second->recognizer != nullptr && second->recognizer->is_ready()) return *second;
  return pair;
}

const OcrEngines& recognizer_for_page(const OcrEngines& pair, std::string_view page) {
  std::optional<std::string> name;
  {
    auto& t = page_recognizers();
    base::ReaderLock guard(t.lock);
    if (t.readers) {
      auto it = t.readers->find(std::string(page));
      // The name is copied out because a writer may replace the map once the lock is released.
      if (it != t.readers->end()) name = it->second;
    }
  }
  if (name && *name == "system") return pair;
  return pick_recognizer(pair);
}

const OcrEngines& recognizer_for_pages(const OcrEngines& pair, const std::vector<std::string>& pages) {
  bool stored = false;
  bool any_paddle = false;
  bool any_system = false;
  {
    auto& t = page_recognizers();
    base::ReaderLock guard(t.lock);
    if (t.readers) {
      stored = true;
      for (const auto& key : pages) {
        if (key == "pause_map" || key == "pause_map_box") continue;
        auto it = t.readers->find(key);
        if (it == t.readers->end()) continue;
        if (it->second == "paddle") any_paddle = true;
        if (it->second == "system") any_system = true;
      }
    }
  }
  if (stored) {
    // One "paddle" page outweighs any number of "system" pages. Mark 2 records the preference, so
    // it stays 2 even when pick_recognizer falls back to the head.
    if (any_paddle) {
      t_page_reader_mark = 2;
      return pick_recognizer(pair);
    }
    t_page_reader_mark = any_system ? 1 : 0;
    return pair;
  }
  t_page_reader_mark = 0;
  return pair.primary_by_default ? pair : pick_recognizer(pair);
}

const OcrEngines& recognizer_for_reader_key(const OcrEngines& pair, const config::Config& settings,
                                            std::string_view key) {
  return config::reader_for_here(settings, key) ? pick_recognizer(pair) : pair;
}

int page_reader_mark() { return t_page_reader_mark; }

void set_page_recognizers(std::map<std::string, std::string> readers) {
  auto& t = page_recognizers();
  base::WriterLock guard(t.lock);
  t.readers = std::move(readers);
}

void reset_page_recognizers_for_tests() {
  auto& t = page_recognizers();
  base::WriterLock guard(t.lock);
  t.readers.reset();
}

}  // namespace ocr
