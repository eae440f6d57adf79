#pragma once
// Following an area's line from pass to pass: the change pre-check (a line gone after its wait, the current line seen
// again or retired, a lost speaker name or lost words put back from the last reading), then the line tracking (early
// covers, the wait until a reading is stable or known, the snap back) and the commit with the memory's answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/area_step.h"
#include "engine/line_event.h"
#include "engine/pass.h"
#include "json/value.h"
#include "memory/memory.h"

namespace engine {

// Two readings are the same line: with line texts on both sides, as many lines, each pair similar; when either has
// none, similar texts.
bool same_line(std::string_view text_a, const std::vector<std::string>& lines_a, std::string_view text_b,
               const std::vector<std::string>& lines_b);

// The change pre-check of one area read this pass. False: the area is done for this pass (its text is empty).
bool precheck_area_line(PassRun& run, AreaRead& read, AreaState& state);

// The memory's translation of a text (no icons, no spans), its segments joined and trimmed; none without a hit.
std::optional<std::string> remembered_translation(memory::TranslationMemory& m, std::string_view text);
// Reviewed only: whether the memory answers the text from a reviewed line; else memory::contains.
bool memory_knows(bool reviewed_only, memory::TranslationMemory& m, std::string_view text);

// An early cover's value (the "cover" of the event "cover"): "seq" (the job's number, 0 until it has one), "text_box",
// "game_box" (null when none), "line_h" and "at".
json::Value cover_value(std::uint64_t seq, const BoxFraction& text_box, const std::optional<BoxFraction>& game_box,
                        double line_h, std::uint64_t at);

// The ink-by-line cache is emptied when it holds more than this many lines and another is stored.
inline constexpr std::size_t kInkCacheLines = 2000;

// Line tracking of one area read this pass, after its pre-check: early covers, the memory test, the wait, the ink
// retry, the snap back to the current line, and the commit with its memory answer.
void track_area_line(PassRun& run, AreaRead& read, AreaState& state);

// The line steps of one area read this pass.
void follow_area_line(PassRun& run, AreaRead& read, AreaState& state);

}  // namespace engine
