#pragma once
// Icon marks put among read words: icon n becomes a word "⟦n⟧" at its place in the text.

#include <cstdint>
#include <vector>

#include "ocr/picture.h"
#include "ocr/word.h"

namespace chat {

// For each icon in list order, numbered from 1, a word "⟦n⟧" with the icon's box moved by the offset and line index 0.
// It goes into the first line whose vertical extent, widened by 4 pixels up and down, holds the icon's vertical
// centre, before the first word further right than the icon; an icon in no line gets a line of its own, placed before
// the first line whose top is below the centre, or at the end.
std::vector<std::vector<ocr::OcrWord>> insert_icon_marks(std::vector<std::vector<ocr::OcrWord>> lines,
                                                         const std::vector<ocr::PixelRect>& icons, std::uint32_t dx,
                                                         std::uint32_t dy);

}  // namespace chat
