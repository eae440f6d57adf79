#pragma once
// The one-line translation of a box: the translation memory first (the whole line, then its sentence parts), then
// the translation service of the settings; a new translation is stored back. A machine translation in the memory
// gives way to the phrasebook's line; in offline mode a line that cannot reach the service is noted as seen offline.
// Also the reviewed-only lookup of the memory for speaker names.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/types.h"
#include "engine/context.h"
#include "engine/jobs.h"
#include "engine/translator_seam.h"
#include "memory/memory.h"
#include "memory/segment.h"

namespace engine {

// The error of a line that the memory does not know when there is no translator to ask.
inline constexpr std::string_view kNotInMemory = "not in the translation memory";
// The error of a line that offline mode could not translate.
inline constexpr std::string_view kOfflineMiss = "offline: not in the pack on this PC";

// What a caller hands the box translator for one job.
struct TranslateContext {
  EngineContext& engine;          // the phrasebook, the offline-seen lines, the last speaker, the clocks
  std::vector<std::string> met;   // the memory entries whose translations were served (their English text)
  std::function<bool()> still_current;  // true while the job is worth storing; empty: always
  LineTranslator* translator = nullptr;  // none: the memory alone answers
  bool recolour = false;                 // even reviewed entries get the line's phrases worked in
};

// A translated line (or its error) and whether it came from the memory (or needed no translation).
struct LineTranslation {
  base::Result<std::vector<memory::Segment>> segments;
  bool cached = false;
};

// One English text translated: a memory hit in the target language (kept fixed terms; a machine translation only when
// the phrasebook lacks the line), else all its sentence parts from the memory (joined by "\n"; only the first counts
// as met), else the translator, whose result is stored when it keeps the fixed terms and the job is still current.
LineTranslation translate_line(TranslateContext& context, const config::Config& settings,
                               memory::MemoryContext& memory, std::string_view text,
                               const std::vector<std::string>& icons, const std::vector<SpeakerLabel>& phrases,
                               const StatusCallback& status);

// The joined text of a reviewed entry for the text, when the memory is in `lang`.
std::optional<std::string> reviewed_memory_text(memory::MemoryContext& memory, std::string_view lang,
                                                std::string_view text);

}  // namespace engine
