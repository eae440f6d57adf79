// What snapshot tests put in place of the system's: a recogniser that finds no words (a snapshot runs without any OCR
// engine) and a fixed local time (the snapshot's id).
#pragma once

#include <ctime>
#include <functional>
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

// The local time of the given day and time of day.
inline std::function<std::tm()> fixed_local_time(int year, int month, int day, int hour = 0, int min = 0, int sec = 0) {
  return [=] {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    return t;
  };
}

}  // namespace app::test
