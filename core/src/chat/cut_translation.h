#pragma once
// A known translation cut to the share of its source text that the game shows, for texts the game ends with dots.

#include <string>
#include <string_view>

namespace chat {

// The translation shortened to (shown length / full length) of its characters, at a word boundary (by characters
// for Japanese and Chinese), without trailing punctuation and followed by "…"; unchanged when the shown text is
// as long as the full one. Lengths count characters.
std::string cut_translation(std::string_view translation, std::string_view shown, std::string_view full);

}  // namespace chat
