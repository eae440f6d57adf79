// The Translator: the translation state of one thread (an engine worker, the phone-chat work, a tool run, or the
// snapshot flow's one behind its mutex). It is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "http/client.h"
#include "memory/segment.h"
#include "translate/context.h"

namespace translate {

// A failed load of the local model: when (monotonic clock) and its error text with its causes.
struct LocalModelFailure {
  std::chrono::steady_clock::time_point at;
  std::string text;
};

struct LocalModel;

// The caps of a Translator's caches: a long play meets ever new misreadings of its lines, which would otherwise grow
// them without end. A cache at its cap is emptied before a new key is stored (a repeated line costs one more request).
inline constexpr std::size_t kLineCacheLines = 4096;
inline constexpr std::size_t kHighlightCacheWords = 2048;

struct Translator {
  Context* context = nullptr;           // shared by every Translator of the program
  std::filesystem::path model_folder;   // the Arabic local model's folder; other languages in sub-folders
  std::string lang_key;                 // the target language the language-dependent state was built for
  std::deque<std::pair<std::string, std::string>> earlier_lines;  // (English, translation), oldest first, at most 3
  std::optional<LocalModelFailure> local_failure;
  std::shared_ptr<LocalModel> local_model;  // loaded on the first "local" translation
  base::Clock clock;  // the local model's hold-back is measured on its steady time
  http::Client http;                    // user agent "tesmir-pc/0.1", the context's time limit
  // Emptied when another entry would take them past their cap (kLineCacheLines, kHighlightCacheWords).
  std::unordered_map<std::string, std::vector<memory::Segment>> line_cache;
  std::unordered_map<std::string, std::vector<std::string>> highlight_cache;  // lower-cased English piece -> keys
  double cost = 0;                      // US dollars spent on language-model calls
  std::uint64_t translations = 0;       // lines translated without the line cache
};

// A new, empty Translator over the context (which must outlive it). Fails with "http client" when no HTTP client
// can be made.
base::Result<Translator> new_translator(Context& context, std::filesystem::path model_folder);

}  // namespace translate
