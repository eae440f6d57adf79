#pragma once
// Following an area's line from pass to pass: the change pre-check (a line gone after its wait, the current line seen
// again or retired, a lost speaker name or lost words put back from the last reading).

#include <string>
#include <string_view>
#include <vector>

#include "engine/area_step.h"
#include "engine/pass.h"

namespace engine {

// Two readings are the same line: with line texts on both sides, as many lines, each pair similar; when either has
// none, similar texts.
bool same_line(std::string_view text_a, const std::vector<std::string>& lines_a, std::string_view text_b,
               const std::vector<std::string>& lines_b);

// The change pre-check of one area read this pass. False: the area is done for this pass (its text is empty).
bool precheck_area_line(PassRun& run, AreaRead& read, AreaState& state);

// The line steps of one area read this pass.
void follow_area_line(PassRun& run, AreaRead& read, AreaState& state);

}  // namespace engine
