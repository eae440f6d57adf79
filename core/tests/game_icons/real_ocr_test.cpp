// End to end with the real system OCR (Tesseract): a dialogue line with a button icon between its words is read, and
// the block reader puts the icon's mark and entry in place of the icon.
#include <gtest/gtest.h>

#include "english_engine/english_engine.h"
#include "game_icons/icons.h"
#include "helpers.h"
#include "ocr/block_icons.h"
#include "ocr/multipass.h"

namespace {

using namespace icon_test;

// A dialogue crop: a dark panel with "Press", a gap for the icon, and "to skip" in light text.
struct Dialogue {
  ocr::RgbaPicture picture;
  Box icon;
};

template <class DrawIcon>
Dialogue dialogue(DrawIcon draw_icon) {
  Dialogue d;
  d.picture = panel(960, 160, {22, 26, 38});
  const int px = 40, baseline = 95;
  const auto press = draw_words(d.picture, "Press", 60, baseline, px, {236, 236, 236});
  const int icon_x = static_cast<int>(press[0].x + press[0].w) + 14;
  d.icon = draw_icon(d.picture, icon_x, baseline);
  draw_words(d.picture, "to skip", static_cast<int>(d.icon.x + d.icon.w) + 14, baseline, px, {236, 236, 236});
  return d;
}

std::vector<ocr::OcrWord> read_words(const ocr::RgbaPicture& picture) {
  auto reading = ocr::read_area_text(ocr_fixture::english_engines(), picture);
  EXPECT_TRUE(reading.ok()) << (reading.ok() ? "" : reading.error().message);
  if (!reading.ok()) return {};
  return reading.value().words;
}

std::string words_text(const std::vector<ocr::OcrWord>& words) {
  std::string s;
  for (const auto& w : words) s += "[" + w.text + " " + std::to_string(w.x) + "," + std::to_string(w.y) + " " +
                                   std::to_string(w.w) + "x" + std::to_string(w.h) + "]";
  return s;
}

// Direction-pad buttons, which the recogniser does not deliver as words: the gap search boxes them (their light arm
// alone is no icon-shaped blob), and the matcher's foreground step widens the box to the whole cross.
TEST(RealOcrIcons, BuiltInButtonBetweenWords) {
  for (const char* name : {"DPAD-LEFT", "DPAD-RIGHT", "DPAD-UP"}) {
    SCOPED_TRACE(name);
    const Dialogue d = dialogue([name](ocr::RgbaPicture& pic, int x, int baseline) {
      const auto button = builtin_picture(name);
      const double scale = 40.0 / button.height;  // taller than the capitals (29 px), as game buttons are
      return paste(pic, button, x, baseline - 35, scale);
    });
    const auto words = read_words(d.picture);
    const auto read = ocr::read_block_with_icons(d.picture, words);
    EXPECT_EQ(read.text, "Press \u27e61\u27e7 to skip") << words_text(words);
    ASSERT_EQ(read.icons.size(), 1u) << words_text(words);
    const auto bar = read.icons[0].find('|');
    ASSERT_NE(bar, std::string::npos);
    EXPECT_EQ(read.icons[0].substr(bar + 1), game_icons::builtin_icons().at(name).url);
    EXPECT_GT(std::stod(read.icons[0].substr(0, bar)), 1.0);  // taller than the letters
    ASSERT_TRUE(read.rect);
    EXPECT_LE(read.rect->x, 64u);
    EXPECT_GE(read.rect->x + read.rect->w, d.icon.x + d.icon.w + 50);
  }
}

TEST(RealOcrIcons, GameOwnIconIsCutWithTheRowMask) {
  // A light key cap with a dark arrow that is none of the built-in buttons.
  const Dialogue d = dialogue([](ocr::RgbaPicture& pic, int x, int baseline) {
    const int top = baseline - 32, size = 32;
    fill(pic, x, top, size, size, {248, 248, 248});
    for (int k = 0; k < 3; ++k)
      for (int dd = 0; dd < 3 - k; ++dd) {
        set(pic, x + dd, top + k, {22, 26, 38});
        set(pic, x + size - 1 - dd, top + k, {22, 26, 38});
        set(pic, x + dd, top + size - 1 - k, {22, 26, 38});
        set(pic, x + size - 1 - dd, top + size - 1 - k, {22, 26, 38});
      }
    fill(pic, x + 8, top + 14, 12, 4, {20, 20, 20});
    for (int i = 0; i < 8; ++i) fill(pic, x + 18 + i, top + 8 + i, 2, 16 - 2 * i, {20, 20, 20});
    return Box{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(size),
               static_cast<std::uint32_t>(size)};
  });
  const auto words = read_words(d.picture);
  const auto read = ocr::read_block_with_icons(d.picture, words);
  EXPECT_EQ(read.text, "Press \u27e61\u27e7 to skip") << words_text(words);
  ASSERT_EQ(read.icons.size(), 1u) << words_text(words);
  const auto bar = read.icons[0].find('|');
  ASSERT_NE(bar, std::string::npos);
  const auto url = read.icons[0].substr(bar + 1);
  EXPECT_NE(url, game_icons::builtin_icons().at("SQUARE").url);
  const auto icon = data_url_picture(url);
  ASSERT_GT(icon.width, 0u) << "the data URL does not decode";
  // Every row: transparent, then at most one 110 pixel, the opaque span, at most one 110 pixel, transparent.
  int opaque_rows = 0;
  for (std::uint32_t y = 0; y < icon.height; ++y) {
    std::string pattern;
    for (std::uint32_t x = 0; x < icon.width; ++x) {
      const int a = icon.rgba[(y * icon.width + x) * 4 + 3];
      ASSERT_TRUE(a == 0 || a == 110 || a == 255) << a;
      const char c = a == 0 ? '0' : a == 110 ? 'e' : 'F';
      if (pattern.empty() || pattern.back() != c) pattern.push_back(c);
    }
    SCOPED_TRACE(y);
    // The span may run to the box's edge, where there is no room for the soft pixel.
    bool ok = pattern == "0";
    for (const char* left : {"", "e", "0e"})
      for (const char* right : {"", "e", "e0"}) ok = ok || pattern == std::string(left) + "F" + right;
    EXPECT_TRUE(ok) << pattern;
    opaque_rows += pattern.find('F') != std::string::npos;
  }
  EXPECT_GE(opaque_rows, 30);
}

}  // namespace
