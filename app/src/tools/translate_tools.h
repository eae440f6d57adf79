#pragma once
// The translation tools of the process main: "--translate" (each text through the full translation of the settings)
// and "--test-recolor" (a translation given the source's highlights).

#include <string>
#include <vector>

#include "tools/print.h"

namespace app {

// Each text translated in turn with the user's settings: "{text}\n  -> {translation}" on the results, or
// "{text}\n  !! {error}" on the diagnostics; 1 when any text failed, else 0. A translator that cannot be made is one
// error (1); no text at all prints the usage (2).
int tool_translate(const std::vector<std::string>& texts, const ToolOutput& io);

// The translation `translation` (one segment tagged "#7ed957") given the highlights of the source `source` (one
// untagged segment); the resulting segments printed as one JSON list on one line.
int tool_test_recolor(const std::string& source, const std::string& translation, const ToolOutput& io);

}  // namespace app
