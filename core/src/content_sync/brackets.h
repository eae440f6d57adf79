#pragma once
// Numbered placeholders of downloaded text: the maker's service may write them [0], [12]; the memory writes {0}, {12}.

#include <string>
#include <string_view>

namespace content_sync {

// The text with every "[" + ASCII digits + "]" written "{" + digits + "}"; everything else, braces and other digits
// included, copied unchanged.
std::string brackets_to_braces(std::string_view text);

}  // namespace content_sync
