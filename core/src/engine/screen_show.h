#pragma once
// Showing a recognised screen, the pass's stretch after the screen recognition: the new candidate's menu items get
// their translations (speaker names, fixed items, the built-in words and phrases, the menu translations, the memory,
// else one "__menu" job), items that did not move keep the shown screen's translations and a menu page seen before
// gets back the items this reading missed; then the layout's other texts are translated, its text sizes settled, and
// it is emitted as "screen" when it differs from the shown one. The buttons step beside it keeps the button bar of
// the script's "alongside" pages and emits it as "buttons".

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "engine/pass.h"
#include "screens/layout.h"

namespace engine {

// How long the buttons may be missing before they go, how soon another answer is read, when the one timed reread
// happens and how long an answer that gave no layout is left alone.
inline constexpr auto kButtonsMissing = std::chrono::milliseconds(350);
inline constexpr auto kButtonsReadGap = std::chrono::milliseconds(300);
inline constexpr auto kButtonsReread = std::chrono::milliseconds(700);
inline constexpr auto kButtonsMissWait = std::chrono::milliseconds(1500);
// The menu cache keeps this many menu pages.
inline constexpr std::size_t kMenuCacheSize = 16;

// The translation memory's answer for a text with no icons: its segments joined, when not blank and keeping the
// text's fixed terms. Takes the memory's lock.
using MemoryLookup = std::function<std::optional<std::string>(const std::string&)>;
MemoryLookup memory_callback(std::shared_ptr<memory::MemoryContext> memory);

// ocr::similar_text, worked out on the bytes of two ASCII texts (lower-casing keeps them one byte a character): the
// same answers, with texts whose lengths differ by 15 % or more refused at once and the edit distance given up as
// soon as it cannot pass. The test of the menu translations and the requested set (through `MenuTextIndex`).
bool similar_menu_text(std::string_view a, std::string_view b);

// Sends the text as a "__menu" job numbered from the pass's job counter (a failed send drops it).
void send_menu_job(PassRun& run, const std::string& en);

// Sends the text once as a "__menu" job (exact comparison with the requested set).
std::function<void(const std::string&)> request_callback(PassRun& run);

// The layout's other texts through the layout text rule with the given menu translations; true when some text was
// requested.
bool read_help_box(screens::ScreenLayout& layout, const std::map<std::string, std::string, std::less<>>& translations,
                   const MemoryLookup& lookup, const std::function<void(const std::string&)>& request);

// The candidate's menu items translated, carried over from the shown screen and completed from the menu cache.
void translate_menu_items(PassRun& run, screens::ScreenLayout& layout);

// The other texts, the text sizes, and the candidate shown when it differs from the shown screen.
void show_screen(PassRun& run, screens::ScreenLayout layout);

// Both of the above for this pass's candidate, when there is one.
void show_new_screen(PassRun& run);

// Converts the buttons layout (or none) to its value, keeps it as the last "buttons" value and emits "buttons".
void emit_buttons(const EngineSetup& setup, const screens::ScreenLayout* layout);

// The button bar of the "alongside" pages.
void buttons_step(PassRun& run);

}  // namespace engine
