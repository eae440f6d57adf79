#pragma once
// The OCR back-end interface: every recogniser (the system OCR, the model-based reader) is used through `Recognizer`.
// Pictures handed to a recogniser are width x height pixels of 4 bytes in the order B, G, R, A, rows from the top,
// no padding. A back-end checks the byte length against the size before it reads.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "ocr/picture.h"

namespace ocr {

// An error of a recogniser: the display text, and the error that caused it (empty when there is none).
struct OcrError {
  std::string message;
  std::string cause;
  const std::string& text() const { return message; }
};

// The error of a picture whose byte length does not hold width x height pixels.
inline constexpr const char* kBadPictureSize = "bad picture size";

// A value or an error.
template <class T>
using OcrResult = base::Result<T, OcrError>;

// One word a back-end recognised: its text, its box in picture pixels (x, y the top-left corner) and its line number
// (all words of one line share it; numbers start at 0 in the back-end's line order).
struct RecognizedWord {
  std::string text;
  double x = 0.0;
  double y = 0.0;
  double w = 0.0;
  double h = 0.0;
  std::uint32_t line = 0;
  bool operator==(const RecognizedWord&) const = default;
};

// One recognised line: its text, the middle of its left edge (x0, y0) and of its right edge (x1, y1), its height.
struct RecognizedLine {
  std::string text;
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  double height = 0.0;
  bool operator==(const RecognizedLine&) const = default;
};

using PictureBytes = std::span<const std::uint8_t>;
using WordsResult = OcrResult<std::vector<RecognizedWord>>;
using LinesResult = OcrResult<std::vector<RecognizedLine>>;
// Reading inside given rectangles: none when the back-end does not offer it.
using RegionsResult = std::optional<WordsResult>;

// An OCR back-end. One owner holds it; destroying it releases what the back-end holds. Every operation may be called
// from several threads at once.
class Recognizer {
 public:
  virtual ~Recognizer() = default;
  virtual WordsResult recognize(PictureBytes bgra, std::uint32_t width, std::uint32_t height) const = 0;
  // The largest width or height in pixels that the back-end accepts.
  virtual std::uint32_t max_side() const = 0;
  virtual LinesResult recognize_lines(PictureBytes bgra, std::uint32_t width, std::uint32_t height) const = 0;
  virtual bool is_ready() const = 0;
  // The words read inside the given rectangles; the shared default answers that this is not offered.
  virtual RegionsResult recognize_regions(PictureBytes bgra, std::uint32_t width, std::uint32_t height,
                                          const std::vector<PixelRect>& rects) const;
};

// The `recognize_regions` of every back-end of this system: not offered, whatever it is given.
RegionsResult recognize_regions_default();

}  // namespace ocr
