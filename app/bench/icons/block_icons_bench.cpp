// The block reader with inline icons on a 1920 x 220 dialogue crop (two lines of light text on a dark panel with four
// icons: two built-in buttons, a shoulder plate and a game's own icon), beside the recogniser's multi-pass read of
// the same crop. Our own time is the block reader on the recognised words; the recogniser's share is the read itself.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "game_icons/embedded.h"
#include "game_icons/icons.h"
#include "game_icons/picture_codec.h"
#include "ocr/block_icons.h"
#include "ocr/multipass.h"
#include "ocr_system/windows_ocr.h"
#include "text_render/render.h"

namespace {

struct Scene {
  ocr::RgbaPicture crop;
  std::vector<ocr::OcrWord> words;
  ocr::PixelRect button;  // the box of one pasted built-in button
};

void fill(ocr::RgbaPicture& p, int x, int y, int w, int h, std::uint8_t v) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) {
      std::uint8_t* q = &p.rgba[(static_cast<std::size_t>(yy) * p.width + xx) * 4];
      q[0] = q[1] = q[2] = v;
    }
}

// Pastes a built-in button scaled to `height` rows with its top-left corner at (x, y), nearest-neighbour with alpha.
ocr::PixelRect paste(ocr::RgbaPicture& p, const char* name, int x, int y, int height) {
  for (const auto& e : game_icons::embedded_icons()) {
    if (std::string_view(e.name) != name) continue;
    const auto pic = *game_icons::decode_png(e.png);
    const int w = static_cast<int>(pic.width * height / pic.height);
    for (int oy = 0; oy < height; ++oy)
      for (int ox = 0; ox < w; ++ox) {
        const std::uint8_t* s =
            &pic.rgba[((static_cast<std::size_t>(oy) * pic.height / height) * pic.width + ox * pic.width / w) * 4];
        std::uint8_t* d = &p.rgba[(static_cast<std::size_t>(y + oy) * p.width + x + ox) * 4];
        for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * s[3] + d[c] * (255 - s[3])) / 255);
      }
    return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(w),
            static_cast<std::uint32_t>(height)};
  }
  throw std::runtime_error("no such button");
}

ocr::OcrEngines& engines() {
  static ocr::OcrEngines pair = [] {
    auto made = windows_ocr::new_english_engine();
    if (!made.ok()) throw std::runtime_error(made.error().message);
    return std::move(made).value();
  }();
  return pair;
}

const Scene& scene() {
  static const Scene s = [] {
    text_render::Font font(text_render::dejavu("DejaVuSans.ttf"));
    text_render::Canvas canvas(1920, 220, {22, 26, 38});
    const int px = 44, icon_h = 44;
    Scene sc;
    // Line 1: "Press [D-pad] to open the map, then [own icon] to place a marker."
    int x = 300, base = 90;
    auto draw = [&](const char* text) {
      font.draw(canvas, text, x, base, px, {236, 236, 236});
      x += font.measure(text, px);
    };
    draw("Press ");
    const int dpad_x = x;
    x += icon_h + 16;
    draw("to open the map, then ");
    const int own_x = x;
    x += icon_h + 16;
    draw("to place a marker.");
    // Line 2: "Hold [R2] to run and [circle] to jump over the fence."
    x = 300;
    base = 170;
    draw("Hold ");
    const int r2_x = x;
    x += icon_h + 16;
    draw("to run and ");
    const int circle_x = x;
    x += icon_h + 16;
    draw("to jump over the fence.");

    sc.crop.width = canvas.width;
    sc.crop.height = canvas.height;
    sc.crop.rgba = std::move(canvas.rgba);
    sc.button = paste(sc.crop, "DPAD-LEFT", dpad_x, 90 - 38, icon_h);
    paste(sc.crop, "R2", r2_x, 170 - 38, icon_h);
    paste(sc.crop, "CIRCLE", circle_x, 170 - 38, icon_h);
    // The game's own icon: a light key cap with a dark arrow.
    fill(sc.crop, own_x, 90 - 36, 40, 40, 248);
    fill(sc.crop, own_x + 10, 90 - 18, 14, 5, 20);
    for (int i = 0; i < 9; ++i) fill(sc.crop, own_x + 24 + i, 90 - 26 + i, 2, 20 - 2 * i, 20);

    auto reading = ocr::read_area_text(engines(), sc.crop);
    if (!reading.ok()) throw std::runtime_error(reading.error().message);
    sc.words = std::move(reading.value().words);
    return sc;
  }();
  return s;
}

void BM_BlockReaderWithIcons(benchmark::State& state) {
  const Scene& s = scene();
  std::size_t icons = 0;
  for (auto _ : state) {
    auto read = ocr::read_block_with_icons(s.crop, s.words);
    icons = read.icons.size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["words"] = static_cast<double>(s.words.size());
  state.counters["icons"] = static_cast<double>(icons);
  state.SetLabel("our own time");
}

void BM_RecogniserRead(benchmark::State& state) {
  const Scene& s = scene();
  for (auto _ : state) {
    auto reading = ocr::read_area_text(engines(), s.crop);
    benchmark::DoNotOptimize(reading);
  }
  state.SetLabel("the recogniser's share");
}

void BM_ReadThenBlock(benchmark::State& state) {
  const Scene& s = scene();
  for (auto _ : state) {
    auto reading = ocr::read_area_text(engines(), s.crop);
    auto read = ocr::read_block_with_icons(s.crop, reading.value().words);
    benchmark::DoNotOptimize(read);
  }
  state.SetLabel("both, as the engine pass runs them");
}

void BM_ScoreOneButton(benchmark::State& state) {
  const Scene& s = scene();
  game_icons::builtin_icons();
  for (auto _ : state) {
    auto scores = game_icons::score_icon(s.crop, s.button.x, s.button.y, s.button.w, s.button.h);
    benchmark::DoNotOptimize(scores);
  }
  state.SetLabel("matcher, one candidate");
}

BENCHMARK(BM_BlockReaderWithIcons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScoreOneButton)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecogniserRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadThenBlock)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
