#pragma once
// Small readers of texts and JSON values that the engine, the help-box reader and the content sync share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.h"

namespace config {

// The number of a placeholder mark: any "⟦" at the start and "⟧" at the end taken off, the rest an unsigned decimal
// number with an optional leading "+". Nothing for an empty rest, a sign alone, "-", any other character, or a value
// past the largest unsigned 64-bit number.
std::optional<std::uint64_t> bracket_number(std::string_view text);

// The characters of the text with the Unicode property Alphabetic.
std::size_t count_letters(std::string_view text);

// (name, the text) when the member's value is a JSON text; nothing for any other value.
std::optional<std::pair<std::string, std::string>> text_member(std::string_view name, const json::Value& value);

}  // namespace config
