#pragma once
// Bracketed word tags of subtitle lines («[laughing]», «[whispering]», «[in Spanish]»): taken out of the line and
// sorted by where they stood; the bare spoken text of a line; and the segments a translated line is shown with (a
// speaker label in its colour, grey tags in their places, the translated text). Pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/segment.h"
#include "speaker/lines/detect.h"

namespace speaker {

// The grey of bracketed tags in shown lines.
inline constexpr std::string_view kTagColour = "#b9b9b9";

// The tags of one line (each the trimmed text between its brackets) and the line without them.
struct BracketTags {
  std::vector<std::string> leading;      // before any text
  std::vector<std::string> after_name;   // right after a speaker name ending in ":" («JASON: [whispering] …»)
  std::vector<std::string> inline_tags;  // all others
  std::string text;                      // the line without its tags, words joined by single spaces
  bool operator==(const BracketTags&) const = default;
};

// None when the line holds no tag: 1 to 40 characters between the brackets, at least one letter, only letters,
// spaces, "'", "-" and ",".
std::optional<BracketTags> split_bracket_tags(std::string_view line);

// The bare spoken text: tags, language tag and speaker name taken off. Never longer than the line.
std::string strip_tags(std::string_view line);

// The line's segments with its tags shown in grey: the leading ones first, the after-name ones after the speaker
// label (when `after_label`, the segments begin with the label and its space) and the inline ones at the end.
// `texts` are the tags' texts to show in the order leading, after-name, inline (translated, perhaps); a tag without
// a text is shown as it was read.
std::vector<memory::Segment> label_segments(const BracketTags& tags, const std::vector<std::string>& texts,
                                            bool after_label, std::vector<memory::Segment> segments);

// «name:» in the colour ("name:#rrggbb" tag), a space, then the segments.
std::vector<memory::Segment> prefix_speaker_label(std::string_view name, std::string_view colour,
                                                  std::vector<memory::Segment> segments);

// The trimmed name and a space as plain text before the segments; the segments alone for a blank name.
std::vector<memory::Segment> prefix_name_segment(std::string_view name, std::vector<memory::Segment> segments);

// A phrase label without the speaker's «NAME:» prefix: the text after it (none when nothing follows), or the label
// unchanged when it does not begin with the prefix (none when its text is empty).
std::optional<SpeakerLabel> strip_label_prefix(std::string_view prefix, const SpeakerLabel& label);

}  // namespace speaker
