// Small text routines of the main program. None of them can fail.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "memory/segment.h"
#include "ocr/types/word.h"

// In namespace app: one of the main program's own pieces, which name each other without a prefix.
namespace app {

// A translated line as the developer tools print it: untagged segments as their text, icons (a tag beginning
// exactly "icon:") as the game-controller emoji U+1F3AE, any other tagged segment as "[" text "]"; nothing between.
std::string segments_text(const std::vector<memory::Segment>& segments);

// Adds the line index of every word to the set.
void extend_id_set(std::set<std::uint32_t>& ids, const std::vector<ocr::OcrWord>& words);

}  // namespace app

// In namespace tesmir_map: the map's percent coding, here so that the account, support and PSN requests share it.
namespace tesmir_map {

// Each UTF-8 byte: ASCII letters, digits and the characters of `kept` unchanged, every other byte "%" and two
// upper-case hex digits. The map's and the services' queries keep "_" and "-"; other callers name their own set.
std::string percent_encode(std::string_view text, std::string_view kept = "_-");

// "+" as a space and percent escapes decoded (a "%" without two hex digits stays as it is), then the bytes read as
// UTF-8 with each invalid sequence replaced by U+FFFD.
std::string form_decode(std::string_view s);

// The query of a URL read as application/x-www-form-urlencoded (the URL Standard): pairs split at "&" (empty pieces
// skipped), name and value at the first "=", "+" as a space, percent escapes decoded, the bytes read as UTF-8 with
// invalid sequences replaced by U+FFFD. A repeated name keeps its last value; no query gives an empty map.
std::unordered_map<std::string, std::string> query_to_map(std::optional<std::string_view> query);

}  // namespace tesmir_map
