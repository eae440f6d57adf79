// Subtitles of rendered 1080p frames (subtitle_frames: several faces and sizes, white or yellow fill, outlines of 0-3
// px and drop shadows, one or two lines, over gradients, blurred scenes and high-contrast textures) read through the
// area read the engine uses, by three readers side by side in one run:
//   Model  - the model reader (PP-OCRv4 from the installed models, 4 threads), the default for subtitles here;
//   System - the system OCR (Tesseract with its own preparation of game text) through the multi-pass area read;
//   Bare   - one plain Tesseract call (LSTM, automatic page layout) on the same cut-out, unprepared.
// Each prints the character error rate over the set (cer_pct), the median and 95th-percentile time per frame
// (median_ms, p95_ms), and on the texture-only frames the characters it invented (invented).
// The model reader's CPU column is the whole process's CPU time over the set (the runtime's pool threads included).
// Frames: QV_FRAMES (default 120) with text, and a sixth of that without.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "bare_tesseract.h"
#include "ocr/line_text.h"
#include "ocr/multipass.h"
#include "ocr/picture.h"
#include "ocr_paddle/models.h"
#include "ocr_paddle/recognizer.h"
#include "ocr_system/windows_ocr.h"
#include "subtitle_frames/subtitle_frames.h"

namespace {

using subtitle_frames::Frame;

struct Cut {
  subtitle_frames::Spec spec;
  std::string text;
  ocr::RgbaPicture crop;
};

std::size_t frames_wanted() {
  const char* n = std::getenv("QV_FRAMES");
  return n != nullptr && std::atoi(n) > 0 ? static_cast<std::size_t>(std::atoi(n)) : 120;
}

std::vector<Cut> make_cuts(const std::vector<subtitle_frames::Spec>& specs) {
  std::vector<Cut> out;
  for (const auto& s : specs) {
    Frame f = subtitle_frames::render(s);
    auto crop = ocr::crop_area(f.rgba.data(), f.rgba.size(), f.width, f.height, subtitle_frames::kAreaX,
                               subtitle_frames::kAreaY, subtitle_frames::kAreaW, subtitle_frames::kAreaH);
    if (!crop) throw std::runtime_error("empty crop");
    out.push_back(Cut{s, f.text, std::move(*crop)});
  }
  return out;
}

const std::vector<Cut>& text_cuts() {
  static const std::vector<Cut> cuts = make_cuts(subtitle_frames::text_set(frames_wanted()));
  return cuts;
}
const std::vector<Cut>& texture_cuts() {
  static const std::vector<Cut> cuts = make_cuts(subtitle_frames::texture_only_set(std::max<std::size_t>(6, frames_wanted() / 6)));
  return cuts;
}

// The recogniser pair with the model reader loaded from the installed models on 4 threads.
ocr::OcrEngines& engines() {
  static ocr::OcrEngines pair = [] {
    auto made = windows_ocr::new_english_engine(ocr_paddle::new_recognizer());
    if (!made.ok()) throw std::runtime_error(made.error().message);
    ocr_paddle::LoaderTarget target;
    target.source.pipeline.intra_op_threads = 4;
    ocr_paddle::reader_status_thread(ocr_paddle::ModelFolder{ocr_paddle::source_tree_model_dir(), true},
                                     ocr_paddle::tools_status(), target);
    return std::move(made).value();
  }();
  return pair;
}

std::string area_read(const ocr::OcrEngines& entry, const ocr::RgbaPicture& crop) {
  auto read = ocr::read_area_text_opt(entry, crop);
  return read.ok() ? ocr::words_to_text(read.value()) : std::string();
}

// A bare Tesseract call on the cut-out as it is (R, G, B, A).
struct Bare : bench_support::BareTesseract {
  Bare() { open(); }
  std::string read_text(const ocr::RgbaPicture& crop) {
    tesseract_ocr::serial_on_this_thread();
    api.SetImage(crop.rgba.data(), static_cast<int>(crop.width), static_cast<int>(crop.height), 4,
                 static_cast<int>(crop.width) * 4);
    api.SetSourceResolution(70);
    std::unique_ptr<char[]> t(api.GetUTF8Text());
    api.Clear();
    return t ? std::string(t.get()) : std::string();
  }
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

// Reads every frame once per iteration; reports the figures of the set, and the worst frames on standard error.
void run_set(benchmark::State& state, const char* name, const std::function<std::string(const ocr::RgbaPicture&)>& read) {
  const auto& cuts = text_cuts();
  const auto& empty = texture_cuts();
  read(cuts.front().crop);  // engines loaded before timing
  std::vector<double> ms;
  std::size_t errors = 0, characters = 0, invented = 0;
  std::map<std::string, std::pair<std::size_t, std::size_t>> by_backdrop;
  std::vector<std::pair<double, std::string>> worst;
  for (auto _ : state) {
    ms.clear();
    errors = characters = invented = 0;
    by_backdrop.clear();
    worst.clear();
    for (const Cut& c : cuts) {
      const auto t0 = std::chrono::steady_clock::now();
      const std::string got = read(c.crop);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      const auto e = subtitle_frames::character_errors(c.text, got);
      errors += e.errors;
      characters += e.characters;
      const bool outlined = c.spec.outline > 0 || c.spec.shadow;
      const std::string key = std::string(c.spec.backdrop == subtitle_frames::Backdrop::Texture ? "texture" : "gradient_blurred") +
                              (outlined ? "_outlined" : "_plain");
      by_backdrop[key].first += e.errors;
      by_backdrop[key].second += e.characters;
      if (e.errors > 0) worst.push_back({double(e.errors) / double(std::max<std::size_t>(e.characters, 1)),
                                         subtitle_frames::describe(c.spec) + ": \"" + c.text + "\" -> \"" + got + "\""});
    }
    for (const Cut& c : empty) {
      const std::string got = read(c.crop);
      invented += subtitle_frames::ink_characters(got);
      if (!got.empty() && std::getenv("QV_SHOW_WORST") != nullptr)
        std::fprintf(stderr, "[%s] invented on %s: \"%s\"\n", name, subtitle_frames::describe(c.spec).c_str(), got.c_str());
    }
  }
  state.counters["cer_pct"] = 100.0 * double(errors) / double(std::max<std::size_t>(characters, 1));
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
  state.counters["invented"] = double(invented);
  state.counters["frames"] = double(cuts.size());
  for (const auto& [k, v] : by_backdrop) state.counters["cer_" + k] = 100.0 * double(v.first) / double(std::max<std::size_t>(v.second, 1));
  if (std::getenv("QV_SHOW_WORST") != nullptr) {
    std::sort(worst.rbegin(), worst.rend());
    for (std::size_t i = 0; i < std::min<std::size_t>(worst.size(), 15); ++i)
      std::fprintf(stderr, "[%s] %.2f %s\n", name, worst[i].first, worst[i].second.c_str());
  }
}

void BM_Subtitles_Model(benchmark::State& state) {
  const ocr::OcrEngines& pair = engines();
  if (!pair.secondary || !pair.secondary->recognizer->is_ready()) {
    state.SkipWithError("the model reader is not ready");
    return;
  }
  run_set(state, "model", [&](const ocr::RgbaPicture& crop) { return area_read(*pair.secondary, crop); });
}

void BM_Subtitles_System(benchmark::State& state) {
  const ocr::OcrEngines& pair = engines();
  run_set(state, "system", [&](const ocr::RgbaPicture& crop) { return area_read(pair, crop); });
}

void BM_Subtitles_BareTesseract(benchmark::State& state) {
  Bare bare;
  if (!bare.problem.empty()) {
    state.SkipWithError(bare.problem.c_str());
    return;
  }
  run_set(state, "bare", [&](const ocr::RgbaPicture& crop) { return bare.read_text(crop); });
}

}  // namespace

BENCHMARK(BM_Subtitles_Model)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();
BENCHMARK(BM_Subtitles_System)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Subtitles_BareTesseract)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
