#pragma once
// The speaker and language report of the tools that translate: one recognised subtitle line turned into translated
// segments the way the engine does it for subtitles (who speaks, which spoken language, the rest translated, the
// speaker's name in the target language in front), with what was decided told to a report sink.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/types.h"
#include "memory/memory.h"
#include "memory/segment.h"
#include "ocr/speakers.h"
#include "tools/error.h"
#include "tools/translation.h"
#include "translate/translator.h"

namespace app {

// The colour of a speaker found in the line's text rather than from a known label.
inline constexpr std::string_view kTextSpeakerColour = "#f2f2f2";

// The translated segments of the line, with the speaker's label in front when a speaker was found. `text` is the
// line (icons as ⟦n⟧ marks), `segments` its pieces; coloured pieces serve as the known speaker labels. Report lines
// to `sink`: "Speaker: {name} ({colour})", "Language: {marker}" and, through the line translation,
// "From memory ({source})". Fails only with the error of translating the spoken text.
ToolResult<std::vector<memory::Segment>> print_speaker_report(translate::Translator& translator,
                                                              const config::Config& settings,
                                                              memory::TranslationMemory& memory, std::string_view text,
                                                              const std::vector<memory::Segment>& segments,
                                                              const ToolLineSink& sink);

// The pieces of a line that remain after its first `cut` bytes (the text of a speaker's name or a language tag):
// untagged text and tagged pieces lose what falls inside the cut, icons inside it are dropped, and white space at
// the start of what remains is trimmed.
std::vector<memory::Segment> segments_after(const std::vector<memory::Segment>& segments, std::string_view text,
                                            std::size_t cut);

// The highlighted phrases of a read line as the ink analysis gives them: (phrase, colour "#rrggbb").
using InkPhrases = std::vector<std::pair<std::string, std::string>>;

// The segments of a read line: with more than one speaker part, the report on each part in turn (the part's text as
// one segment, tagged "dim" when its brightness is under 0.95), joined by an untagged line break; otherwise the
// report on `text` with its `segments`, the first occurrence of each of the `phrases` tagged with its colour, so
// that a coloured name in front serves as a known speaker label and the other phrases are translated as highlights.
ToolResult<std::vector<memory::Segment>> report_read_line(ToolTranslation& t, std::string_view text,
                                                          const std::vector<memory::Segment>& segments,
                                                          const InkPhrases& phrases,
                                                          const std::vector<ocr::SpeakerSegment>& parts,
                                                          const ToolLineSink& sink);

}  // namespace app
