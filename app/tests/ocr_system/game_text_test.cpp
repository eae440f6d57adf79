// The system OCR's reading of game text: the clean picture it makes of a subtitle (the text alone, dark on white, at
// the letter height Tesseract reads best), the words it drops as texture, and whole subtitle areas of rendered frames
// read through the engine's area read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <thread>

#include "fixtures.h"
#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr/prepare.h"
#include "english_engine/english_engine.h"
#include "subtitle_frames/subtitle_frames.h"
#include "tesseract_ocr/engine.h"
#include "tesseract_ocr/game_text.h"
#include "text_render/render.h"

namespace {

using subtitle_frames::Backdrop;
using subtitle_frames::Fill;
using subtitle_frames::Spec;

ocr::RgbaPicture subtitle_area(const subtitle_frames::Frame& f) {
  auto crop = ocr::crop_area(f.rgba.data(), f.rgba.size(), f.width, f.height, subtitle_frames::kAreaX,
                             subtitle_frames::kAreaY, subtitle_frames::kAreaW, subtitle_frames::kAreaH);
  EXPECT_TRUE(crop.has_value());
  return crop ? std::move(*crop) : ocr::RgbaPicture{};
}

// The grey picture the core hands the system OCR for the first pass.
struct Grey {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};
Grey prepared(const ocr::RgbaPicture& area) {
  const auto p = ocr::prepare_for_recognizer(area, ocr::PrepMode::Brightest, 2600);
  Grey g{std::vector<std::uint8_t>(static_cast<std::size_t>(p.width) * p.height), p.width, p.height};
  for (std::size_t i = 0; i < g.pixels.size(); ++i) g.pixels[i] = p.rgba[i * 4];
  return g;
}

Spec spec(Backdrop b, Fill fill, int outline, bool shadow, int px, int lines, std::uint32_t seed,
          const char* face = "DejaVuSans-Bold.ttf") {
  Spec s;
  s.backdrop = b;
  s.fill = fill;
  s.outline = outline;
  s.shadow = shadow;
  s.px = px;
  s.lines = lines;
  s.seed = seed;
  s.face = face;
  return s;
}

// Outlined or shadowed subtitles over the three kinds of backdrop, small and large.
const Spec kOutlined[] = {
    spec(Backdrop::Gradient, Fill::White, 2, false, 42, 2, 11),
    spec(Backdrop::BlurredScene, Fill::Yellow, 1, true, 32, 1, 12, "DejaVuSerif-Bold.ttf"),
    spec(Backdrop::Texture, Fill::White, 3, false, 28, 2, 13, "DejaVuSans.ttf"),
    spec(Backdrop::BlurredScene, Fill::White, 1, true, 56, 1, 14),
};

TEST(GameText, CleanPictureHoldsTheTextAloneDarkOnWhiteAtTheLetterHeight) {
  for (const Spec& s : kOutlined) {
    SCOPED_TRACE(subtitle_frames::describe(s));
    const auto frame = subtitle_frames::render(s);
    const Grey g = prepared(subtitle_area(frame));
    const auto clean = tesseract_ocr::clean_game_text(g.pixels.data(), g.width, g.height);
    ASSERT_TRUE(clean.has_text());
    // The letter height lies between the face's x-height and its capitals with descenders.
    EXPECT_GE(clean.text_height, s.px * 45 / 100);
    EXPECT_LE(clean.text_height, s.px * 95 / 100);
    EXPECT_DOUBLE_EQ(clean.scale, std::max(1.0, double(tesseract_ocr::kLetterHeight) / clean.text_height));
    EXPECT_EQ(clean.width, static_cast<std::uint32_t>(std::lround(g.width * clean.scale)) + 2 * clean.margin);

    // Dark pixels lie on the drawn words only (their boxes in the clean picture, widened by the outline and a
    // pixel or two of soft edge); every word has ink of its own.
    const int left = static_cast<int>(subtitle_frames::kAreaX * frame.width);
    const int top = static_cast<int>(subtitle_frames::kAreaY * frame.height);
    std::vector<std::uint8_t> on_word(clean.grey.size(), 0);
    for (const auto& w : frame.ink) {
      const int pad = s.outline + 3;
      const auto to_clean = [&](double v) { return static_cast<int>(v * clean.scale) + clean.margin; };
      const int x0 = to_clean(w.x - left - pad), x1 = to_clean(w.x - left + w.w + pad);
      const int y0 = to_clean(w.y - top - pad), y1 = to_clean(w.y - top + w.h + pad);
      std::size_t dark_in_word = 0;
      for (int y = std::max(y0, 0); y < std::min<int>(y1, clean.height); ++y) {
        for (int x = std::max(x0, 0); x < std::min<int>(x1, clean.width); ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * clean.width + x;
          on_word[i] = 1;
          dark_in_word += clean.grey[i] < 128;
        }
      }
      EXPECT_GT(dark_in_word, static_cast<std::size_t>(w.w * w.h / 20)) << w.text;
    }
    std::size_t dark_elsewhere = 0;
    for (std::size_t i = 0; i < clean.grey.size(); ++i) dark_elsewhere += !on_word[i] && clean.grey[i] < 128;
    EXPECT_LT(dark_elsewhere, clean.grey.size() / 500) << "texture left in the clean picture";
  }
}

TEST(GameText, LightTextOnADarkGroundIsFoundAsWellAndPicturesWithoutTextAreEmpty) {
  const auto frame = subtitle_frames::render(kOutlined[0]);
  Grey g = prepared(subtitle_area(frame));
  const auto dark = tesseract_ocr::clean_game_text(g.pixels.data(), g.width, g.height);
  for (auto& p : g.pixels) p = static_cast<std::uint8_t>(255 - p);
  const auto light = tesseract_ocr::clean_game_text(g.pixels.data(), g.width, g.height);
  ASSERT_TRUE(light.has_text());
  EXPECT_NEAR(light.text_height, dark.text_height, dark.text_height / 6);
  // About as much ink, in input pixels.
  const auto ink = [](const tesseract_ocr::GameTextPicture& p) {
    return static_cast<double>(std::count_if(p.grey.begin(), p.grey.end(), [](std::uint8_t v) { return v < 128; })) /
           (p.scale * p.scale);
  };
  EXPECT_NEAR(ink(light), ink(dark), ink(dark) / 5);

  const std::vector<std::uint8_t> blank(400 * 100, 200);
  EXPECT_FALSE(tesseract_ocr::clean_game_text(blank.data(), 400, 100).has_text());
  EXPECT_FALSE(tesseract_ocr::clean_game_text(blank.data(), 3, 3).has_text());
  EXPECT_FALSE(tesseract_ocr::clean_game_text(nullptr, 400, 100).has_text());
}

// The cleaning keeps its working pictures (and the caller's result buffer) from one call to the next on a thread:
// pictures of other sizes and polarities in between change nothing in a result, which is the one a fresh thread
// gets.
TEST(GameText, KeptBuffersLeaveNoTraceBetweenPictures) {
  Grey a = prepared(subtitle_area(subtitle_frames::render(kOutlined[0])));
  const Grey b = prepared(subtitle_area(subtitle_frames::render(kOutlined[2])));
  Grey inverted = a;
  for (auto& p : inverted.pixels) p = static_cast<std::uint8_t>(255 - p);
  Grey half{std::vector<std::uint8_t>(a.pixels.begin(), a.pixels.begin() + a.pixels.size() / 2), a.width, a.height / 2};
  const std::vector<const Grey*> pictures = {&a, &b, &half, &inverted, &a};
  const auto fresh = [](const Grey& g) {
    tesseract_ocr::GameTextPicture out;
    std::thread([&] { out = tesseract_ocr::clean_game_text(g.pixels.data(), g.width, g.height); }).join();
    return out;
  };
  tesseract_ocr::GameTextPicture kept;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    SCOPED_TRACE(i);
    const Grey& g = *pictures[i];
    const auto expected = fresh(g);
    ASSERT_TRUE(expected.has_text());
    tesseract_ocr::clean_game_text(g.pixels.data(), g.width, g.height, kept);
    EXPECT_EQ(kept.width, expected.width);
    EXPECT_EQ(kept.height, expected.height);
    EXPECT_EQ(kept.text_height, expected.text_height);
    EXPECT_EQ(kept.scale, expected.scale);
    EXPECT_EQ(kept.blocks.size(), expected.blocks.size());
    EXPECT_TRUE(kept.grey == expected.grey) << "the clean picture differs";
  }
}

