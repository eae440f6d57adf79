// Snapshot translation, each pair in one run:
//  - the blocks of 3,000 generated words (20 paragraphs of 10 lines of 15 words on a 1920 x 1080 picture) with each
//    block's text and colours, beside the system OCR's two-pass read of a rendered 1920 x 1080 frame, which the
//    grouping follows in every snapshot;
//  - the picture preparation of a 3840 x 2160 frame (a blank area, scaled to 1920, JPEG quality 88, Base64) as the
//    snapshot makes it and through a blanked copy of the frame, beside the bare JPEG encoding of the scaled picture,
//    and the blanked copy and the scaling (with and without the area) on their own.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "game_icons/picture_codec.h"
#include "ocr/engines.h"
#include "ocr_system/windows_ocr.h"
#include "shared/captured_frame.h"
#include "snapshot/blocks.h"
#include "snapshot/picture.h"
#include "text_render/render.h"

namespace {

constexpr std::uint32_t kW = 1920;
constexpr std::uint32_t kH = 1080;

ocr::RgbaPicture dark_picture(std::uint32_t w, std::uint32_t h) {
  ocr::RgbaPicture p;
  p.width = w;
  p.height = h;
  p.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = 24;
    p.rgba[i + 1] = 28;
    p.rgba[i + 2] = 40;
    p.rgba[i + 3] = 255;
  }
  return p;
}

struct WordScene {
  ocr::RgbaPicture picture = dark_picture(kW, kH);
  std::vector<ocr::OcrWord> words;
};

// 4 x 5 paragraphs of 10 lines of 15 words (too far apart to join one another), light ink in the upper part of every word box.
const WordScene& word_scene() {
  static const WordScene scene = [] {
    WordScene s;
    const char* texts[] = {"press", "the", "button", "to", "open", "your", "map", "and", "find", "garage"};
    std::size_t n = 0;
    for (std::uint32_t col = 0; col < 4; ++col) {
      for (std::uint32_t row = 0; row < 5; ++row) {
        for (std::uint32_t line = 0; line < 10; ++line) {
          for (std::uint32_t k = 0; k < 15; ++k) {
            ocr::OcrWord w;
            w.text = texts[n++ % 10];
            w.x = 20 + col * 470 + k * 28;
            w.y = 20 + row * 210 + line * 18;
            w.w = 20;
            w.h = 14;
            s.words.push_back(w);
            for (std::uint32_t y = w.y + 3; y < w.y + 10; ++y)
              for (std::uint32_t x = w.x; x < w.x + w.w; ++x)
                for (int c = 0; c < 3; ++c) s.picture.rgba[(static_cast<std::size_t>(y) * kW + x) * 4 + c] = 230;
          }
        }
      }
    }
    return s;
  }();
  return scene;
}

void BM_FindBlocksWithColours(benchmark::State& state) {
  const WordScene& s = word_scene();
  std::size_t blocks = 0;
  for (auto _ : state) {
    std::vector<snapshot::SnapshotBlock> out;
    for (const auto& b : snapshot::find_blocks(s.words))
      if (auto d = snapshot::describe_block(b, s.words, s.picture)) out.push_back(std::move(*d));
    blocks = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["words"] = static_cast<double>(s.words.size());
  state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_FindBlocksWithColours)->Unit(benchmark::kMillisecond);

// A rendered game screen: a title, a briefing of three lines, menu entries and a hint.
const ocr::RgbaPicture& rendered_frame() {
  static const ocr::RgbaPicture frame = [] {
    text_render::Canvas canvas(kW, kH, {24, 28, 40});
    text_render::Font font(text_render::dejavu("DejaVuSans-Bold.ttf"));
    font.draw(canvas, "MISSION PAUSED", 700, 150, 56, {240, 200, 60});
    font.draw(canvas, "Deliver the car to the garage in Vinewood", 300, 400, 40, {235, 235, 235});
    font.draw(canvas, "before the timer runs out and keep the", 300, 455, 40, {235, 235, 235});
    font.draw(canvas, "damage below twenty percent.", 300, 510, 40, {235, 235, 235});
    const char* menu[] = {"Resume", "Options", "Map", "Quit Mission"};
    for (int i = 0; i < 4; ++i) font.draw(canvas, menu[i], 1450, 700 + i * 60, 40, {250, 250, 250});
    font.draw(canvas, "Press Start to continue", 760, 1000, 34, {220, 220, 220});
    ocr::RgbaPicture p;
    p.width = canvas.width;
    p.height = canvas.height;
    p.rgba = std::move(canvas.rgba);
    return p;
  }();
  return frame;
}

void BM_SystemOcrReadOfFrame(benchmark::State& state) {
  auto engines = windows_ocr::new_english_engine();
  if (!engines) throw std::runtime_error(engines.error().message);
  const ocr::OcrEngines& entry = ocr::pick_recognizer(*engines);
  const ocr::RgbaPicture& frame = rendered_frame();
  std::size_t words = 0;
  for (auto _ : state) {
    auto read = snapshot::read_words(entry, frame);
    if (!read) throw std::runtime_error(read.error().message);
    words = read->size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_SystemOcrReadOfFrame)->Unit(benchmark::kMillisecond);

capture::CapturedFrame frame_4k() {
  capture::CapturedFrame f;
  f.w = 3840;
  f.h = 2160;
  f.pixels.resize(static_cast<std::size_t>(f.w) * f.h * 4);
  for (std::uint32_t y = 0; y < f.h; ++y)
    for (std::uint32_t x = 0; x < f.w; ++x) {
      std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * f.w + x) * 4];
      p[0] = static_cast<std::uint8_t>((x * 7 + y) / 16);
      p[1] = static_cast<std::uint8_t>((x + y * 3) / 16);
      p[2] = static_cast<std::uint8_t>(((x ^ y) & 0x3F) + 90);
      p[3] = 255;
    }
  return f;
}

