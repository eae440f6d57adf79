#pragma once
// Rendered fixtures shared by the system OCR tests and the benchmark.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ocr/bottom_lines.h"
#include "ocr/line_text.h"
#include "ocr/picture.h"
#include "text_render/render.h"

namespace ocr_fixture {

struct Frame {
  ocr::RgbaPicture picture;
  std::vector<text_render::InkBox> words;  // every drawn word with its line number in `lines`
  std::vector<int> lines;
};

// The texts of the lines the reader's words form in an area of `height` pixels, top to bottom: the block of the
// lowest lines, grouped by line, each joined as the translation step joins them.
inline std::vector<std::string> line_texts(const std::vector<ocr::OcrWord>& words, std::uint32_t height) {
  std::map<std::uint32_t, std::vector<ocr::OcrWord>> by_line;
  for (const auto& w : ocr::lines_from_words(words, static_cast<double>(height))) by_line[w.line].push_back(w);
  std::vector<std::string> out;
  for (const auto& [index, line] : by_line) out.push_back(ocr::words_to_text(line));
  return out;
}

inline ocr::RgbaPicture to_picture(text_render::Canvas&& c) {
  ocr::RgbaPicture p;
  p.width = c.width;
  p.height = c.height;
  p.rgba = std::move(c.rgba);
  return p;
}

// A 1920 x 1080 game frame: dark scene, two centred subtitle lines in light text near the bottom.
inline Frame subtitle_frame(const std::vector<std::string>& lines = {"Where have you been all this time?",
                                                                     "I waited for hours at the old station."}) {
  text_render::Font font(text_render::dejavu("DejaVuSans.ttf"));
  text_render::Canvas canvas(1920, 1080, {24, 30, 40});
  canvas.fill(200, 200, 600, 400, {70, 90, 60});  // some scenery above the subtitles
  Frame f;
  const int px = 44;
  int baseline = 935;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int x = (1920 - font.measure(lines[i], px)) / 2;
    for (auto& w : font.draw(canvas, lines[i], x, baseline, px, {235, 235, 235})) {
      f.words.push_back(std::move(w));
      f.lines.push_back(static_cast<int>(i));
    }
    baseline += 60;
  }
  f.picture = to_picture(std::move(canvas));
  return f;
}

}  // namespace ocr_fixture
