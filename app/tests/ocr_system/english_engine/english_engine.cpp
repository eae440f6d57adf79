/*
 * Builds one shared engine pair on the first call; if that throws, the static stays uninitialised
 * and the next call tries again.
 */
#include "english_engine/english_engine.h"

#include <stdexcept>
#include <utility>

#include "ocr_system/windows_ocr.h"

namespace ocr_fixture {

ocr::OcrEngines& english_engines() {
  static ocr::OcrEngines pair = [] {
    auto made = windows_ocr::new_english_engine();
    if (!made.ok()) throw std::runtime_error(made.error().message + ": " + made.error().cause);
    return std::move(made).value();
  }();
  return pair;
}

}  // namespace ocr_fixture
