#pragma once
// What the tools that translate set up for themselves, and how they translate one line: the translation context and
// one Translator on the local model folder, the translation memory of the target language from the translation-db
// folder with the active game's offline pack added when there is one, and the line translation (memory first, else
// the translator of the settings).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/folders.h"
#include "config/types.h"
#include "memory/memory.h"
#include "memory/segment.h"
#include "tools/error.h"
#include "translate/context.h"
#include "translate/translator.h"

namespace app {

// One line callback of the tools ("From memory (...)" and the speaker report's lines).
using ToolLineSink = std::function<void(const std::string&)>;

struct ToolTranslation {
  config::Config settings;
  std::unique_ptr<translate::Context> context;
  std::optional<translate::Translator> translator;  // always set once made
  memory::TranslationMemory memory;
};

// The translation of a tool run over `settings`: the translator (translate::new_translator on the local model
// folder) and, `with_memory`, the memory of the settings' target language (memory::load_files on the translation-db
// folder) with, when the data folder holds the offline pack of the active game and that language, the pack's lines
// installed into it (memory::save_store). Fails only when no translator can be made.
ToolResult<std::unique_ptr<ToolTranslation>> tool_translation(config::Config settings, bool with_memory = true,
                                                              const config::EnvReader& env = config::process_env);

// One line translated for a tool. `text` is the line with its icons written as ⟦n⟧ marks; `segments` its pieces
// (icons tagged "icon:" with their names, highlighted pieces with their tags). The memory is asked first: an entry
// found is announced through `sink` as "From memory ({source})", given the line's highlights by the translator and
// the target language's listed words. Without an entry the line goes through the full translation, whose error is
// returned as it is.
ToolResult<std::vector<memory::Segment>> tool_translate_line(translate::Translator& translator,
                                                             memory::TranslationMemory& memory,
                                                             const config::Config& settings, std::string_view text,
                                                             const std::vector<memory::Segment>& segments,
                                                             const ToolLineSink& sink);

// The snapshot test's lookup: the memory's translation of the text when it is a reviewed entry, with the target
// language's listed words replaced; none otherwise.
std::optional<std::vector<memory::Segment>> snapshot_tool_lookup(memory::TranslationMemory& memory,
                                                                 std::string_view target_lang, std::string_view text);

// The texts of the segments joined with nothing between them.
std::string joined_texts(const std::vector<memory::Segment>& segments);

}  // namespace app
