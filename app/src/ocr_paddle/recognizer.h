#pragma once
// The model-based back-end of the recogniser interface ("the game pages' reader"): runs the pipeline of the
// process-wide slot on a padded picture and turns its detected lines into words with boxes and numbered lines.

#include <cstdint>
#include <memory>
#include <vector>

#include "ocr/recognizer.h"
#include "ocr_paddle/pipeline.h"

namespace ocr_paddle {

inline constexpr const char* kNotReady = "the game pages' reader isn't ready";
// Border added on every side of the picture before the pipeline sees it.
inline constexpr std::uint32_t kPad = 16;

// The detected regions of a B, G, R, A picture: padded by 16 pixels of the first pixel's colour on every side,
// handed to the pipeline as R, G, B under the slot's lock. Coordinates stay in the padded picture.
ocr::OcrResult<std::vector<TextRegion>> run_pipeline(PipelineSlot& slot, ocr::PictureBytes bgra, std::uint32_t width,
                                                     std::uint32_t height);

// The words of the regions (coordinates in the padded picture), in rows top to bottom and lines left to right.
std::vector<ocr::RecognizedWord> words_from_regions(const std::vector<TextRegion>& regions);
// The lines of the regions in the pipeline's order.
std::vector<ocr::RecognizedLine> lines_from_regions(const std::vector<TextRegion>& regions);

ocr::WordsResult recognize(ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height,
                           PipelineSlot& slot = PIPELINE);
ocr::LinesResult recognize_lines(ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height,
                                 PipelineSlot& slot = PIPELINE);
bool is_ready(const PipelineSlot& slot = PIPELINE);
constexpr std::uint32_t max_side() { return 4096; }

// The back-end object; it holds no data beyond which slot it reads (the process-wide one by default).
class PaddleRecognizer final : public ocr::Recognizer {
 public:
  explicit PaddleRecognizer(PipelineSlot* slot = &PIPELINE) : slot_(slot) {}
  ocr::WordsResult recognize(ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height) const override;
  std::uint32_t max_side() const override { return ocr_paddle::max_side(); }
  ocr::LinesResult recognize_lines(ocr::PictureBytes bgra, std::uint32_t width, std::uint32_t height) const override;
  bool is_ready() const override { return ocr_paddle::is_ready(*slot_); }

 private:
  PipelineSlot* slot_;
};

std::unique_ptr<ocr::Recognizer> new_recognizer();

}  // namespace ocr_paddle
