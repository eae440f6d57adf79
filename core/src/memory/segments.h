#pragma once
// Plain-text views of a segment list, its JSON form, and the rebuilding of segments from a translated template.
//
// Translated template: "{n}" stands for the n-th icon of the line (counted from 1 over its icon names);
// "<cN>text</cN>" is a coloured run taking the tag of the N-th entry of the span list; the rest is plain text.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "memory/segment.h"

namespace memory {

// One (text, tag) pair per coloured run of a source line.
using Span = std::pair<std::string, std::string>;

// The line's text with each icon written "{name}", white space trimmed from both ends.
std::string line_text(const std::vector<Segment>& segments);

// Segments rebuilt from a translated template. An icon placeholder whose number is out of range or malformed is
// dropped; an unclosed "{" or "<c" run leaves the rest of the template as one plain segment.
std::vector<Segment> fill_template(std::string_view templ, const std::vector<std::string>& icon_names,
                                   const std::vector<Span>& spans);

}  // namespace memory

// In namespace translate: the segments' text as the translators send it, beside the segment type that both use.
namespace translate {

// Every segment's text in order; an icon gives the game-pad emoji U+1F3AE.
std::string segments_text(const std::vector<memory::Segment>& segments);
// The texts of the segments that are not icons.
std::string segments_plain_text(const std::vector<memory::Segment>& segments);
// A JSON array of the strings, in order.
json::Value strings_json(const std::vector<std::string>& strings);

}  // namespace translate

// In namespace live: the segments' JSON as the live lines carry it, beside the segment type that both use.
namespace live {

// The JSON array of [text, tag or null] pairs.
json::Value segments_json(const std::vector<memory::Segment>& segments);

}  // namespace live

namespace memory {

// The text of each non-icon segment and "{name}" for each icon (a tag of "icon:" and the name), joined with nothing
// between them.
std::string segments_key_text(const std::vector<Segment>& segments);

}  // namespace memory
