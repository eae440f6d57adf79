// One 1920 x 1080 frame of rendered game text read by the game pages' reader end to end (padding, detection with
// its post-processing, crops, recognition with CTC decoding, word building), beside the bare ONNX Runtime session
// runs of the same two models on inputs of the same shapes, and beside Tesseract on the same frame. The bare runs
// load the models folded as the reader loads them (graph_fold.h), so the difference between the first two is our
// pre/post-processing overhead alone; the bare runs of the unfolded models are shown apart, as the fold's gain.
#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "ocr_paddle/graph_fold.h"
#include "ocr_paddle/models.h"
#include "ocr_paddle/recognizer.h"
#include "ort_env/ort_env.h"
#include "text_page.h"

namespace {

using namespace ocr_paddle;
const std::filesystem::path kAssets = QV_OCR_MODELS_DIR;
constexpr int kThreads = 4;
constexpr std::uint32_t kW = 1920, kH = 1080;

const fixture::TextPage& page() {
  static const fixture::TextPage p = fixture::make_text_page(kW, kH);
  return p;
}
const std::vector<std::uint8_t>& frame_bgra() {
  static const std::vector<std::uint8_t> b = page().bgra();
  return b;
}

PipelineSlot& slot() {
  static PipelineSlot* s = [] {
    ModelSource source = default_model_source();
    source.pipeline.intra_op_threads = kThreads;
    EnsureResult b = load_installed_models(kAssets, source);
    if (!b) throw std::runtime_error(b.error.text());
    auto* made = new PipelineSlot;
    made->set(b.pipeline);
    return made;
  }();
  return *s;
}

void check(const OrtApi& api, OrtStatus* st) {
  const std::string err = translate::ort_status_text(api, st);
  if (!err.empty()) throw std::runtime_error(err);
}

// Whether a bare session loads the model folded, as the reader does, or as the file holds it.
enum class Graph { kFolded, kAsFiled };

std::string model_bytes(const std::filesystem::path& path, Graph graph) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) throw std::runtime_error("cannot read " + path.string());
  if (graph == Graph::kAsFiled) return bytes;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::optional<FoldedGraph> folded = fold_graph({data, bytes.size()});
  if (!folded) throw std::runtime_error("the model cannot be folded: " + path.string());
  return std::move(folded->bytes);
}

// A bare session of one model with the pipeline's options, and a run on a random input of a given shape.
struct BareModel {
  const OrtApi& api = *translate::ort_api();
  OrtSession* session = nullptr;
  OrtMemoryInfo* mem = nullptr;
  std::string in_name, out_name;
  BareModel(const std::filesystem::path& path, Graph graph) {
    auto env = translate::ort_environment();
    OrtSessionOptions* opts = nullptr;
    check(api, api.CreateSessionOptions(&opts));
    const std::string err = set_session_options(api, opts, kThreads);
    if (!err.empty()) throw std::runtime_error(err);
    const std::string bytes = model_bytes(path, graph);
    check(api, api.CreateSessionFromArray(env.env->get(), bytes.data(), bytes.size(), opts, &session));
    api.ReleaseSessionOptions(opts);
    check(api, api.CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem));
    OrtAllocator* alloc = nullptr;
    check(api, api.GetAllocatorWithDefaultOptions(&alloc));
    char* name = nullptr;
    check(api, api.SessionGetInputName(session, 0, alloc, &name));
    in_name = name;
    alloc->Free(alloc, name);
    check(api, api.SessionGetOutputName(session, 0, alloc, &name));
    out_name = name;
    alloc->Free(alloc, name);
  }
  void run(std::vector<float>& input, const std::vector<std::int64_t>& shape) {
    OrtValue* in = nullptr;
    check(api, api.CreateTensorWithDataAsOrtValue(mem, input.data(), input.size() * sizeof(float), shape.data(),
                                                  shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in));
    const char* ins[] = {in_name.c_str()};
    const char* outs[] = {out_name.c_str()};
    OrtValue* out = nullptr;
    check(api, api.Run(session, nullptr, ins, &in, 1, outs, 1, &out));
    api.ReleaseValue(out);
    api.ReleaseValue(in);
  }
};