TEST(GameText, WordsFromShapesAreDropped) {
  struct Case {
    const char* text;
    float confidence;
    int height;
    bool keep;
  };
  const Case cases[] = {
      {"Take", 90, 30, true},
      {"Take", 25, 30, false},    // Tesseract unsure
      {"Take", 40, 30, true},
      {"T4ke", 40, 30, false},    // unsure, and not all letters
      {"Tke", 50, 30, true},      // fairly unsure, a word's height
      {"Tke", 50, 9, false},      // fairly unsure and far too low
      {"Tke", 50, 80, false},     // or far too tall
      {"Tke", 80, 80, true},      // sure enough
      {"°", 95, 12, false},       // no letter or digit: a shape
      {"|/", 90, 30, false},
      {"-", 90, 4, true},         // marks that stand alone in dialogue
      {"...", 70, 5, true},
      {"-", 50, 4, false},
      {"300", 60, 30, true},
      {"FA", 70, 30, false},      // a short word in capitals needs more
      {"to", 70, 30, true},
  };
  for (const Case& c : cases) {
    tesseract_ocr::Word w;
    w.text = c.text;
    w.confidence = c.confidence;
    w.height = c.height;
    EXPECT_EQ(tesseract_ocr::keep_word(w, 30), c.keep) << c.text << " " << c.confidence << " " << c.height;
  }
}

