#pragma once
// Test fixtures: text drawn with the DejaVu fonts onto RGBA pictures, with the ink box of every word.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace text_render {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// A picture of 4 bytes a pixel (R, G, B, A), rows packed.
struct Canvas {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  Canvas(std::uint32_t w, std::uint32_t h, Rgb background);
  void fill(int x, int y, int w, int h, Rgb colour);
};

// The smallest box around the ink of one word, in canvas pixels.
struct InkBox {
  std::string text;
  int x = 0, y = 0, w = 0, h = 0;
};

// The path of a font of the fonts-dejavu-core package ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", ...).
std::string dejavu(std::string_view file = "DejaVuSans.ttf");

class Font {
 public:
  // Loads the font; throws std::runtime_error when it cannot.
  explicit Font(const std::string& path);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // Draws the text with its baseline at y = baseline, starting at x, at `px` pixels per em, blending `colour` over
  // the canvas by the glyph coverage. Returns the ink box of every word (words split at spaces).
  std::vector<InkBox> draw(Canvas& canvas, std::string_view text, int x, int baseline, int px, Rgb colour);

  // The advance width of the text in pixels.
  int measure(std::string_view text, int px);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Intersection over union of two boxes.
double iou(const InkBox& a, int x, int y, int w, int h);

}  // namespace text_render
