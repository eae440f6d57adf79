#pragma once
// Game text made readable for Tesseract. Games draw light text with a dark outline or drop shadow over busy
// pictures; Tesseract's LSTM model reads dark text of a moderate size on a plain light page. This finds the text's
// ink (the glyph-shaped parts of one polarity that stand in rows of similar height, against a ground of the other
// polarity), and draws it alone, dark on white, scaled so that its letters have the height the model reads best,
// with a white margin around it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesseract_ocr {

struct GameTextPicture {
  std::vector<std::uint8_t> grey;  // 1 byte a pixel, rows packed; dark text on white
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;   // picture pixels per input pixel
  int margin = 0;       // white border added on every side, in picture pixels
  int text_height = 0;  // height of the text's tall letters in the input, 0 when no text was found
  // On a picture as tall as a screen (360 rows or more), the text's blocks in this picture's pixels, in reading order
  // (top to bottom, then left to right): rows of letters that stand under one another, line spacing apart, make one
  // block; text elsewhere on the picture makes others. Empty for smaller pictures (areas drawn around text).
  struct Block {
    int left = 0, top = 0, width = 0, height = 0;
  };
  std::vector<Block> blocks;
  bool has_text() const { return text_height > 0; }
  // A position in this picture back in the input's pixels.
  double to_input(double v) const { return (v - margin) / scale; }
};

// The clean picture of the text in a grey picture (1 byte a pixel, `width` x `height`). No text found: an empty
// picture (has_text false). The text's size is the one most letters share; a picture as tall as a screen also keeps
// the text of other sizes, and its letters may be smaller than a thirtieth of its height.
GameTextPicture clean_game_text(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height);
// The same into `out`, whose picture buffer is kept for the result (a reader cleaning frame after frame of one size
// allocates nothing). Each thread keeps the working pictures of its last call of at most 2^20 pixels.
void clean_game_text(const std::uint8_t* grey, std::uint32_t width, std::uint32_t height, GameTextPicture& out);

// The height of the tall letters below which text is scaled up before Tesseract reads it.
inline constexpr int kLetterHeight = 30;

}  // namespace tesseract_ocr