// Whole subtitle areas through the area read the engine uses.
TEST(GameText, SubtitleAreasReadThroughTheEngineAreaRead) {
  const ocr::OcrEngines& engines = ocr_fixture::english_engines();
  std::size_t errors = 0, characters = 0;
  for (const Spec& s : kOutlined) {
    const auto frame = subtitle_frames::render(s);
    auto read = ocr::read_area_text_opt(engines, subtitle_area(frame));
    ASSERT_TRUE(read.ok()) << read.error().message;
    const std::string text = ocr::words_to_text(read.value());
    const auto e = subtitle_frames::character_errors(frame.text, text);
    errors += e.errors;
    characters += e.characters;
    EXPECT_LE(e.errors * 5, e.characters) << subtitle_frames::describe(s) << ": " << frame.text << " -> " << text;
  }
  EXPECT_LE(errors * 10, characters) << "more than 10 % of the characters wrong";

  // Backdrops with no text: nothing, or next to nothing, is read.
  for (const Spec& s : subtitle_frames::texture_only_set(3)) {
    const auto frame = subtitle_frames::render(s);
    auto read = ocr::read_area_text_opt(engines, subtitle_area(frame));
    ASSERT_TRUE(read.ok());
    const std::string text = ocr::words_to_text(read.value());
    EXPECT_LE(subtitle_frames::ink_characters(text), 2u) << subtitle_frames::describe(s) << ": " << text;
  }
}

}  // namespace

// Three lines of light text on black, the middle (or the last) one drawn half a pixel to the right: its upright
// strokes lie across two pixels each, both below the ink's usual cut, while its level strokes keep their brightness.
// Such a line is taken into the clean picture among the lines of its text; a dim line (below the cut all over) and a
// soft line below the text found are not.
TEST(GameText, LineOfStrokesSplitOverTwoPixelsIsKeptAmongTheText) {
  enum class Line { Sharp, HalfPixel, Dim };
  struct Case {
    const char* what;
    Line lines[3];
    int probe;  // the line looked at
    bool kept;
  };
  const Case cases[] = {
      {"soft line between sharp ones", {Line::Sharp, Line::HalfPixel, Line::Sharp}, 1, true},
      {"dim line between sharp ones", {Line::Sharp, Line::Dim, Line::Sharp}, 1, false},
      {"soft line below the text found", {Line::Sharp, Line::Sharp, Line::HalfPixel}, 2, false},
  };
  const char* const texts[3] = {"Where are you at?", "Bring the car home", "Hurry up or we go"};
  text_render::Font font(text_render::dejavu());
  constexpr std::uint32_t kW = 300, kH = 120;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Grey g{std::vector<std::uint8_t>(kW * kH, 0), kW, kH};
    std::vector<text_render::InkBox> probe_words;
    for (int i = 0; i < 3; ++i) {
      text_render::Canvas line(kW, kH, {0, 0, 0});
      const std::uint8_t level = c.lines[i] == Line::Sharp ? 255 : c.lines[i] == Line::HalfPixel ? 215 : 120;
      auto words = font.draw(line, texts[i], 12, 28 + 36 * i, 15, {level, level, level});
      if (i == c.probe) probe_words = words;
      for (std::uint32_t y = 0; y < kH; ++y) {
        for (std::uint32_t x = 1; x < kW; ++x) {
          const std::size_t at = (static_cast<std::size_t>(y) * kW + x) * 4;
          const int v = c.lines[i] == Line::HalfPixel ? (line.rgba[at] + line.rgba[at - 4] + 1) / 2 : line.rgba[at];
          g.pixels[y * kW + x] = static_cast<std::uint8_t>(std::max<int>(g.pixels[y * kW + x], v));
        }
      }
    }
    const auto clean = tesseract_ocr::clean_game_text(g.pixels.data(), g.width, g.height);
    ASSERT_TRUE(clean.has_text());
    for (const auto& w : probe_words) {
      const auto to_clean = [&](double v) { return static_cast<int>(v * clean.scale) + clean.margin; };
      std::size_t dark = 0;
      for (int y = std::max(to_clean(w.y - 1), 0); y < std::min<int>(to_clean(w.y + w.h + 1), clean.height); ++y) {
        for (int x = std::max(to_clean(w.x - 1), 0); x < std::min<int>(to_clean(w.x + w.w + 1), clean.width); ++x) {
          dark += clean.grey[static_cast<std::size_t>(y) * clean.width + x] < 128;
        }
      }
      if (c.kept) {
        EXPECT_GT(dark, static_cast<std::size_t>(w.w * w.h) * clean.scale * clean.scale / 8) << w.text;
      } else {
        EXPECT_EQ(dark, 0u) << w.text;
      }
    }
  }
}
