#include "text_page.h"

#include <algorithm>
#include <memory>

namespace fixture {

TextPage make_text_page(int width, int height) {
  TextPage page;
  page.canvas = Canvas(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), Rgb{120, 120, 120});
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
  static const Style kStyles[] = {{"DejaVuSans.ttf", 18},       {"DejaVuSerif.ttf", 22},
                                  {"DejaVuSans-Bold.ttf", 28},  {"DejaVuSansMono.ttf", 20},
                                  {"DejaVuSans.ttf", 36}};
  const int half = width / 2;
  const Rgb light{235, 232, 220}, dark{25, 28, 40};
  page.canvas.fill_rect(16, 16, half - 32, height - 32, light);
  page.canvas.fill_rect(half + 16, 16, half - 32, height - 32, dark);
  std::size_t t = 0;
  for (int side = 0; side < 2; ++side) {
    int y = 40;
    const int x0 = side == 0 ? 40 : half + 40;
    for (std::size_t s = 0; s < std::size(kStyles); ++s) {
      TextRenderer r(kStyles[s].face, kStyles[s].px);
      if (!r.ok()) continue;
      const std::string text = kTexts[t++ % std::size(kTexts)];
      if (r.measure(text) > half - 100) continue;
      const int baseline = y + r.ascent();
      if (baseline + r.descent() > height - 30) break;
      DrawnLine line{text, r.draw(page.canvas, x0, baseline, text, side == 0 ? Rgb{20, 20, 20} : Rgb{240, 240, 240})};
      page.lines.push_back(std::move(line));
      y = baseline + r.descent() + kStyles[s].px;
    }
  }
  return page;
}

std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

}  // namespace fixture
