/*
 * Supplies the region-reading answer for back-ends that do not override it: arguments are ignored
 * and the result is none.
 */
#include "ocr/recognizer.h"

namespace ocr {

RegionsResult Recognizer::recognize_regions(PictureBytes, std::uint32_t, std::uint32_t,
                                            const std::vector<PixelRect>&) const {
  return recognize_regions_default();
}

RegionsResult recognize_regions_default() { return std::nullopt; }

}  // namespace ocr
