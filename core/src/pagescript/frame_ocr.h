// The body of `__ocr`: a rectangle of the frame cut out, brightened, framed in black and resized as the options ask,
// read with the recogniser the page call carries (or its model-based secondary), and answered as text and word boxes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ocr/engines.h"
#include "ocr/picture.h"
#include "ocr/word.h"
#include "pagescript/records.h"
#include "shared/captured_frame.h"

namespace pagescript {

// The fixed empty answer of `__ocr`.
inline constexpr const char* kEmptyOcrAnswer = "{\"text\":\"\",\"words\":[]}";

// The enlargement factors at most 4, and at most this many pixels after one.
inline constexpr std::uint32_t kMaxOcrScale = 4;
inline constexpr std::uint64_t kMaxOcrPixels = 8'294'400;  // 3840 x 2160
inline constexpr std::uint32_t kMaxOcrPad = 200;

// The picture handed to the recogniser and how it was made from the frame.
struct OcrPicture {
  ocr::RgbaPicture picture;
  std::uint32_t x0 = 0, y0 = 0;    // the crop's top-left corner in frame pixels
  std::uint32_t w = 0, h = 0;      // the size after the border (w', h'), before the resize
  std::uint32_t pad = 0;           // the border's width
  std::uint32_t k = 1;             // the integer enlargement (1 when none, and after a shrink)
  bool shrunk = false;             // resized to the `shrink` height
};

// Cuts and prepares the rectangle as the options ask; none when the fitted rectangle is narrower or lower than 8
// pixels.
std::optional<OcrPicture> ocr_picture(const capture::CapturedFrame& frame, const PxRect& rect, const OcrOpts& opts);

// The recogniser entry that reads: the page call's engines, or with `accurate` their model-based secondary as the
// page's preferences allow.
const ocr::OcrEngines& ocr_recognizer(const ocr::OcrEngines& engines, const OcrOpts& opts);

// The words' boxes mapped from the prepared picture back into frame pixels.
std::vector<ocr::OcrWord> words_in_frame(std::vector<ocr::OcrWord> words, const OcrPicture& prepared);

// The whole body; none where `__ocr` answers its empty result.
std::optional<std::string> read_frame_text(const capture::CapturedFrame& frame, const ocr::OcrEngines& engines,
                                           const PxRect& rect, const OcrOpts& opts);

}  // namespace pagescript
