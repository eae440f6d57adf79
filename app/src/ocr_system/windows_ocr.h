#pragma once
// The system OCR back-end. It keeps the names of the system recogniser the program is written against; on this
// platform the engine behind them is Tesseract with its English data (platform/tesseract_ocr), and each thread that
// reads at the same time works on an engine of its own.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ocr/engines.h"
#include "ocr/recognizer.h"

namespace tesseract_ocr {
class EnginePool;
}

// In namespace windows_ocr: the names of the system recogniser the program is written against (Tesseract behind).
namespace windows_ocr {

// The error of a system without the English OCR data.
inline constexpr const char* kNotInstalled =
    "Windows English OCR is not installed (Settings > Time & language > Language > English)";

// The largest side of a picture the system back-end reads. The engine has no query for its own limit, so the
// fallback value applies.
inline constexpr std::uint32_t kFallbackMaxSide = 2600;

// The system back-end object: the English engines and nothing else; destroying it releases them.
class SystemOcr final : public ocr::Recognizer {
 public:
  explicit SystemOcr(std::shared_ptr<tesseract_ocr::EnginePool> engines);
  ~SystemOcr() override;

  ocr::WordsResult recognize(ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height) const override;
  std::uint32_t max_side() const override;
  ocr::LinesResult recognize_lines(ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height) const override;
  bool is_ready() const override;

  tesseract_ocr::EnginePool& engines() const { return *engines_; }

 private:
  std::shared_ptr<tesseract_ocr::EnginePool> engines_;
};

// Reads a B, G, R, A picture (4 bytes a pixel, rows from the top, no padding) into words in line order, then word
// order, with their lines numbered 0, 1, 2, ... The engine reads game text the way the system recogniser does: the
// text's ink is taken out of a busy picture first, and a whole screen is read block by block, every line of it
// (tesseract_ocr::Engine::read_game_text). Errors: "bad picture size" when the bytes do not hold the picture;
// "OCR failed: {}" when the recognition fails; the engine's own error text when no engine can be had.
ocr::WordsResult recognize(const SystemOcr& ocr, ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height);

// The largest accepted side: 2600.
std::uint32_t max_side(const SystemOcr& ocr);

// recognize, then the words grouped into lines (ocr::group_words_into_lines); an error comes back unchanged.
ocr::LinesResult recognize_lines(const SystemOcr& ocr, ocr::PictureBytes bgra, std::uint32_t width,
                                 std::uint32_t height);

// Always true.
bool is_ready(const SystemOcr& ocr);

// A word from its box (X, Y, bw, bh) and the page's text angle in degrees: above 0.2 degrees the box's centre turns
// about the picture's centre (W x H) by the angle, and the box keeps its size.
ocr::RecognizedWord place_word(std::string text, float X, float Y, float bw, float bh, std::uint32_t line,
                               double angle, std::uint32_t W, std::uint32_t H);

// Makes the system back-end for English and returns the pair with it as primary and `secondary` (the model-based
// reader) behind it (ocr::new_engines). Fails with kNotInstalled, the cause naming what was missing, when no English
// data is found or it cannot be loaded. The data is looked for in tesseract_ocr::default_tessdata_dirs().
ocr::OcrResult<ocr::OcrEngines> new_english_engine(std::unique_ptr<ocr::Recognizer> secondary = nullptr);

// The same with the folders to search for the English data given.
ocr::OcrResult<ocr::OcrEngines> new_english_engine_in(const std::vector<std::filesystem::path>& tessdata_dirs,
                                                     std::unique_ptr<ocr::Recognizer> secondary = nullptr);

// Nothing to initialise on this platform; kept for the callers that set up their thread before making the engine.
inline void ro_initialize() {}

// The engine factory handed to the snapshot translation and the diagnostic tool run: the calling thread's set-up
// (ro_initialize), then new_english_engine().
ocr::OcrResult<ocr::OcrEngines> engine_factory();

}  // namespace windows_ocr
