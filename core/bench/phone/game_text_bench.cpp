// The system OCR's cleaning of game text (the step before Tesseract reads a picture) on the pictures one read of a
// rendered 1080p phone hands it: the phone rectangle's crop prepared bright-on-dark and dark-on-light, and the smaller
// crop of the screen alone. Side by side in one run:
//   Fresh  - every call in a workspace of its own, so that each of its pictures (thresholds, masks, the 32-bit labels
//            of the ink's parts, the scaled picture) is allocated anew, as every call did before the buffers were
//            kept;
//   Reused - the calling thread's own workspace, kept from call to call.
// The allocator first keeps its default behaviour (its thresholds move with the blocks freed so far, so that blocks
// freed and asked for again at one size mostly stay in the heap). The benchmarks named ..._Mapped run last, after
// the threshold for mapping a block on its own is set to glibc's starting value (128 KiB) and kept there: every large
// buffer is then mapped when it is asked for and handed back to the system when it is freed, as happens to a process
// whose heap was trimmed, so that each call faults its pages in anew. The benchmarks named ..._Program set the
// thresholds the program sets at its start (blocks under 32 MiB from the heap, which is trimmed only past 512 MiB)
// and keep them: run them alone (--benchmark_filter=Program), since the other runs change the thresholds for the
// rest of the process. Counter buffers_MB: what the three calls of an
// iteration allocate for their working pictures in fresh workspaces. Run with --benchmark_repetitions to see the
// spread of the times.
//
// The same pictures are also read whole by a Tesseract engine (clean, then Tesseract on the clean picture), whose own
// allocations come between the cleaning calls as they do in the program: ReadFresh gives the thread's workspace back
// before every call (what each call allocated before), ReadReused keeps it.

#include <benchmark/benchmark.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ocr/picture.h"
#include "ocr/prepare.h"
#include "phone_scene/scene.h"
#include "tesseract_ocr/engine.h"
#include "tesseract_ocr/game_text.h"