// As the snapshot makes its picture: the areas painted on the way into the scaler.
void BM_PreparePicture(benchmark::State& state) {
  const capture::CapturedFrame f = frame_4k();
  const std::vector<snapshot::BlankRect> blanks = {{0.7, 0.05, 0.25, 0.2}};
  for (auto _ : state) {
    auto text = snapshot::jpeg_base64(f, blanks, 1920, 88);
    if (!text) throw std::runtime_error(text.error().text());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_PreparePicture)->Unit(benchmark::kMillisecond);

// The same through a blanked copy of the whole frame.
void BM_PreparePictureThroughCopy(benchmark::State& state) {
  const capture::CapturedFrame f = frame_4k();
  const std::vector<snapshot::BlankRect> blanks = {{0.7, 0.05, 0.25, 0.2}};
  for (auto _ : state) {
    auto text = snapshot::jpeg_base64(snapshot::blank_areas(f, blanks), 1920, 88);
    if (!text) throw std::runtime_error(text.error().text());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_PreparePictureThroughCopy)->Unit(benchmark::kMillisecond);

void BM_BareJpegOfScaledPicture(benchmark::State& state) {
  const snapshot::RgbPicture scaled = snapshot::rgb_within_width(frame_4k(), 1920);
  game_icons::JpegEncoder encoder;
  for (auto _ : state) {
    auto jpeg = encoder.encode_rgb(scaled.rgb, scaled.width, scaled.height, 88);
    if (!jpeg) throw std::runtime_error(jpeg.error().text());
    benchmark::DoNotOptimize(jpeg);
  }
}
BENCHMARK(BM_BareJpegOfScaledPicture)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The two largest parts of the preparation on their own: the blanked copy of the 4K frame and its scaling to 1920.
void BM_PrepareBlankCopy(benchmark::State& state) {
  const capture::CapturedFrame f = frame_4k();
  const std::vector<snapshot::BlankRect> blanks = {{0.7, 0.05, 0.25, 0.2}};
  for (auto _ : state) benchmark::DoNotOptimize(snapshot::blank_areas(f, blanks));
}
BENCHMARK(BM_PrepareBlankCopy)->Unit(benchmark::kMillisecond);

void BM_PrepareScaleTo1920(benchmark::State& state) {
  const capture::CapturedFrame f = frame_4k();
  for (auto _ : state) benchmark::DoNotOptimize(snapshot::rgb_within_width(f, 1920));
}
BENCHMARK(BM_PrepareScaleTo1920)->Unit(benchmark::kMillisecond);

// The scaling with the area painted on the way in, as the preparation does it.
void BM_PrepareScaleWithAreaTo1920(benchmark::State& state) {
  const capture::CapturedFrame f = frame_4k();
  const std::vector<snapshot::BlankRect> blanks = {{0.7, 0.05, 0.25, 0.2}};
  for (auto _ : state) benchmark::DoNotOptimize(snapshot::rgb_within_width(f, blanks, 1920));
}
BENCHMARK(BM_PrepareScaleWithAreaTo1920)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
