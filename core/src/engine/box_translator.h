#pragma once
// The box translator: one box of a read line (one piece of a job) to the segments shown for it. It takes off the
// box's bracketed tags, its spoken-language tag and the speaker's name (misread names included), translates only the
// spoken text with the one-line translation, and builds the output around it: the name written for the target
// language as a label in the speaker's colour, the language label, and the translated tags in grey.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/types.h"
#include "engine/jobs.h"
#include "engine/one_line.h"
#include "memory/memory.h"

namespace engine {

// The segments of one box, or the one-line translation's error; cached when the memory answered or nothing needed
// a translation. Writes the engine's last speaker when it draws a speaker label for spoken text.
LineTranslation layout_box_text(TranslateContext& context, const config::Config& settings,
                                memory::MemoryContext& memory, std::string_view text,
                                const std::vector<std::string>& icons, const std::vector<SpeakerLabel>& phrases,
                                const StatusCallback& status);

// A role word as the target language writes it: `known` (its translation) without its closing marks (". ! ? :" and
// the Arabic comma, question mark and ellipsis) and trimmed, else the name.
std::string role_word_shown(const std::optional<std::string>& known, const std::string& name);

// The shown text of one bracketed tag: the built-in Arabic of a sound tag, else its translation when not blank, else
// the tag as read.
std::string translate_tag(TranslateContext& context, const config::Config& settings, memory::MemoryContext& memory,
                          std::string_view tag, const StatusCallback& status);

}  // namespace engine
