#pragma once
// What the reading tools set up for themselves: the user's settings (read, never saved) and the recognisers.

#include <variant>

#include "config/types.h"
#include "ocr/engines.h"
#include "tools/error.h"

namespace app {

// The user's settings file (config_path) through the settings loader: the same file and the same fall-backs as the
// application; a missing file gives the defaults. The tools never save it.
config::Config load_tool_settings();

// A recogniser's error as a tool's error: its message, with its cause when it has one.
ToolError tool_error(const ocr::OcrError& error);

// The system OCR for English as the primary of a recogniser pair, with no secondary. Fails with the system OCR's
// own error ("Windows English OCR is not installed (...)") and its cause.
std::variant<ocr::OcrEngines, ToolError> system_recognizers();

}  // namespace app
