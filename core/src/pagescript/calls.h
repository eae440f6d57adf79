// Page calls: the engine asks a loaded script's pages whether they are on screen ("present"), reads them ("read",
// "reread"), asks whether they still show the same ("same"), and the smaller questions about a script. Every call sets
// this thread's page-call context (the frame, scaled to 1080 rows when taller than 1200, the recogniser, 5 s of wall
// clock and 250 ms of script time) and clears it on every way out.
//
// All functions run on the thread that owns the PageScripts.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "pagescript/records.h"
#include "pagescript/runtime.h"
#include "screens/layout.h"
#include "shared/captured_frame.h"

namespace ocr {
struct OcrEngines;
}

namespace pagescript {

// The page's function answer as JSON; null when the call failed or its answer was ignored (one "[pages] " line each
// on stderr when QUORVEL_DEBUG is set).
json::Value call_page_function(const PageScripts& scripts, std::string_view page_id, std::string_view function,
                               const capture::CapturedFrame& frame, const ocr::OcrEngines* recognizer,
                               const json::Value& arg);

// "present" with the argument null: none for null and false, else the answer (0 and "" count as present).
std::optional<json::Value> page_present(const PageScripts& scripts, std::string_view page_id,
                                        const capture::CapturedFrame& frame, const ocr::OcrEngines* recognizer);

// "read" with the page's recogniser, its answer as a layout.
std::optional<screens::ScreenLayout> read_page(const PageScripts& scripts, std::string_view page_id,
                                               const capture::CapturedFrame& frame, const ocr::OcrEngines& engines,
                                               const json::Value& arg);

// "reread" with {"old": the shown layout, "unchanged": which of its parts still show}.
std::optional<screens::ScreenLayout> reread_page(const PageScripts& scripts, std::string_view page_id,
                                                 const capture::CapturedFrame& frame, const ocr::OcrEngines& engines,
                                                 const screens::ScreenLayout& shown);

// The argument of "reread": {"old": the shown layout, "unchanged": which of its parts still show on the frame}.
json::Value reread_argument(const capture::CapturedFrame& frame, const screens::ScreenLayout& shown);

// "same" with the shown layout: 1 for true, 0 for false, 2 for anything else.
int call_same(const PageScripts& scripts, std::string_view page_id, const capture::CapturedFrame& frame,
              const ocr::OcrEngines* recognizer, const screens::ScreenLayout& shown);

// Whether the script takes the frame for its game's: its recogniser when it set one, else the first page present.
bool has_recognizer(const PageScripts& scripts, const capture::CapturedFrame& frame, const ocr::OcrEngines& engines);

bool page_has_function(const PageScripts& scripts, std::string_view page_id, std::string_view function);
bool has_page(const PageScripts& scripts, std::string_view page_id);
std::optional<PageInfo> find_page(const PageScripts& scripts, std::string_view page_id);

// The recogniser for a page: named by its any_of list, else its switch, else its own id.
const ocr::OcrEngines& recognizer_for_page(const std::vector<PageInfo>& pages, std::string_view page_id,
                                           const ocr::OcrEngines& engines);

// A snippet's boolean value (no frame set); false on any failure.
bool eval_bool(const PageScripts& scripts, std::string_view snippet);

// A read or reread answer as a layout: limited, not blank, with the page's id, follow and rectangles, looks recorded.
std::optional<screens::ScreenLayout> result_to_layout(const std::vector<PageInfo>& pages, std::string_view page_id,
                                                      std::string_view function, const capture::CapturedFrame& frame,
                                                      const json::Value& answer);

// Whether QUORVEL_DEBUG is set (read on every call, so tests can switch it).
bool debug_lines();

}  // namespace pagescript
