#pragma once

#include <string>
#include <string_view>

namespace ocr {

// The run of lowercase ASCII letters a-z that ends `text` (empty when its last character is not one).
std::string_view trailing_lowercase(std::string_view text);

// Puts back the space that recognition read as a dot between two lowercase words ("you.are" -> "you are").
// Any other word comes back unchanged. Never fails.
std::string split_dotted_word(std::string_view word);

}  // namespace ocr
