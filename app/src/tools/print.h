#pragma once
// Printed forms shared by the developer tools, and the line writer: results go to standard output one line at a
// time as they are found, diagnostics to standard error; every line is flushed at once so a long run can be watched.

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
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

// The text and a line break on standard output (the line callback of --test-image).
void print_tool_line(std::string_view text);

// One "{name} ({kind})" per input of the stream-recording program, given as (name, kind).
std::vector<std::string> obs_input_names(const std::vector<std::pair<std::string, std::string>>& inputs);

// One [text, time] array per row, the time in seconds rounded to two decimals (round(t * 100) / 100).
json::Value collect_video_rows(const std::vector<std::pair<std::string, double>>& rows);

// Per word: the word and its box x, y, w, h.
std::vector<std::pair<std::string, std::array<std::uint32_t, 4>>> collect_word_boxes(
    const std::vector<ocr::OcrWord>& words);

// "true" or "false".
inline const char* bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace app
