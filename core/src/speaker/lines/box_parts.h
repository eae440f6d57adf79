#pragma once
// Small parts of a translated subtitle box: the Arabic of common bracketed sound tags, a display name made from a
// label that is no known name, and the coloured phrases without the speaker's own name. Pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "speaker/lines/detect.h"

namespace speaker {

// The Arabic of a sound tag («laughs», «[Sighs!]» read as «sighs»): only for the language "ar"; the tag trimmed,
// trailing "!" "," "." "?" dropped and lower-cased must be one of the built-in tags exactly.
std::optional<std::string> sound_tag_ar(std::string_view lang, std::string_view tag);

// A display name from a label that is not a known name: its folded form's first letter (or space) upper-cased, then
// the letters and spaces of the rest; none with fewer than 2 letters. «MR. SMITH» gives «Mr smith».
std::optional<std::string> capitalised_letters(std::string_view label);

// The phrases with the speaker's «name:» taken off their front; phrases left empty are dropped.
std::vector<SpeakerLabel> strip_name_from_labels(const std::vector<SpeakerLabel>& labels, std::string_view name);

}  // namespace speaker
