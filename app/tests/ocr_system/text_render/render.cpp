/*
 * Draws text onto an RGBA canvas with FreeType and reports where each word's ink landed, so that a
 * test knows the true boxes. Both text methods of Font decode UTF-8 first and set the pixel size
 * on the one shared face, so calls with different sizes do not affect each other. Pen positions
 * are in FreeType's 26.6 fixed point (64 units a pixel) and become whole pixels only when used.
 * The boxes that draw returns can be scored against other rectangles with iou.
 */
#include "text_render/render.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <stdexcept>

namespace text_render {

namespace {

// UTF-8 to code points; a broken sequence gives U+FFFD for its first byte.
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte
    // in lead position matches none and gives 0.
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Keeps the lead byte's payload bits: for C3 A9, 0xC3 & 0x1F is 3, then (3 << 6) | 0x29 gives
    // U+00E9.
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

}  // namespace

Canvas::Canvas(std::uint32_t w, std::uint32_t h, Rgb bg) : width(w), height(h), rgba(std::size_t(w) * h * 4) {
  fill(0, 0, static_cast<int>(w), static_cast<int>(h), bg);
}

// Clips to the canvas, so x = -5 with w = 20 paints columns 0 to 14. Alpha is set to 255 whatever
// was there.
void Canvas::fill(int x, int y, int w, int h, Rgb c) {
  for (int yy = std::max(y, 0); yy < std::min<int>(y + h, static_cast<int>(height)); ++yy) {
    for (int xx = std::max(x, 0); xx < std::min<int>(x + w, static_cast<int>(width)); ++xx) {
      auto* p = &rgba[(std::size_t(yy) * width + xx) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = 255;
    }
  }
}

std::string dejavu(std::string_view file) { return "/usr/share/fonts/truetype/dejavu/" + std::string(file); }

struct Font::Impl {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
};

Font::Font(const std::string& path) : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->lib) != 0) throw std::runtime_error("FreeType cannot start");
  // The destructor does not run when a constructor throws, so the library has to be released here.
  if (FT_New_Face(impl_->lib, path.c_str(), 0, &impl_->face) != 0) {
    FT_Done_FreeType(impl_->lib);
    throw std::runtime_error("cannot load font " + path);
  }
}

Font::~Font() {
  // The face goes first: closing the library also destroys its faces, which would leave this
  // handle dangling.
  FT_Done_Face(impl_->face);
  FT_Done_FreeType(impl_->lib);
}

// Sums the advances and rounds down to whole pixels. Kerning is not added, so the result can
// differ from the distance draw moves its pen.
int Font::measure(std::string_view text, int px) {
  FT_Set_Pixel_Sizes(impl_->face, 0, static_cast<FT_UInt>(px));
  long pen = 0;
  for (char32_t cp : decode(text)) {
    if (FT_Load_Char(impl_->face, cp, FT_LOAD_DEFAULT) == 0) pen += impl_->face->glyph->advance.x;
  }
  return static_cast<int>(pen >> 6);
}

std::vector<InkBox> Font::draw(Canvas& canvas, std::string_view text, int x, int baseline, int px, Rgb colour) {
  FT_Face face = impl_->face;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
  std::vector<InkBox> words;
  bool in_word = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::string current;
  auto close_word = [&] {
    // A word without counted ink, such as one wholly off the canvas, still has its inverted start
    // box and is left out.
    if (in_word && x1 > x0 && y1 > y0) words.push_back({current, x0, y0, x1 - x0, y1 - y0});
    in_word = false;
    current.clear();
  };
  long pen = static_cast<long>(x) << 6;
  FT_UInt prev = 0;
  for (char32_t cp : decode(text)) {
    if (cp == U' ') {
      // No skip here: the space must still go through the code below to move the pen.
      close_word();
    }
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    if (prev != 0 && index != 0 && FT_HAS_KERNING(face)) {
      FT_Vector k;
      if (FT_Get_Kerning(face, prev, index, FT_KERNING_DEFAULT, &k) == 0) pen += k.x;
    }
    // A glyph that fails to load moves no pen and adds nothing to the word's text.
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const int gx = static_cast<int>(pen >> 6) + g->bitmap_left;
    // bitmap_top counts upwards from the baseline while rows count down: baseline 100 and top 12
    // put the first row at 88.
    const int gy = baseline - g->bitmap_top;
    const FT_Bitmap& bm = g->bitmap;
    // Starts inside out so that the first ink pixel sets all four edges; ix1 > ix0 later tells
    // whether there was one.
    int ix0 = 1 << 30, iy0 = 1 << 30, ix1 = -(1 << 30), iy1 = -(1 << 30);
    for (unsigned row = 0; row < bm.rows; ++row) {
      for (unsigned col = 0; col < bm.width; ++col) {
        const unsigned a = bm.buffer[row * bm.pitch + col];
        if (a == 0) continue;
        const int cx = gx + static_cast<int>(col), cy = gy + static_cast<int>(row);
        if (cx < 0 || cy < 0 || cx >= static_cast<int>(canvas.width) || cy >= static_cast<int>(canvas.height)) continue;
        auto* p = &canvas.rgba[(std::size_t(cy) * canvas.width + cx) * 4];
        // Adding 127 rounds to nearest instead of down. The canvas alpha is left as it is.
        p[0] = static_cast<std::uint8_t>((colour.r * a + p[0] * (255 - a) + 127) / 255);
        p[1] = static_cast<std::uint8_t>((colour.g * a + p[1] * (255 - a) + 127) / 255);
        p[2] = static_cast<std::uint8_t>((colour.b * a + p[2] * (255 - a) + 127) / 255);
        if (a >= 64) {  // faint edge pixels do not count as ink
          ix0 = std::min(ix0, cx);
          iy0 = std::min(iy0, cy);
          ix1 = std::max(ix1, cx + 1);
          iy1 = std::max(iy1, cy + 1);
        }
      }
    }
    if (cp != U' ') {
      if (!in_word) {
        in_word = true;
        x0 = y0 = 1 << 30;
        x1 = y1 = -(1 << 30);
      }
      if (ix1 > ix0) {
        x0 = std::min(x0, ix0);
        y0 = std::min(y0, iy0);
        x1 = std::max(x1, ix1);
        y1 = std::max(y1, iy1);
      }
      // Append the code point's UTF-8 bytes.
      if (cp < 0x80) {
        current += static_cast<char>(cp);
      } else if (cp < 0x800) {
        current += static_cast<char>(0xC0 | (cp >> 6));
        current += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        current += static_cast<char>(0xE0 | (cp >> 12));
        current += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        current += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        current += static_cast<char>(0xF0 | (cp >> 18));
        current += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        current += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        current += static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
    pen += g->advance.x;
    prev = index;
  }
  // The last word has no space after it to close it.
  close_word();
  return words;
}

// Two 10 x 10 boxes shifted by 5 along x share 50 of 150 pixels, giving 1/3. Boxes that only touch
// give 0, as do two empty ones.
double iou(const InkBox& a, int x, int y, int w, int h) {
  const int ix0 = std::max(a.x, x), iy0 = std::max(a.y, y);
  const int ix1 = std::min(a.x + a.w, x + w), iy1 = std::min(a.y + a.h, y + h);
  const double inter = ix1 > ix0 && iy1 > iy0 ? double(ix1 - ix0) * (iy1 - iy0) : 0.0;
  const double uni = double(a.w) * a.h + double(w) * h - inter;
  return uni > 0 ? inter / uni : 0.0;
}

}  // namespace text_render
