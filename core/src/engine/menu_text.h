#pragma once
// Menu texts and the help box translated without waiting: from the translation memory, else from the answers of
// earlier "__menu" jobs, else the text goes once to the translation worker as a "__menu" job and nothing is answered
// until a later frame finds the answer.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/channel.h"
#include "engine/clock.h"
#include "engine/jobs.h"
#include "memory/memory.h"
#include "shared/engine_shared.h"

namespace engine {

// What one call works with. The caller holds the memory's lock and the menu translations' lock for the whole call.
struct MenuContext {
  memory::TranslationMemory& memory;
  capture::MenuTranslations& translations;     // English text -> translation, filled from "__menu" answers
  std::set<std::string, std::less<>>& queued;  // texts already sent as "__menu" jobs
  std::uint64_t& job_counter;                  // the running job number, shared with the other jobs
  Sender<TranslateJob>& channel;               // the translation channel
  Instant now;                                 // when the text was read
};

// A menu's or the help box's English text and its lines; icon n stands in them as ⟦n⟧.
struct MenuReading {
  std::string text;
  std::vector<std::string> lines;
};

// The translation of one text holding n icon marks (n may be 0): the memory's, with icons written {k}; for n = 0
// also an earlier "__menu" answer, and failing both one "__menu" job (once while the text stays queued). Nothing when
// none is known yet.
std::optional<std::string> menu_translation(MenuContext& ctx, const std::string& text, std::size_t n);

// The translation of the reading's text with {n} where icon n goes, or nothing yet. A reading of two or more lines
// that all begin with an icon is translated line by line.
std::optional<std::string> translate_menu_text(MenuContext& ctx, const MenuReading& reading);

}  // namespace engine
