#pragma once
// Recognising the game screen, first of the pass's screen steps. The game's page script is kept loaded (reloaded when
// the game or the installed scripts change, retried a few times while a downloaded file is there), the user's page
// choices reach the recognisers and the script, the shown screen is checked every pass (kept, read again when due,
// held a while after it stops answering, cleared when it has gone), and a page is looked for when none is shown. Menu
// screens are followed region by region: a remembered state of the menu comes back without a read, and rereads are
// kept to a bounded rate by the last-read and last-menu-reread times of the pass state. What comes out is the shown
// screen and at most one new candidate (`PassRun::candidate`); afterwards a page that stopped being shown is told
// with its "ended" function.

#include <optional>
#include <string_view>

#include "engine/pass.h"
#include "json/value.h"
#include "screens/layout.h"

namespace engine {

// How many load attempts are made without a change of game or installed scripts, and how far apart.
inline constexpr std::uint32_t kScriptLoadAttempts = 3;
inline constexpr auto kScriptRetry = std::chrono::seconds(30);

// The script load, the page choices, the check of the shown screen and the search for a new one.
void recognise_shown_screen(PassRun& run);

// The page change: when the page now recognised (the shown screen's, else the candidate's, else none) differs from
// the last one, the last page's "ended" is called once (no recogniser, null), and the last page follows.
void tell_ended_page(PassRun& run);

// "read" with the answer of "present" and the page's recogniser, turned into a layout.
std::optional<screens::ScreenLayout> read_with_answer(PassRun& run, PageScripts& script, std::string_view page,
                                                      const json::Value& answer);

// "present" with the pass's recogniser; an answer other than null or false is read with read_with_answer.
std::optional<screens::ScreenLayout> present_then_read(PassRun& run, PageScripts& script, std::string_view page);

// "reread" with the shown layout when the page has one, else present_then_read; with hold_ms set, the rows of the
// shown layout that still match the frame are carried over.
std::optional<screens::ScreenLayout> reread_or_read(PassRun& run, PageScripts& script,
                                                    const screens::ScreenLayout& shown, std::uint64_t hold_ms);

// The first remembered menu state with the key whose content picture is empty or still matches the frame's content
// region (fewer than 3 samples more than 40 apart); none otherwise.
const MenuCacheEntry* find_menu_cache_entry(PassRun& run, std::string_view key, const screens::Rect& content);

}  // namespace engine