// The input shapes our pipeline gives the two models for the frame: detection on the padded frame scaled to at most
// 960 on its longer side in multiples of 32; recognition in batches of 6 crops sorted by aspect ratio, 48 high.
struct Shapes {
  std::vector<std::int64_t> det;
  std::vector<std::vector<std::int64_t>> rec;
};

Shapes pipeline_shapes() {
  const std::uint32_t pw = kW + 32, ph = kH + 32;
  const double ratio = std::max(pw, ph) > 960 ? 960.0 / std::max(pw, ph) : 1.0;
  const auto side = [&](std::uint32_t s) {
    return std::max(static_cast<int>(std::lround(static_cast<int>(s * ratio) / 32.0)) * 32, 32);
  };
  Shapes shapes;
  shapes.det = {1, 3, side(ph), side(pw)};
  // Crop sizes from the regions the pipeline detects in the padded frame.
  const auto& bgra = frame_bgra();
  std::vector<std::uint8_t> rgb;
  rgb.reserve(std::size_t{pw} * ph * 3);
  for (std::uint32_t y = 0; y < ph; ++y) {
    for (std::uint32_t x = 0; x < pw; ++x) {
      const bool inside = x >= 16 && y >= 16 && x < kW + 16 && y < kH + 16;
      const std::uint8_t* p = &bgra[((inside ? (y - 16) * kW + (x - 16) : 0)) * 4];
      rgb.insert(rgb.end(), {p[2], p[1], p[0]});
    }
  }
  const PipelineResult r = slot().get()->run(rgb, pw, ph);
  std::vector<double> ratios;
  for (const TextRegion& reg : r.regions) {
    const auto d = [](const PointF& a, const PointF& b) { return std::hypot(a.x - b.x, a.y - b.y); };
    const auto& q = reg.polygon;
    double cw = std::max(1, static_cast<int>(std::max(d(q[0], q[1]), d(q[2], q[3]))));
    double ch = std::max(1, static_cast<int>(std::max(d(q[0], q[3]), d(q[1], q[2]))));
    if (ch / cw >= 1.5) std::swap(cw, ch);
    ratios.push_back(cw / ch);
  }
  std::stable_sort(ratios.begin(), ratios.end());
  for (std::size_t i = 0; i < ratios.size(); i += 6) {
    const std::size_t end = std::min(ratios.size(), i + 6);
    const double max_ratio = std::max(320.0 / 48.0, ratios[end - 1]);
    shapes.rec.push_back({static_cast<std::int64_t>(end - i), 3, 48, static_cast<std::int64_t>(48 * max_ratio)});
  }
  return shapes;
}

double g_ours_ms = 0, g_bare_ms = 0, g_unfolded_ms = 0, g_tess_ms = 0;

double mean_ms(benchmark::State& state, std::chrono::steady_clock::duration total) {
  return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
}

void BM_OurPipeline(benchmark::State& state) {
  const auto& bgra = frame_bgra();
  PipelineSlot& s = slot();
  std::size_t words = 0;
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = recognize(bgra, kW, kH, s);
    total += std::chrono::steady_clock::now() - t0;
    if (!r.ok()) throw std::runtime_error(r.error().message);
    words = r.value().size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["words"] = static_cast<double>(words);
  g_ours_ms = mean_ms(state, total);
}

// The bare runs of both models on inputs of the pipeline's shapes for the frame.
struct BareRuns {
  BareModel det;
  BareModel rec;
  Shapes shapes = pipeline_shapes();
  std::vector<float> det_in;
  std::vector<std::vector<float>> rec_in;
  explicit BareRuns(Graph graph)
      : det(kAssets / "ch_PP-OCRv4_det_infer.onnx", graph), rec(kAssets / "ch_PP-OCRv4_rec_infer.onnx", graph) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const auto filled = [&](const std::vector<std::int64_t>& shape) {
      std::size_t n = 1;
      for (auto d : shape) n *= static_cast<std::size_t>(d);
      std::vector<float> v(n);
      for (float& x : v) x = u(rng);
      return v;
    };
    det_in = filled(shapes.det);
    for (const auto& s : shapes.rec) rec_in.push_back(filled(s));
  }
  void run() {
    det.run(det_in, shapes.det);
    for (std::size_t i = 0; i < rec_in.size(); ++i) rec.run(rec_in[i], shapes.rec[i]);
  }
};

