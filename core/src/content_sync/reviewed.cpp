#include "content_sync/reviewed.h"

#include "content_sync/brackets.h"
#include "memory/engines.h"
#include "memory/keys.h"
#include "text/text.h"

namespace config {

std::optional<memory::Entry> reviewed_entry(const json::Value& value) {
  const json::Array* list = value.as_array();
  if (!list || list->size() < 2) return std::nullopt;
  const std::string* en = (*list)[0].as_string();
  const std::string* ar = (*list)[1].as_string();
  if (!en || !ar) return std::nullopt;
  std::string key = memory::normalize_key(content_sync::brackets_to_braces(*en));
  if (key.empty() || text::trim(*ar).empty()) return std::nullopt;
  return memory::Entry{std::move(key), content_sync::brackets_to_braces(*ar),
                       std::string(memory::engine_id(memory::Engine::reviewed)), std::nullopt, {}};
}

}  // namespace config
