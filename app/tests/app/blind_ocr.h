// A snapshot's recognisers for tests: one recogniser that finds no words, so a snapshot runs without any OCR engine.
#pragma once

#include <memory>
#include <vector>

#include "ocr/recognizer.h"
#include "snapshot/snapshot.h"

namespace app::test {

class Blind : public ocr::Recognizer {
 public:
  ocr::WordsResult recognize(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
    return std::vector<ocr::RecognizedWord>{};
  }
  std::uint32_t max_side() const override { return 4096; }
  ocr::LinesResult recognize_lines(ocr::PictureBytes, std::uint32_t, std::uint32_t) const override {
    return std::vector<ocr::RecognizedLine>{};
  }
  bool is_ready() const override { return true; }
};

inline snapshot::Recognisers blind_recognisers() {
  return [] {
    ocr::OcrEngines e;
    e.recognizer = std::make_unique<Blind>();
    return base::Result<std::shared_ptr<const ocr::OcrEngines>>(
        std::shared_ptr<const ocr::OcrEngines>(std::make_shared<ocr::OcrEngines>(std::move(e))));
  };
}

}  // namespace app::test