// The bare runs of the graphs the reader runs (folded), and of the models as filed (the fold's gain).
BareRuns& bare() {
  static BareRuns* b = new BareRuns(Graph::kFolded);
  return *b;
}
BareRuns& bare_unfolded() {
  static BareRuns* b = new BareRuns(Graph::kAsFiled);
  return *b;
}

double time_bare_runs(benchmark::State& state, BareRuns& b) {
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    b.run();
    total += std::chrono::steady_clock::now() - t0;
  }
  state.counters["rec_batches"] = static_cast<double>(b.shapes.rec.size());
  return mean_ms(state, total);
}

void BM_BareModelRuns(benchmark::State& state) { g_bare_ms = time_bare_runs(state, bare()); }
void BM_BareUnfoldedModelRuns(benchmark::State& state) { g_unfolded_ms = time_bare_runs(state, bare_unfolded()); }

// Ours and the bare runs in turns, so that other load on the machine weighs on both alike.
double g_pair_ours_ms = 0, g_pair_bare_ms = 0;
void BM_PipelineThenBareInTurns(benchmark::State& state) {
  const auto& bgra = frame_bgra();
  PipelineSlot& s = slot();
  BareRuns& b = bare();
  std::chrono::steady_clock::duration ours{}, bare_total{};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = recognize(bgra, kW, kH, s);
    ours += std::chrono::steady_clock::now() - t0;
    benchmark::DoNotOptimize(r);
    t0 = std::chrono::steady_clock::now();
    b.run();
    bare_total += std::chrono::steady_clock::now() - t0;
  }
  g_pair_ours_ms = mean_ms(state, ours);
  g_pair_bare_ms = mean_ms(state, bare_total);
  state.counters["ours_ms"] = g_pair_ours_ms;
  state.counters["bare_ms"] = g_pair_bare_ms;
}

void BM_Tesseract(benchmark::State& state) {
  static tesseract::TessBaseAPI* api = [] {
    auto* a = new tesseract::TessBaseAPI;
    if (a->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) throw std::runtime_error("no English data");
    a->SetPageSegMode(tesseract::PSM_AUTO);
    return a;
  }();
  static const std::vector<std::uint8_t> rgb = page().rgb();
  std::size_t words = 0;
  std::chrono::steady_clock::duration total{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    api->SetImage(rgb.data(), kW, kH, 3, kW * 3);
    api->Recognize(nullptr);
    words = 0;
    std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
    if (it) {
      do {
        const std::unique_ptr<char[]> w(it->GetUTF8Text(tesseract::RIL_WORD));
        if (w) ++words;
      } while (it->Next(tesseract::RIL_WORD));
    }
    total += std::chrono::steady_clock::now() - t0;
  }
  state.counters["words"] = static_cast<double>(words);
  g_tess_ms = mean_ms(state, total);
}

BENCHMARK(BM_OurPipeline)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BareModelRuns)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_BareUnfoldedModelRuns)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Tesseract)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PipelineThenBareInTurns)->Unit(benchmark::kMillisecond)->MinTime(6.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_ours_ms > 0 && g_bare_ms > 0) {
    std::printf("1920x1080 frame: our pipeline %.1f ms, bare runs of the same folded models %.1f ms, overhead %.1f %% (goal < 20 %%)\n",
                g_ours_ms, g_bare_ms, 100.0 * (g_ours_ms - g_bare_ms) / g_bare_ms);
  }
  if (g_pair_ours_ms > 0 && g_pair_bare_ms > 0) {
    std::printf("in turns: our pipeline %.1f ms, bare model runs %.1f ms, overhead %.1f %%\n", g_pair_ours_ms,
                g_pair_bare_ms, 100.0 * (g_pair_ours_ms - g_pair_bare_ms) / g_pair_bare_ms);
  }
  if (g_bare_ms > 0 && g_unfolded_ms > 0) {
    std::printf("the fold's gain: bare runs of the folded models %.1f ms beside the models as filed %.1f ms (%.2fx)\n",
                g_bare_ms, g_unfolded_ms, g_unfolded_ms / g_bare_ms);
  }
  if (g_tess_ms > 0) std::printf("Tesseract on the same frame: %.1f ms\n", g_tess_ms);
  return 0;
}
