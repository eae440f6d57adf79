#pragma once
// Synthetic frames for the icon tests: panels, filled boxes and the button pictures pasted at a scale.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "game_icons/embedded.h"
#include "game_icons/picture_codec.h"
#include "ocr/picture.h"
#include "ocr/word.h"
#include "text_render/render.h"

namespace icon_test {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

inline ocr::RgbaPicture panel(std::uint32_t w, std::uint32_t h, Rgb c) {
  ocr::RgbaPicture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = c.r;
    p.rgba[i + 1] = c.g;
    p.rgba[i + 2] = c.b;
    p.rgba[i + 3] = 255;
  }
  return p;
}

inline void fill(ocr::RgbaPicture& p, int x, int y, int w, int h, Rgb c) {
  for (int yy = std::max(y, 0); yy < std::min<int>(y + h, static_cast<int>(p.height)); ++yy)
    for (int xx = std::max(x, 0); xx < std::min<int>(x + w, static_cast<int>(p.width)); ++xx) {
      std::uint8_t* q = &p.rgba[(static_cast<std::size_t>(yy) * p.width + xx) * 4];
      q[0] = c.r;
      q[1] = c.g;
      q[2] = c.b;
    }
}

inline void set(ocr::RgbaPicture& p, int x, int y, Rgb c) { fill(p, x, y, 1, 1, c); }

inline Rgb get(const ocr::RgbaPicture& p, int x, int y) {
  const std::uint8_t* q = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
  return {q[0], q[1], q[2]};
}

inline game_icons::DecodedPicture builtin_picture(std::string_view name) {
  for (const auto& e : game_icons::embedded_icons())
    if (name == e.name) return *game_icons::decode_png(e.png);
  return {};
}

// A box in picture pixels.
struct Box {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

// Pastes a picture scaled by `scale` with its top-left corner at (x, y), sampling it bilinearly (alpha-weighted)
// and blending it over the frame. Returns the pasted box.
inline Box paste(ocr::RgbaPicture& frame, const game_icons::DecodedPicture& pic, int x, int y, double scale) {
  const int ow = std::max(1, static_cast<int>(std::lround(pic.width * scale)));
  const int oh = std::max(1, static_cast<int>(std::lround(pic.height * scale)));
  auto src = [&](int sx, int sy, int c) -> double {
    sx = std::clamp<int>(sx, 0, static_cast<int>(pic.width) - 1);
    sy = std::clamp<int>(sy, 0, static_cast<int>(pic.height) - 1);
    return pic.rgba[(static_cast<std::size_t>(sy) * pic.width + sx) * 4 + c];
  };
  for (int oy = 0; oy < oh; ++oy) {
    for (int ox = 0; ox < ow; ++ox) {
      const int fx = x + ox, fy = y + oy;
      if (fx < 0 || fy < 0 || fx >= static_cast<int>(frame.width) || fy >= static_cast<int>(frame.height)) continue;
      const double u = (ox + 0.5) * pic.width / ow - 0.5, v = (oy + 0.5) * pic.height / oh - 0.5;
      const int u0 = static_cast<int>(std::floor(u)), v0 = static_cast<int>(std::floor(v));
      const double du = u - u0, dv = v - v0;
      double acc[4] = {0, 0, 0, 0};
      const double wts[4] = {(1 - du) * (1 - dv), du * (1 - dv), (1 - du) * dv, du * dv};
      const int xs[4] = {u0, u0 + 1, u0, u0 + 1}, ys[4] = {v0, v0, v0 + 1, v0 + 1};
      for (int k = 0; k < 4; ++k) {
        const double a = src(xs[k], ys[k], 3) / 255.0;
        for (int c = 0; c < 3; ++c) acc[c] += wts[k] * a * src(xs[k], ys[k], c);
        acc[3] += wts[k] * a;
      }
      std::uint8_t* q = &frame.rgba[(static_cast<std::size_t>(fy) * frame.width + fx) * 4];
      for (int c = 0; c < 3; ++c)
        q[c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c] + q[c] * (1 - acc[3])), 0L, 255L));
    }
  }
  return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(ow),
          static_cast<std::uint32_t>(oh)};
}

inline Box paste(ocr::RgbaPicture& frame, std::string_view name, int x, int y, double scale) {
  return paste(frame, builtin_picture(name), x, y, scale);
}

}  // namespace icon_test

namespace icon_test {

// The bytes of a "data:image/png;base64,..." URL; empty when the prefix or the Base64 text is wrong.
inline std::vector<std::uint8_t> data_url_bytes(std::string_view url) {
  constexpr std::string_view prefix = "data:image/png;base64,";
  if (url.substr(0, prefix.size()) != prefix) return {};
  return base::base64_decode(url.substr(prefix.size())).value_or(std::vector<std::uint8_t>{});
}

// The picture of a data URL decoded with libpng; empty when it does not decode.
inline game_icons::DecodedPicture data_url_picture(std::string_view url) {
  const auto bytes = data_url_bytes(url);
  auto pic = game_icons::decode_png(bytes);
  return pic ? *pic : game_icons::DecodedPicture{};
}

}  // namespace icon_test

namespace icon_test {

// Draws text with a DejaVu font onto the picture (baseline at `baseline`, starting at x, `px` pixels per em) and
// returns a word record for the ink box of every word, with the given line number.
inline std::vector<ocr::OcrWord> draw_words(ocr::RgbaPicture& pic, std::string_view text, int x, int baseline, int px,
                                            Rgb colour, std::uint32_t line = 0,
                                            std::string_view font_file = "DejaVuSans.ttf") {
  static std::map<std::string, std::unique_ptr<text_render::Font>> fonts;
  auto& font = fonts[std::string(font_file)];
  if (!font) font = std::make_unique<text_render::Font>(text_render::dejavu(font_file));
  text_render::Canvas canvas(1, 1, {0, 0, 0});
  canvas.width = pic.width;
  canvas.height = pic.height;
  canvas.rgba = std::move(pic.rgba);
  const auto boxes = font->draw(canvas, text, x, baseline, px, {colour.r, colour.g, colour.b});
  pic.rgba = std::move(canvas.rgba);
  std::vector<ocr::OcrWord> words;
  for (const auto& b : boxes)
    words.push_back({b.text, static_cast<std::uint32_t>(b.x), static_cast<std::uint32_t>(b.y),
                     static_cast<std::uint32_t>(b.w), static_cast<std::uint32_t>(b.h), line, 0});
  return words;
}

inline int text_width(std::string_view text, int px, std::string_view font_file = "DejaVuSans.ttf") {
  text_render::Font font(text_render::dejavu(font_file));
  return font.measure(text, px);
}

}  // namespace icon_test
