/*
 * Builds a page of known text together with the record of where each word was drawn, so that a
 * reader's output can be compared with it. The page is drawn once on an RGBA canvas, and the two
 * converters copy it into the channel orders the readers take. The edit distance then scores the
 * text that was read against the text that was drawn.
 */
#include "text_page.h"

#include <algorithm>
#include <iterator>

namespace fixture {

std::vector<std::uint8_t> TextPage::bgra() const {
  std::vector<std::uint8_t> out(canvas.rgba.size());
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    out[i] = canvas.rgba[i + 2];
    out[i + 1] = canvas.rgba[i + 1];
    out[i + 2] = canvas.rgba[i];
    out[i + 3] = canvas.rgba[i + 3];
  }
  return out;
}

std::vector<std::uint8_t> TextPage::rgb() const {
  std::vector<std::uint8_t> out(canvas.rgba.size() / 4 * 3);
  // Two indices run side by side, four bytes forward in the source and three in the output, which
  // drops alpha.
  for (std::size_t i = 0, j = 0; i + 3 < canvas.rgba.size(); i += 4, j += 3) {
    out[j] = canvas.rgba[i];
    out[j + 1] = canvas.rgba[i + 1];
    out[j + 2] = canvas.rgba[i + 2];
  }
  return out;
}

TextPage make_text_page(int width, int height) {
  TextPage page;
  page.canvas = text_render::Canvas(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                    text_render::Rgb{120, 120, 120});
  static const char* kTexts[] = {
      "Press the button to open the door",  "You found 25 gold coins",       "Where are you going, Jason?",
      "Meet me at the harbour at 9 PM",     "The bridge is closed tonight",  "Quest updated: Find the old map",
      "Lucia: We need to move now!",        "Speed 120 km/h reached",        "Save your progress before leaving",
      "Collect 3 more keys to continue",
  };
  struct Style {
    const char* face;
    int px;
  };
  static const Style kStyles[] = {{"DejaVuSans.ttf", 18},      {"DejaVuSerif.ttf", 22}, {"DejaVuSans-Bold.ttf", 28},
                                  {"DejaVuSansMono.ttf", 20}, {"DejaVuSans.ttf", 36}};
  const int half = width / 2;
  page.canvas.fill(16, 16, half - 32, height - 32, text_render::Rgb{235, 232, 220});
  page.canvas.fill(half + 16, 16, half - 32, height - 32, text_render::Rgb{25, 28, 40});
  // Runs on across both sides, so the right panel continues with the sixth text. It also advances
  // when a line is then skipped as too wide.
  std::size_t t = 0;
  for (int side = 0; side < 2; ++side) {
    int y = 40;
    const int x0 = side == 0 ? 40 : half + 40;
    const text_render::Rgb ink = side == 0 ? text_render::Rgb{20, 20, 20} : text_render::Rgb{240, 240, 240};
    for (const Style& s : kStyles) {
      text_render::Font font(text_render::dejavu(s.face));
      const std::string text = kTexts[t++ % std::size(kTexts)];
      // At width 1280 the limit is 540 pixels; starting at 40, the text ends by 580, inside the
      // panel's edge at 624. A skipped line leaves y where it was.
      if (font.measure(text, s.px) > half - 100) continue;
      const int baseline = y + s.px;
      // Half a font size is kept free below the baseline for descenders. The first line that does
      // not fit ends this side.
      if (baseline + s.px / 2 > height - 30) break;
      const std::vector<text_render::InkBox> boxes = font.draw(page.canvas, text, x0, baseline, s.px, ink);
      DrawnLine line{text, s.px, {}};
      // The ink extent is taken over the whole line first, so that each word gets the same top and
      // height whatever its letters.
      int top = baseline, bottom = baseline;
      for (const auto& b : boxes) {
        top = std::min(top, b.y);
        bottom = std::max(bottom, b.y + b.h);
      }
      for (const auto& b : boxes) line.words.push_back(DrawnWord{b.text, b.x, top, b.w, bottom - top});
      page.lines.push_back(std::move(line));
      // Leaves one font size below the baseline: size 18 starting at y 40 has its baseline at 58,
      // and the next line starts at 76.
      y = baseline + s.px;
    }
  }
  return page;
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
  // One row of the distance table is enough: row[j] is the cost of turning the first i bytes of a
  // into the first j of b. The starting row is pure insertion, so an empty a gives the length of
  // b.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Keeps the value from the previous row before it is overwritten, because the next column
      // needs it as its diagonal.
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace fixture
