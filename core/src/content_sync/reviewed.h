#pragma once
// A reviewed translation pair of the downloaded list, read into a memory entry.

#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "memory/entry.h"

// In namespace config: with the other small readers of downloaded values; here because it needs the memory's keys.
namespace config {

// A list whose first two members are texts (more are ignored): the English text's memory key (bracket placeholders
// written with braces) and the translation (the same), source "reviewed". Nothing for any other value, an empty
// key or a blank translation.
std::optional<memory::Entry> reviewed_entry(const json::Value& value);
// The same of the two texts themselves (the translation handed over, copied or moved).
std::optional<memory::Entry> reviewed_pair(std::string_view en, std::string ar);

}  // namespace config
