// The pass's read of the subtitle area (the stretched area read in bands, as the engine reads a stacked area) with
// the game pages' reader on rendered one-line and two-line subtitle frames, with the runtime's intra-operation
// threads at 1, 2, 4 and the runtime's own choice (0), side by side: the wall time of one read (the time a new line
// waits for its reading) and the CPU the whole process spent on it (counter cpu_ms, all the runtime's threads).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>

#include "config/defaults.h"
#include "engine/area_reading.h"
#include "ocr/engines.h"
#include "ocr_paddle/models.h"
#include "ocr_paddle/recognizer.h"
#include "subtitle_frames/subtitle_frames.h"

namespace {

using namespace ocr_paddle;
const std::filesystem::path kAssets = QV_OCR_MODELS_DIR;

// One pipeline per thread count, loaded once.
PipelineSlot& slot_for(int threads) {
  static std::map<int, std::unique_ptr<PipelineSlot>> slots;
  auto& s = slots[threads];
  if (!s) {
    ModelSource source = default_model_source();
    source.pipeline.intra_op_threads = threads;
    EnsureResult made = load_installed_models(kAssets, source);
    if (!made) throw std::runtime_error(made.error.text());
    s = std::make_unique<PipelineSlot>();
    s->set(made.pipeline);
  }
  return *s;
}

const subtitle_frames::Frame& frame(int lines) {
  static std::map<int, subtitle_frames::Frame> frames;
  auto it = frames.find(lines);
  if (it == frames.end()) {
    subtitle_frames::Spec spec;
    spec.lines = lines;
    spec.outline = 2;
    spec.backdrop = subtitle_frames::Backdrop::BlurredScene;
    spec.seed = 7;
    it = frames.emplace(lines, subtitle_frames::render(spec)).first;
  }
  return it->second;
}

double process_cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void BM_SubtitleAreaRead(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int lines = static_cast<int>(state.range(1));
  ocr::OcrEngines reader;
  reader.recognizer = std::make_unique<PaddleRecognizer>(&slot_for(threads));
  reader.is_secondary = true;
  const subtitle_frames::Frame& f = frame(lines);
  config::Area area;
  area.id = "subtitles";
  area.x = subtitle_frames::kAreaX;
  area.y = subtitle_frames::kAreaY;
  area.w = subtitle_frames::kAreaW;
  area.h = subtitle_frames::kAreaH;
  const config::Area stretched = config::stretch_area_up(area, true);
  std::size_t words = 0;
  double cpu = 0;
  for (auto _ : state) {
    const double c0 = process_cpu_ms();
    const auto t0 = std::chrono::steady_clock::now();
    engine::AreaReading r = engine::read_area_text(reader, f.rgba, f.width, f.height, area, stretched);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    cpu += process_cpu_ms() - c0;
    words = r.words.size();
  }
  state.counters["cpu_ms"] = cpu / static_cast<double>(state.iterations());
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_SubtitleAreaRead)
    ->ArgNames({"threads", "lines"})
    ->ArgsProduct({{1, 2, 4, 0}, {1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
