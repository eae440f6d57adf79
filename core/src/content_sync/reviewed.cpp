#include "content_sync/reviewed.h"

#include "content_sync/brackets.h"
#include "memory/engines.h"
#include "memory/keys.h"
#include "text/text.h"

namespace config {

namespace {

// The entry of a pair whose translation the caller hands over (copied or moved): a text without "[" is already
// written with braces, so it is taken as it is.
std::optional<memory::Entry> entry_of(std::string_view en, std::string ar) {
  std::string key = en.find('[') == std::string_view::npos ? memory::normalize_key(en)
                                                           : memory::normalize_key(content_sync::brackets_to_braces(en));
  if (key.empty() || text::trim(ar).empty()) return std::nullopt;
  if (ar.find('[') != std::string::npos) ar = content_sync::brackets_to_braces(ar);
  return memory::Entry{std::move(key), std::move(ar), std::string(memory::engine_id(memory::Engine::reviewed)),
                       std::nullopt, {}};
}

}  // namespace

std::optional<memory::Entry> reviewed_entry(const json::Value& value) {
  const json::Array* list = value.as_array();
  if (!list || list->size() < 2) return std::nullopt;
  const std::string* en = (*list)[0].as_string();
  const std::string* ar = (*list)[1].as_string();
  if (!en || !ar) return std::nullopt;
  return entry_of(*en, *ar);
}

std::optional<memory::Entry> reviewed_entry(json::Value&& value) {
  json::Array* list = value.as_array();
  if (!list || list->size() < 2) return std::nullopt;
  const std::string* en = (*list)[0].as_string();
  std::string* ar = (*list)[1].as_string();
  if (!en || !ar) return std::nullopt;
  return entry_of(*en, std::move(*ar));
}

}  // namespace config
