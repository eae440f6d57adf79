#include "ocr/recognizer.h"

namespace ocr {

RegionsResult Recognizer::recognize_regions(PictureBytes, std::uint32_t, std::uint32_t,
                                            const std::vector<PixelRect>&) const {
  return recognizer::recognize_regions_default();
}

}  // namespace ocr

namespace recognizer {
ocr::RegionsResult recognize_regions_default() { return std::nullopt; }
}  // namespace recognizer
