#include "tools/print.h"

#include "text/text.h"

namespace app {

void ToolOutput::write(std::FILE* f, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fputc('\n', f);
  std::fflush(f);
}

std::string text_list(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += text::quote(texts[i]);
  }
  return out + "]";
}

std::string rect_text(std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " + std::to_string(h) +
         ")";
}

std::string optional_rect_text(const std::optional<ocr::PixelRect>& r) {
  return r ? "Some(" + rect_text(*r) + ")" : "None";
}

std::string word_boxes_text(const std::vector<ocr::OcrWord>& words) {
  std::string out = "[";
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto& w = words[i];
    if (i > 0) out += ", ";
    out += text::quote(w.text) + " " + rect_text(w.x, w.y, w.w, w.h) + " line " + std::to_string(w.line);
  }
  return out + "]";
}

}  // namespace app
