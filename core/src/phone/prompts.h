#pragma once
// The button prompts the game prints in capitals in the frame's bottom-right corner while its phone is open
// ("SELECT", "BACK", "SEND" ...), whether they show an open phone, and the white key mark printed right of a prompt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ocr/engines.h"
#include "ocr/word.h"
#include "phone/detect.h"

namespace phone {

// One prompt line: the union of its words' boxes in frame pixels and their texts joined by single spaces.
struct PromptLine {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::string text;
  bool operator==(const PromptLine&) const = default;
};

// The corner area's origin and size as fractions of the frame.
inline constexpr double kPromptX = 0.86, kPromptY = 0.84, kPromptW = 0.135, kPromptH = 0.15;

// Reads the corner area (x 0.86 .. 0.995, y 0.84 .. 0.99 of the frame) and gives its lines of capital words, top to
// bottom; empty when the area cannot be cut, the reading fails or nothing in capitals was read.
std::vector<PromptLine> read_corner_prompts(const ocr::OcrEngines& engines, Frame frame, std::uint32_t width,
                                            std::uint32_t height);

// At least two letters and none of them lower-case (letters: ASCII ones and the alphabetic characters from U+00AA;
// a letter that is not upper-case counts as lower-case).
bool is_capital_word(std::string_view word);

// True when a line reads exactly "VIEW COMMENTS", "OPTIONS", "SCROLL" or "SEND", or one line reads "SELECT" and
// another "BACK".
bool prompts_show_phone(const std::vector<PromptLine>& lines);

// The white, roughly square key mark right of the rectangle (a prompt line): its box, or nothing.
std::optional<PhoneRect> find_mark_beside(Frame frame, std::uint32_t width, std::uint32_t height,
                                          const PhoneRect& rect);

// The names under which the engine calls these.
inline std::vector<PromptLine> phone_text_boxes(const ocr::OcrEngines& engines, Frame frame, std::uint32_t width,
                                                std::uint32_t height) {
  return read_corner_prompts(engines, frame, width, height);
}
inline bool first_piece(const std::vector<PromptLine>& lines) { return prompts_show_phone(lines); }
inline std::optional<PhoneRect> scan_beside_phone(Frame frame, std::uint32_t width, std::uint32_t height,
                                                  const PhoneRect& rect) {
  return find_mark_beside(frame, width, height, rect);
}

namespace detail {
// Steps 3 to 6 of the reading: the capital words grouped into lines, boxes moved by (ox, oy).
std::vector<PromptLine> prompt_lines(std::vector<ocr::OcrWord> words, std::uint32_t ox, std::uint32_t oy);
}  // namespace detail

}  // namespace phone
