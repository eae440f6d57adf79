// The help box read with the system OCR's English engine: a dark panel at (32, 288) of a 1080-line frame, DejaVu text
// with the built-in button pictures pasted between the words, and the same frame drawn at 2160 lines with every
// length doubled. The text, the icon marks, the icons' places, the pitch and the colour come out of the real
// recogniser within a few pixels and grey levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "english_engine/english_engine.h"
#include "game_icons/embedded.h"
#include "game_icons/picture_codec.h"
#include "helpbox/reader.h"
#include "resample/resample.h"
#include "text_render/render.h"

namespace {

using helpbox::PxRect;

constexpr text_render::Rgb kInk{240, 240, 236};

// The embedded picture of the named button, scaled to `size` x `size`, RGBA.
std::vector<std::uint8_t> button(const std::string& name, std::uint32_t size) {
  for (const auto& e : game_icons::embedded_icons()) {
    if (name != e.name) continue;
    const auto pic = game_icons::decode_png(e.png);
    if (!pic) break;
    return resample::resize(pic->rgba, pic->width, pic->height, 4, size, size);
  }
  ADD_FAILURE() << "no picture of " << name;
  return std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0);
}

// Blends the RGBA picture over the canvas by its alpha.
void paste(text_render::Canvas& c, const std::vector<std::uint8_t>& rgba, std::uint32_t size, int x, int y) {
  for (std::uint32_t yy = 0; yy < size; ++yy) {
    for (std::uint32_t xx = 0; xx < size; ++xx) {
      const std::uint8_t* s = &rgba[(static_cast<std::size_t>(yy) * size + xx) * 4];
      std::uint8_t* d = &c.rgba[(static_cast<std::size_t>(y + yy) * c.width + x + xx) * 4];
      for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<std::uint8_t>((s[ch] * s[3] + d[ch] * (255 - s[3]) + 127) / 255);
    }
  }
}

struct HelpScene {
  text_render::Canvas canvas;
  std::vector<PxRect> icons;  // where the buttons were pasted
  std::uint32_t pitch = 0;
};

// One part of a line: a text, or a button by name (the text then empty).
struct Piece {
  std::string text;
  std::string button;
};

// The panel with its lines at 1080 / `k` ... lengths times k.
HelpScene help_scene(std::uint32_t k, const std::vector<std::vector<Piece>>& lines) {
  HelpScene s{text_render::Canvas(1920 * k, 1080 * k, {96, 102, 112}), {}, 33 * k};
  text_render::Font font(text_render::dejavu("DejaVuSans.ttf"));
  const int px = 22 * static_cast<int>(k);
  const int gap = 7 * static_cast<int>(k);
  const std::uint32_t icon = 24 * k;
  const int first_baseline = 318 * static_cast<int>(k);
  const int panel_bottom = first_baseline + static_cast<int>((lines.size() - 1) * s.pitch) + 18 * static_cast<int>(k);
  s.canvas.fill(32 * k, 288 * k, 445 * k, panel_bottom - 288 * static_cast<int>(k), {18, 20, 24});
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int baseline = first_baseline + static_cast<int>(i * s.pitch);
    int x = 52 * static_cast<int>(k);
    for (const Piece& p : lines[i]) {
      if (!p.button.empty()) {
        const int top = baseline - 19 * static_cast<int>(k);
        paste(s.canvas, button(p.button, icon), icon, x, top);
        s.icons.push_back({static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(top), icon, icon});
        x += static_cast<int>(icon) + gap;
      } else {
        font.draw(s.canvas, p.text, x, baseline, px, kInk);
        x += font.measure(p.text, px) + gap;
      }
    }
  }
  return s;
}

std::string describe(const helpbox::HelpBoxRead& r) {
  std::string out = "text «" + r.text + "» icons";
  for (const PxRect& i : r.icons)
    out += " (" + std::to_string(i.x) + "," + std::to_string(i.y) + " " + std::to_string(i.w) + "x" +
           std::to_string(i.h) + ")";
  out += " pitch " + std::to_string(r.pitch) + " fg " + std::to_string(r.fg[0]) + "," + std::to_string(r.fg[1]) + "," +
         std::to_string(r.fg[2]) + " rect " + std::to_string(r.rect.x) + "," + std::to_string(r.rect.y) + " " +
         std::to_string(r.rect.w) + "x" + std::to_string(r.rect.h);
  return out;
}

bool near(std::uint32_t got, std::uint32_t want, std::uint32_t tolerance) {
  return got + tolerance >= want && got <= want + tolerance;
}

TEST(HelpBoxRealOcr, ReadsTextIconsPitchAndColourAtBothHeights) {
  const std::vector<std::vector<Piece>> lines = {
      {{"Press", ""}, {"", "X"}, {"to jump over the fence.", ""}},
      {{"Hold", ""}, {"", "SQUARE"}, {"to sprint and", ""}, {"", "R1"}, {"to aim.", ""}},
  };
  for (std::uint32_t k : {1u, 2u}) {
    SCOPED_TRACE("frame height " + std::to_string(1080 * k));
    const HelpScene s = help_scene(k, lines);
    const helpbox::Frame frame{s.canvas.rgba, s.canvas.width, s.canvas.height};
    const auto region = helpbox::probe_box(frame);
    ASSERT_TRUE(region);
    const auto read = helpbox::read_help_box(ocr_fixture::english_engines(), frame, *region);
    ASSERT_TRUE(read);
    SCOPED_TRACE(describe(*read));

    ASSERT_EQ(read->lines.size(), 2u);
    EXPECT_EQ(read->lines[0], "Press \u27E6" "1\u27E7 to jump over the fence.");
    EXPECT_EQ(read->lines[1], "Hold \u27E6" "2\u27E7 to sprint and \u27E6" "3\u27E7 to aim.");
    EXPECT_EQ(read->text, read->lines[0] + " " + read->lines[1]);

    // Icons in reading order, each tightened to its drawn disc or plate.
    ASSERT_EQ(read->icons.size(), s.icons.size());
    for (std::size_t i = 0; i < s.icons.size(); ++i) {
      const PxRect& got = read->icons[i];
      const PxRect& want = s.icons[i];
      EXPECT_TRUE(near(got.x, want.x, 3 * k) && near(got.y, want.y, 3 * k)) << "icon " << i + 1;
      EXPECT_TRUE(near(got.w, want.w, 4 * k) && near(got.h, want.h, 4 * k)) << "icon " << i + 1;
    }

    EXPECT_TRUE(near(read->pitch, s.pitch, 2 * k));
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(read->fg[ch], kInk.r, 20) << "channel " << ch;
    EXPECT_EQ(read->rect.x, 32 * k);
    EXPECT_EQ(read->rect.y, 288 * k);
    // The panel's right border at 32 + 445, found within a pixel or two.
    EXPECT_TRUE(near(read->rect.x + read->rect.w, 477 * k, 2 * k)) << read->rect.w;
  }
}

}  // namespace
