#pragma once
// The translation of one line of game text: the one entry every line goes through (translate_text), the line cache
// and the phrasebook, the two language-model services with their prompt, the web services' and the local
// translator's path with highlights and icons put back by matching words, and the quality filter.
//
// Inside a line each game-pad icon stands as "⟦n⟧", n counting the line's icon names from 1.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/types.h"
#include "memory/segment.h"
#include "translate/translator.h"
#include "translate/web.h"

namespace translate {

// What a language model is sent for one line, and the tag of each highlight number ("1", "2", …) it wraps.
struct LlmPrompt {
  std::string system;
  std::string user;
  std::map<std::string, std::string> tags;
};

// The prompt for the line (icon marks and highlights already in `text`), with the Translator's earlier lines.
// `highlights` are the line's highlighted pieces in reading order, each with its tag.
LlmPrompt build_llm_prompt(const Translator& t, const config::Config& settings, std::string_view text,
                           const std::vector<memory::Segment>& highlights, std::size_t icon_count);

// A language model's answer as segments: "<cN>…</cN>" take the tag of N, "<bN/>" become the N-th icon, icons no mark
// placed go at the end. Records (source, answer text) in the earlier lines (at most three kept).
std::vector<memory::Segment> read_answer_marks(Translator& t, std::string_view answer,
                                               const std::map<std::string, std::string>& tags,
                                               const std::vector<std::string>& icons, std::string_view source);

// Gives the highlighted pieces' tags to the words of a line a web service or the local translator translated, by
// translating each piece separately (cached per piece). Any failure returns the line unchanged.
std::vector<memory::Segment> translate_segments(Translator& t, const config::Config& settings,
                                                std::vector<memory::Segment> line,
                                                const std::vector<memory::Segment>& highlighted,
                                                const StatusReporter& status);

// The line cache's key of a line (after "C'mon" is written out) under these settings: the engine, the target
// language, the dialect, the trimmed notes, the text, the highlights and the icon names themselves.
std::string line_cache_key(const config::Config& settings, std::string_view text,
                           const std::vector<memory::Segment>& highlights, const std::vector<std::string>& icons);

// The line (fixed terms already protected) translated through the line cache, the phrasebook, a language model or
// the web services and the local translator.
base::Result<std::vector<memory::Segment>> translate_marked_line(Translator& t, const config::Config& settings,
                                                                 std::string_view text,
                                                                 const std::vector<memory::Segment>& highlights,
                                                                 const std::vector<std::string>& icons,
                                                                 const StatusReporter& status);

// The quality filter over the finished translation `joined` of the English `line`: refuses a translation in English
// (scripts other than Latin), one far longer than the line (engine "local") and one with an offensive word the line
// does not justify (Arabic). The error's text says why and holds the translation.
base::Status check_translation(const config::Config& settings, std::string_view line, std::string_view joined);

// One English line translated with the engine of the settings, fixed terms kept, highlights and icons put back and
// the quality filter passed.
base::Result<std::vector<memory::Segment>> translate_text(Translator& t, const config::Config& settings,
                                                          std::string_view line,
                                                          const std::vector<memory::Segment>& highlighted,
                                                          const std::vector<std::string>& icons,
                                                          const StatusReporter& status);

}  // namespace translate
