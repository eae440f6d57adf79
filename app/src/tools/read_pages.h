#pragma once
// The page dump: a frames folder replayed through a game's page script, each page asked whether it is on screen and,
// when it is, what it reads; one line per page found (a summary of its layout, or the whole layout as JSON) and the
// counters at the end.

#include <filesystem>

#include "screens/layout.h"
#include "tools/args.h"
#include "tools/error.h"
#include "tools/print.h"

namespace app {

// Runs the page dump on the folder. Options read from `args`: --full, --paddle [folder], --game <id>, --lang <code>,
// --script <file>. QUORVEL_TIMING (any value) adds one "[timing]" line per page call on the diagnostics.
ToolStatus tool_read_pages(const Args& args, const std::filesystem::path& folder, bool full, const ToolOutput& io);

// The one-line summary of a layout: its title place, reason, buttons, labels, player lines and text boxes (at most
// 12 texts, then " …"), each only when present, joined by " · "; "an empty page" when none is.
std::string layout_summary(const screens::ScreenLayout& layout);

}  // namespace app
