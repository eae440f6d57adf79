/*
 * Builds the printed and JSON forms that the tools share, and writes finished lines to a stream.
 * The formatters only return values and touch no stream; text reaches the user through
 * ToolOutput::write, which print_tool_line calls with standard output. An empty list still gives a
 * well-formed result, such as "[]".
 */
#include "tools/print.h"

#include <cmath>

#include "text/text.h"

namespace app {

// Writes by length, so the text need not end in a null and may contain one. The results of the
// stream calls are not looked at.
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

// Takes 64-bit values so that 32-bit coordinates widen without loss.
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

void print_tool_line(std::string_view text) { ToolOutput::write(stdout, text); }

std::vector<std::string> obs_input_names(const std::vector<std::pair<std::string, std::string>>& inputs) {
  std::vector<std::string> out;
  out.reserve(inputs.size());
  // The input ("Mic", "audio") becomes "Mic (audio)"; order and duplicates are kept.
  for (const auto& [name, kind] : inputs) out.push_back(name + " (" + kind + ")");
  return out;
}

json::Value collect_video_rows(const std::vector<std::pair<std::string, double>>& rows) {
  json::Value out = json::Value::array();
  for (const auto& [text, t] : rows) {
    json::Value row = json::Value::array();
    row.push_back(json::Value(text));
    // 12.346 becomes 1234.6, rounds to 1235 and is stored as 12.35.
    row.push_back(json::Value(std::round(t * 100.0) / 100.0));
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<std::pair<std::string, std::array<std::uint32_t, 4>>> collect_word_boxes(
    const std::vector<ocr::OcrWord>& words) {
  std::vector<std::pair<std::string, std::array<std::uint32_t, 4>>> out;
  out.reserve(words.size());
  // The array order is x, y, w, h, the same as in rect_text.
  for (const ocr::OcrWord& w : words) out.push_back({w.text, {w.x, w.y, w.w, w.h}});
  return out;
}

}  // namespace app
