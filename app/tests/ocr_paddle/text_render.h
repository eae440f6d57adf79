#pragma once
// Test pictures with text drawn by FreeType in a DejaVu font, with the box of every word drawn.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fixture {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// An RGBA picture (4 bytes a pixel, rows from the top).
struct Canvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  Canvas(std::uint32_t w, std::uint32_t h, Rgb fill);
  void fill_rect(int x, int y, int w, int h, Rgb colour);
  // The same picture with 4 bytes a pixel in the order B, G, R, A.
  std::vector<std::uint8_t> bgra() const;
  // The same picture with 3 bytes a pixel R, G, B.
  std::vector<std::uint8_t> rgb() const;
};

// A word as drawn: its text and its box (pen start to pen end, ascender to descender line).
struct DrawnWord {
  std::string text;
  int x = 0, y = 0, w = 0, h = 0;
};

// Draws text in one DejaVu face at a pixel size.
class TextRenderer {
 public:
  // `face_file` names a file of /usr/share/fonts/truetype/dejavu, e.g. "DejaVuSans.ttf".
  TextRenderer(const std::string& face_file, int pixel_size);
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  bool ok() const { return face_ != nullptr; }
  // Draws ASCII text with its baseline at `baseline`, starting at x; spaces separate words. Answers the words.
  std::vector<DrawnWord> draw(Canvas& canvas, int x, int baseline, std::string_view text, Rgb colour);
  // The advance width of the text in pixels.
  int measure(std::string_view text);
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }

 private:
  void* lib_ = nullptr;
  void* face_ = nullptr;
  int ascent_ = 0;
  int descent_ = 0;
};

}  // namespace fixture
