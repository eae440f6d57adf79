#pragma once
// What the reading tools set up for themselves: the user's settings (read, never saved) and the recognisers.

#include <filesystem>
#include <string>
#include <vector>

#include "config/folders.h"

#include "config/types.h"
#include "ocr/engines.h"
#include "tools/error.h"
#include "tools/print.h"

namespace app {

// The user's settings file (config_path) through the settings loader: the same file and the same fall-backs as the
// application; a missing file gives the defaults. The tools never save it.
config::Config load_tool_settings();

// A recogniser's error as a tool's error: its message, with its cause when it has one.
ToolError tool_error(const ocr::OcrError& error);

// The system OCR for English as the primary of a recogniser pair, with no secondary. Fails with the system OCR's
// own error ("Windows English OCR is not installed (...)") and its cause.
ToolResult<ocr::OcrEngines> system_recognizers();

// The model reader's folder for the tools: the folder named by QUORVEL_OCR_MODELS, else the first installed copy
// (beside the program, then the source tree's installed models), else the data folder's model folder.
struct ToolModelFolder {
  std::filesystem::path path;
  bool installed = false;
};
ToolModelFolder tool_model_folder(const config::EnvReader& env = config::process_env);

// The recognisers of an area read on this platform: the system OCR as primary and, in a build with the model reader,
// the model reader behind it, loaded from tool_model_folder() before this returns. The loader's status lines
// ("Game pages' reader ready." or "Game pages' reader unavailable: ...") go to `io`'s diagnostics; a model reader
// that could not be loaded leaves the system OCR to read. Fails as system_recognizers does.
ToolResult<ocr::OcrEngines> reading_recognizers(const ToolOutput& io,
                                                             const config::EnvReader& env = config::process_env);

// The recognisers of the folder tools: the system OCR alone, or with "--paddle [folder]" on the line the model reader
// behind it, loaded from the folder after the flag (unless that is missing or begins with "--") or the data folder's
// model folder. The loader runs on its own thread while this waits in 50 ms steps; a reader that does not become
// ready fails with "PaddleOCR isn't available".
ToolResult<ocr::OcrEngines> tool_recognizers(const std::vector<std::string>& args, const ToolOutput& io,
                                             const config::EnvReader& env = config::process_env);

}  // namespace app
