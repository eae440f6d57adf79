#pragma once
// Printed forms shared by the developer tools, and the line writer: results go to standard output one line at a
// time as they are found, diagnostics to standard error; every line is flushed at once so a long run can be watched.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/picture.h"
#include "ocr/word.h"

namespace app {

// Where a tool writes: results and diagnostics.
struct ToolOutput {
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  void line(std::string_view text) const { write(out, text); }
  void diag(std::string_view text) const { write(err, text); }
  static void write(std::FILE* f, std::string_view text);
};

// Quoted texts separated by ", " between "[" and "]".
std::string text_list(const std::vector<std::string>& texts);

// "(x, y, w, h)" in whole pixels.
std::string rect_text(std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h);
inline std::string rect_text(const ocr::PixelRect& r) { return rect_text(r.x, r.y, r.w, r.h); }

// "None", or "Some" followed by the rectangle in round brackets.
std::string optional_rect_text(const std::optional<ocr::PixelRect>& r);

// The word boxes of a reading: ["text" (x, y, w, h) line n, ...].
std::string word_boxes_text(const std::vector<ocr::OcrWord>& words);

// "true" or "false".
inline const char* bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace app
