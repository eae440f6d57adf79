/*
 * Answers recognition calls in tests without a real recogniser behind them. A test fills the
 * public fields first, then the code under test calls in through the ocr::Recognizer interface.
 * The recognise calls answered here record the picture through note, then return error if one is
 * set and otherwise the canned list. Those methods are const, so the record is kept in mutable
 * members.
 */
#pragma once
// A scripted recogniser for the tests: canned answers, and a record of what it was given.

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "ocr/recognizer.h"

namespace ocr_test {

class FakeRecognizer : public ocr::Recognizer {
 public:
  std::uint32_t side = 4096;
  std::atomic<bool> ready{true};
  std::vector<ocr::RecognizedWord> words;
  std::vector<ocr::RecognizedLine> lines;
  std::optional<ocr::OcrError> error;
  bool offers_regions = false;

  mutable std::mutex seen_lock;
  mutable int calls = 0;
  mutable std::uint32_t seen_w = 0, seen_h = 0;
  mutable std::vector<std::uint8_t> seen_bytes;
  mutable std::vector<ocr::PixelRect> seen_rects;

  ocr::WordsResult recognize(ocr::PictureBytes bgra, std::uint32_t w, std::uint32_t h) const override {
    note(bgra, w, h);
    if (error) return *error;
    return words;
  }
  std::uint32_t max_side() const override { return side; }
  ocr::LinesResult recognize_lines(ocr::PictureBytes bgra, std::uint32_t w, std::uint32_t h) const override {
    note(bgra, w, h);
    if (error) return *error;
    return lines;
  }
  bool is_ready() const override { return ready; }
  ocr::RegionsResult recognize_regions(ocr::PictureBytes bgra, std::uint32_t w, std::uint32_t h,
                                       const std::vector<ocr::PixelRect>& rects) const override {
    // With offers_regions false the base class answers: note is not called from here and
    // seen_rects keeps its old content.
    if (!offers_regions) return Recognizer::recognize_regions(bgra, w, h, rects);
    note(bgra, w, h);
    seen_rects = rects;
    if (error) return ocr::WordsResult(*error);
    return ocr::WordsResult(words);
  }

 private:
  void note(ocr::PictureBytes bgra, std::uint32_t w, std::uint32_t h) const {
    std::lock_guard g(seen_lock);
    ++calls;
    seen_w = w;
    seen_h = h;
    // Copies the pixels, so a test can still read them after the caller's buffer is gone.
    seen_bytes.assign(bgra.begin(), bgra.end());
  }
};

}  // namespace ocr_test
