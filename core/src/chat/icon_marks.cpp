#include "chat/icon_marks.h"

#include <algorithm>
#include <string>

namespace chat {

namespace {

struct Extent {
  std::uint64_t top = 0;
  std::uint64_t bottom = 0;
};

Extent extent_of(const std::vector<ocr::OcrWord>& line) {
  Extent e{UINT64_MAX, 0};
  for (const ocr::OcrWord& w : line) {
    e.top = std::min<std::uint64_t>(e.top, w.y);
    e.bottom = std::max<std::uint64_t>(e.bottom, std::uint64_t{w.y} + w.h);
  }
  return e;
}

}  // namespace

std::vector<std::vector<ocr::OcrWord>> insert_icon_marks(std::vector<std::vector<ocr::OcrWord>> lines,
                                                         const std::vector<ocr::PixelRect>& icons, std::uint32_t dx,
                                                         std::uint32_t dy) {
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const ocr::PixelRect& r = icons[i];
    ocr::OcrWord mark;
    mark.text = "\u27E6" + std::to_string(i + 1) + "\u27E7";
    mark.x = r.x + dx;
    mark.y = r.y + dy;
    mark.w = r.w;
    mark.h = r.h;
    const std::uint64_t centre = std::uint64_t{mark.y} + mark.h / 2;
    bool placed = false;
    for (auto& line : lines) {
      if (line.empty()) continue;
      const Extent e = extent_of(line);
      if (centre + 4 < e.top || centre > e.bottom + 4) continue;
      auto at = std::find_if(line.begin(), line.end(), [&](const ocr::OcrWord& w) { return w.x > mark.x; });
      line.insert(at, mark);
      placed = true;
      break;
    }
    if (placed) continue;
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::vector<ocr::OcrWord>& line) {
      return !line.empty() && extent_of(line).top > centre;
    });
    lines.insert(at, std::vector<ocr::OcrWord>{mark});
  }
  return lines;
}

}  // namespace chat
