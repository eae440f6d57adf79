#pragma once
// The system OCR's English engine pair for tests: made on first use and kept for the whole program, since making it
// loads the English data.

#include "ocr/engines.h"

namespace ocr_fixture {

// The shared pair; throws std::runtime_error with the error's message and cause when it cannot be made.
ocr::OcrEngines& english_engines();

}  // namespace ocr_fixture
