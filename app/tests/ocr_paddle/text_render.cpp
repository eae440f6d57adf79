/*
 * Draws text with FreeType into an RGBA pixel buffer and reports a box for each word. A renderer
 * is bound to one face and one pixel size when it is constructed, and measuring and drawing then
 * load glyphs from that face one byte of text at a time. Drawing blends into a canvas the caller
 * owns, which can afterwards be exported as BGRA or RGB.
 */
#include "text_render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace fixture {

Canvas::Canvas(std::uint32_t w, std::uint32_t h, Rgb fill) : width(w), height(h), rgba(std::size_t{w} * h * 4) {
  fill_rect(0, 0, static_cast<int>(w), static_cast<int>(h), fill);
}

void Canvas::fill_rect(int x, int y, int w, int h, Rgb c) {
  // The far edges are computed from the unclipped x and y, so a rectangle that starts outside is
  // cut rather than moved: x -5 with width 20 fills columns 0 to 14.
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min<int>(static_cast<int>(width), x + w), y1 = std::min<int>(static_cast<int>(height), y + h);
  for (int yy = y0; yy < y1; ++yy) {
    for (int xx = x0; xx < x1; ++xx) {
      // Widened to size_t before multiplying, so that the offset of a large canvas does not
      // overflow 32 bits.
      std::uint8_t* p = &rgba[(std::size_t{static_cast<std::uint32_t>(yy)} * width + xx) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  }
}

std::vector<std::uint8_t> Canvas::bgra() const {
  std::vector<std::uint8_t> out(rgba.size());
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  return out;
}

std::vector<std::uint8_t> Canvas::rgb() const {
  std::vector<std::uint8_t> out(rgba.size() / 4 * 3);
  for (std::size_t i = 0, j = 0; i + 3 < rgba.size(); i += 4, j += 3) {
    out[j] = rgba[i];
    out[j + 1] = rgba[i + 1];
    out[j + 2] = rgba[i + 2];
  }
  return out;
}

TextRenderer::TextRenderer(const std::string& face_file, int pixel_size) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return;
  // Stored before the face is opened, so the destructor releases the library even when a later
  // step returns early.
  lib_ = lib;
  FT_Face face = nullptr;
  const std::string path = "/usr/share/fonts/truetype/dejavu/" + face_file;
  if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) return;
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
    // face_ is not set yet, so the destructor would not release this face.
    FT_Done_Face(face);
    return;
  }
  face_ = face;
  // FreeType gives these metrics in 1/64 pixel, and the shift turns them into whole pixels. The
  // descender is negative below the baseline, so it is negated: -300 becomes 5.
  ascent_ = static_cast<int>(face->size->metrics.ascender >> 6);
  descent_ = static_cast<int>(-(face->size->metrics.descender >> 6));
}

TextRenderer::~TextRenderer() {
  // The face has to go first, because closing the library also destroys the faces opened from it.
  if (face_ != nullptr) FT_Done_Face(static_cast<FT_Face>(face_));
  if (lib_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(lib_));
}

int TextRenderer::measure(std::string_view text) {
  auto* face = static_cast<FT_Face>(face_);
  int pen = 0;
  for (char ch : text) {
    // The cast keeps bytes above 127 from turning into negative character codes. A glyph that
    // fails to load adds no width.
    if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_DEFAULT) != 0) continue;
    pen += static_cast<int>(face->glyph->advance.x >> 6);
  }
  return pen;
}

std::vector<DrawnWord> TextRenderer::draw(Canvas& canvas, int x, int baseline, std::string_view text, Rgb colour) {
  auto* face = static_cast<FT_Face>(face_);
  std::vector<DrawnWord> words;
  int pen = x;
  bool in_word = false;
  for (char ch : text) {
    if (ch == ' ') {
      in_word = false;
    } else if (!in_word) {
      // A word's box starts at the pen and takes its height from the font's ascent and descent,
      // not from the ink of its letters.
      words.push_back(DrawnWord{"", pen, baseline - ascent_, 0, ascent_ + descent_});
      in_word = true;
    }
    if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_RENDER) != 0) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    for (unsigned r = 0; r < bm.rows; ++r) {
      for (unsigned c = 0; c < bm.width; ++c) {
        const int px = pen + face->glyph->bitmap_left + static_cast<int>(c);
        const int py = baseline - face->glyph->bitmap_top + static_cast<int>(r);
        // Clips pixel by pixel, so text may run over the edge; the pen still moves on and the word
        // boxes are not cut.
        if (px < 0 || py < 0 || px >= static_cast<int>(canvas.width) || py >= static_cast<int>(canvas.height)) continue;
        const unsigned a = bm.buffer[r * static_cast<unsigned>(bm.pitch) + c];
        std::uint8_t* p = &canvas.rgba[(std::size_t{static_cast<std::uint32_t>(py)} * canvas.width + px) * 4];
        // Mixes by glyph coverage: ink 240 over 120 at coverage 128 gives (240 * 128 + 120 * 127)
        // / 255 = 180. The alpha byte is left as it is.
        p[0] = static_cast<std::uint8_t>((colour.r * a + p[0] * (255 - a)) / 255);
        p[1] = static_cast<std::uint8_t>((colour.g * a + p[1] * (255 - a)) / 255);
        p[2] = static_cast<std::uint8_t>((colour.b * a + p[2] * (255 - a)) / 255);
      }
    }
    pen += static_cast<int>(face->glyph->advance.x >> 6);
    if (ch != ' ') {
      words.back().text.push_back(ch);
      // The width reaches to the pen after the latest letter, so the space that follows a word is
      // not part of its box.
      words.back().w = pen - words.back().x;
    }
  }
  return words;
}

}  // namespace fixture
