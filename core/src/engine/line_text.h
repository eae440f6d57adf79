#pragma once
// Small text operations on read lines: whether a line is a character's name, the rebuilding of a line around the
// translation of its inner part, and the translation of one layout text through a cache, a lookup and a request.
// None of them keeps state.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/speaker_seam.h"

namespace engine {

// Whether a read line is (or starts with) a character's name: a leading capitals name with its colon, a spoken-
// language tag, or a first word that, with its trailing ' , . ; ? and • taken off (at least one), starts with an
// upper-case letter and is a known name. "Lucia." is a name line; "Lucia" and "lucia." are not.
bool is_name_line(std::string_view text, const SpeakerSeam& speakers = speaker_functions());

// The line up to the start of the last occurrence of `part`, followed by `replacement`; the replacement alone when the
// part is empty or not in the line. ("[Lucia] Get in", "Get in", "T") gives "[Lucia] T".
std::string find_in_line(std::string_view line, std::string_view part, std::string_view replacement);

// What the translation of one layout text works with; the caller owns all of it.
struct LayoutTextContext {
  const std::map<std::string, std::string, std::less<>>& cache;              // key -> translation
  std::function<std::optional<std::string>(const std::string&)> lookup;  // text -> translation, or none
  std::function<void(const std::string&)> request;                       // asks for a translation of a key
  bool pending = false;                                                  // raised when a translation was requested
};

// The translation of a layout text. A text without lower-case letters is keyed with each blank-separated piece
// capitalised ("PRESS  START" keys as "Press  Start", runs of blanks kept); other texts key as themselves. The cache
// answers the key; else lookup(text), then lookup(key) when the key differs; else the key is requested, the pending
// mark raised, and the answer is none.
std::optional<std::string> collapse_spaces(LayoutTextContext& context, const std::string& text);

}  // namespace engine
