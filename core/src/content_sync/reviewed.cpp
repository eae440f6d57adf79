/*
 * Turns an English text and its translation into one memory entry. The JSON list form only unpacks
 * its two texts and passes them to the pair form, which holds every conversion and rejection rule,
 * so both routes give equal entries.
 */
#include "content_sync/reviewed.h"

#include "content_sync/brackets.h"
#include "memory/engines.h"
#include "memory/keys.h"
#include "text/text.h"

namespace config {

std::optional<memory::Entry> reviewed_pair(std::string_view en, std::string ar) {
  // A text without "[" is already written with braces, so it is taken as it is.
  std::string key = en.find('[') == std::string_view::npos
                        ? memory::normalize_key(en)
                        : memory::normalize_key(content_sync::brackets_to_braces(en));
  // Tests the normalized key, not the raw English; trimming here only detects a blank translation
  // and does not change what is stored.
  if (key.empty() || text::trim(ar).empty()) return std::nullopt;
  if (ar.find('[') != std::string::npos) ar = content_sync::brackets_to_braces(ar);
  return memory::Entry{
      std::move(key), std::move(ar), std::string(memory::engine_id(memory::Engine::reviewed)), std::nullopt, {}};
}

std::optional<memory::Entry> reviewed_entry(const json::Value& value) {
  const json::Array* list = value.as_array();
  // The size check must come before members 0 and 1 are indexed.
  if (!list || list->size() < 2) return std::nullopt;
  const std::string* en = (*list)[0].as_string();
  const std::string* ar = (*list)[1].as_string();
  if (!en || !ar) return std::nullopt;
  return reviewed_pair(*en, *ar);
}

}  // namespace config
