// One subtitle area (a 1920 x 200 cut of a rendered 1080p frame) read end to end through the system OCR, beside one
// bare Tesseract call on the same area, already grey and dark-on-light, with the same engine settings (PSM_AUTO, LSTM only, 70 dpi, serial
// OpenMP). The
// difference of the two is what the cut, the preparation, the pixel conversion, the engine pool and the mapping of
// the words cost.
#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "fixtures.h"
#include "ocr/prepare.h"
#include "ocr_system/windows_ocr.h"
#include "tesseract_ocr/engine.h"

namespace {

constexpr double kY = 0.8, kH = 200.5 / 1080.0;  // rows 864..1063

const ocr_fixture::Frame& frame() {
  static const ocr_fixture::Frame f = ocr_fixture::subtitle_frame();
  return f;
}

ocr::OcrEngines& engines() {
  static ocr::OcrEngines pair = [] {
    auto made = windows_ocr::new_english_engine();
    if (!made.ok()) throw std::runtime_error(made.error().message);
    return std::move(made).value();
  }();
  return pair;
}

void BM_SubtitleArea_EndToEnd(benchmark::State& state) {
  const auto& f = frame();
  const auto& rec = *engines().recognizer;
  std::size_t words = 0;
  for (auto _ : state) {
    auto crop = ocr::crop_area(f.picture.rgba.data(), f.picture.rgba.size(), 1920, 1080, 0.0, kY, 1.0, kH);
    auto read = ocr::recognize_words_prepared(rec, *crop, ocr::PrepMode::Brightest);
    words = read.ok() ? read.value().size() : 0;
    benchmark::DoNotOptimize(words);
  }
  state.counters["words"] = static_cast<double>(words);
}

void BM_SubtitleArea_BareTesseract(benchmark::State& state) {
  const auto& f = frame();
  auto crop = ocr::crop_area(f.picture.rgba.data(), f.picture.rgba.size(), 1920, 1080, 0.0, kY, 1.0, kH);
  if (!crop || crop->width != 1920 || crop->height != 200) {
    state.SkipWithError("the cut is not 1920 x 200");
    return;
  }
  const auto prep = ocr::prepare_for_recognizer(*crop, ocr::PrepMode::Brightest, 2600);
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(prep.width) * prep.height);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = prep.rgba[i * 4];

  const auto dir = tesseract_ocr::find_tessdata(tesseract_ocr::default_tessdata_dirs(), "eng");
  tesseract::TessBaseAPI api;
  const std::vector<std::string> keys = {"debug_file"}, values = {"/dev/null"};
  if (!dir || api.Init(dir->c_str(), "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &keys, &values, false) != 0) {
    state.SkipWithError("no English data");
    return;
  }
  api.SetPageSegMode(tesseract::PSM_AUTO);
  tesseract_ocr::serial_on_this_thread();  // as every read of the system OCR does
  std::size_t words = 0;
  for (auto _ : state) {
    api.SetImage(grey.data(), static_cast<int>(prep.width), static_cast<int>(prep.height), 1,
                 static_cast<int>(prep.width));
    api.SetSourceResolution(70);
    api.Recognize(nullptr);
    words = 0;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
      do {
        if (it->Empty(tesseract::RIL_WORD)) continue;
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        int l, t, r, b;
        it->BoundingBox(tesseract::RIL_WORD, &l, &t, &r, &b);
        benchmark::DoNotOptimize(text.get());
        ++words;
      } while (it->Next(tesseract::RIL_WORD));
    }
    api.Clear();
  }
  api.End();
  state.counters["words"] = static_cast<double>(words);
}

// The core's own share alone: the cut and the preparation, without recognition.
void BM_SubtitleArea_CutAndPrepareOnly(benchmark::State& state) {
  const auto& f = frame();
  for (auto _ : state) {
    auto crop = ocr::crop_area(f.picture.rgba.data(), f.picture.rgba.size(), 1920, 1080, 0.0, kY, 1.0, kH);
    auto prep = ocr::prepare_for_recognizer(*crop, ocr::PrepMode::Brightest, 2600);
    benchmark::DoNotOptimize(prep.rgba.data());
  }
}

}  // namespace

BENCHMARK(BM_SubtitleArea_BareTesseract)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SubtitleArea_EndToEnd)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SubtitleArea_CutAndPrepareOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
