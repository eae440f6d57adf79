#pragma once
// Plain words for comparing two texts, and the placeholder run appended to a translated line that lost its
// placeholders.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// The next plain word of `text` from `pos` on (advancing `pos`): the text is split at white space, each word is
// lower-cased and keeps only ASCII digits and letters, the alphabetic characters from U+00AA on and the numeric ones
// from U+00B2 on; words left empty are skipped. Nothing at the end of the text.
std::optional<std::string> next_plain_word(std::string_view text, std::size_t& pos);

// Appends "{i}" for each i from start to end inclusive; nothing for an empty range.
void placeholder_run(std::uint64_t start, std::uint64_t end, std::string& out);

}  // namespace engine
