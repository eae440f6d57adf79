// The capture tools: a window's screen copy, a window's captured frame, and the search for the moving area of a
// window (where its video plays).
#pragma once

#include <optional>
#include <string>

#include "tools/args.h"
#include "tools/print.h"

namespace app {

// "--screen-copy" title out: "saved {w}x{h} screen copy to {out}". A window that is missing, minimised or too small,
// or a screen that cannot be read, gives "screen copy failed: {why}" on the diagnostics and 1; so does a failed save.
int tool_screen_copy(const std::string& title, const std::string& out, const ToolOutput& io);

// "--grab" title out: "saved {w}x{h} frame to {out}"; a failed grab or save is an error (1).
int tool_grab(const std::string& title, const std::string& out, const ToolOutput& io);

// "--find-picture" title: three grabs 0.6 s apart; "{W}x{H}: x … y … w … h … = {pixel rect} px", or
// "{W}x{H}: nothing moved enough (or the whole window)". A failed grab is an error (1).
int tool_find_picture(const std::string& title, const ToolOutput& io);

}  // namespace app