namespace {

struct Grey {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};

// The grey picture the recogniser is handed for `crop` prepared in `mode` (its pixels are grey: one channel).
Grey prepared(const ocr::RgbaPicture& crop, ocr::PrepMode mode) {
  const auto p = ocr::prepare_for_recognizer(crop, mode, 4096);
  Grey g{std::vector<std::uint8_t>(static_cast<std::size_t>(p.width) * p.height), p.width, p.height};
  for (std::size_t i = 0; i < g.pixels.size(); ++i) g.pixels[i] = p.rgba[i * 4];
  return g;
}

ocr::RgbaPicture crop_of(const phone_scene::Scene& s, double x, double y, double w, double h) {
  const auto& c = s.canvas;
  return *ocr::crop_area(c.rgba.data(), c.rgba.size(), c.width, c.height, x / c.width, y / c.height, w / c.width,
                         h / c.height);
}

// The three pictures: the phone rectangle's crop in both preparations, and the screen's own box (a smaller picture,
// the size of the crop a turned read takes), bright-on-dark.
const std::vector<Grey>& pictures() {
  static const std::vector<Grey> out = [] {
    std::vector<Grey> v;
    const auto scene = phone_scene::render(phone_scene::Spec{});
    const auto& b = scene.truth.bounds;
    const auto crop = crop_of(scene, b.x, b.y, b.w, b.h);
    v.push_back(prepared(crop, ocr::PrepMode::Brightest));
    v.push_back(prepared(crop, ocr::PrepMode::Darkest));
    const auto& sc = scene.truth.screen;
    v.push_back(prepared(crop_of(scene, sc.x + 2, sc.y + 2, sc.w - 4, sc.h - 4), ocr::PrepMode::Brightest));
    return v;
  }();
  return out;
}

template <class Clean>
void run(benchmark::State& state, Clean&& clean) {
  const auto& pics = pictures();
  for (auto _ : state) {
    for (const Grey& g : pics) {
      auto out = clean(g);
      benchmark::DoNotOptimize(out.grey.data());
    }
  }
}

void BM_CleanGameText_Fresh(benchmark::State& state) {
  double bytes = 0;
  run(state, [&](const Grey& g) {
    tesseract_ocr::GameTextWorkspace fresh;
    auto out = tesseract_ocr::clean_game_text(g.pixels.data(), g.width, g.height, fresh);
    for (const auto& p : fresh.planes) bytes += static_cast<double>(p.size());
    return out;
  });
  // What the three calls allocated for their working pictures, which a kept workspace allocates no more.
  state.counters["buffers_MB"] = bytes / static_cast<double>(state.iterations()) / (1 << 20);
}

void BM_CleanGameText_Reused(benchmark::State& state) {
  run(state, [](const Grey& g) { return tesseract_ocr::clean_game_text(g.pixels.data(), g.width, g.height); });
}

tesseract_ocr::Engine& engine() {
  static const std::unique_ptr<tesseract_ocr::Engine> e = [] {
    const auto dir = tesseract_ocr::find_tessdata(tesseract_ocr::default_tessdata_dirs(), "eng");
    if (!dir) throw std::runtime_error("no eng.traineddata");
    auto made = tesseract_ocr::Engine::open(*dir, "eng");
    if (!made) throw std::runtime_error(made.error().text());
    return std::move(made).value();
  }();
  return *e;
}

void read_all(benchmark::State& state, bool fresh) {
  const auto& pics = pictures();
  engine();  // loaded before the clock runs
  std::size_t words = 0;
  for (auto _ : state) {
    for (const Grey& g : pics) {
      if (fresh) tesseract_ocr::release_game_text_buffers();
      auto read = engine().read_game_text(g.pixels.data(), g.width, g.height);
      if (!read) {
        state.SkipWithError("recognition failed");
        return;
      }
      words += read->size();
    }
  }
  state.counters["words"] = static_cast<double>(words) / static_cast<double>(state.iterations());
}

void BM_ReadGameText_Fresh(benchmark::State& state) { read_all(state, true); }
void BM_ReadGameText_Reused(benchmark::State& state) { read_all(state, false); }

// The program's own thresholds from here on (see the top).
void program_thresholds() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
}

void BM_CleanGameText_Fresh_Program(benchmark::State& state) {
  program_thresholds();
  BM_CleanGameText_Fresh(state);
}
void BM_CleanGameText_Reused_Program(benchmark::State& state) {
  program_thresholds();
  BM_CleanGameText_Reused(state);
}
void BM_ReadGameText_Fresh_Program(benchmark::State& state) {
  program_thresholds();
  read_all(state, true);
}
void BM_ReadGameText_Reused_Program(benchmark::State& state) {
  program_thresholds();
  read_all(state, false);
}

// Large blocks mapped one by one from here on (see the top).
void map_large_blocks() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void BM_CleanGameText_Fresh_Mapped(benchmark::State& state) {
  map_large_blocks();
  BM_CleanGameText_Fresh(state);
}
void BM_CleanGameText_Reused_Mapped(benchmark::State& state) {
  map_large_blocks();
  BM_CleanGameText_Reused(state);
}
void BM_ReadGameText_Fresh_Mapped(benchmark::State& state) {
  map_large_blocks();
  read_all(state, true);
}
void BM_ReadGameText_Reused_Mapped(benchmark::State& state) {
  map_large_blocks();
  read_all(state, false);
}

}  // namespace

BENCHMARK(BM_CleanGameText_Fresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanGameText_Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGameText_Fresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGameText_Reused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanGameText_Fresh_Program)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanGameText_Reused_Program)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGameText_Fresh_Program)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGameText_Reused_Program)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanGameText_Fresh_Mapped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanGameText_Reused_Mapped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGameText_Fresh_Mapped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGameText_Reused_Mapped)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
