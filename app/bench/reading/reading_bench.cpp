// What reading one subtitle area costs: the multi-pass read beside one bare recogniser call and one prepared pass on
// the same picture (the system OCR on Tesseract); and the fuzzy text comparison on the longest texts that the
// page-script entry accepts, beside the 5 s budget of a page call.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

#include "fixtures.h"
#include "ocr/multipass.h"
#include "ocr/prepare.h"
#include "ocr/text_tests.h"
#include "ocr_system/windows_ocr.h"

namespace {

// Forwards to the system OCR and counts the recognitions.
class Counting : public ocr::Recognizer {
 public:
  explicit Counting(const ocr::Recognizer& inner) : inner_(inner) {}
  ocr::WordsResult recognize(ocr::PictureBytes b, std::uint32_t w, std::uint32_t h) const override {
    ++calls;
    return inner_.recognize(b, w, h);
  }
  std::uint32_t max_side() const override { return inner_.max_side(); }
  ocr::LinesResult recognize_lines(ocr::PictureBytes b, std::uint32_t w, std::uint32_t h) const override {
    return inner_.recognize_lines(b, w, h);
  }
  bool is_ready() const override { return true; }
  mutable std::atomic<long> calls{0};

 private:
  const ocr::Recognizer& inner_;
};

struct Setup {
  ocr::OcrEngines system;
  ocr::RgbaPicture area;
  std::vector<std::uint8_t> bgra;
  ocr::RgbaPicture dirty_area;  // a word that scores as dirty (R2D2), so the third pass runs
};

ocr::RgbaPicture subtitle_area(const std::vector<std::string>& lines) {
  const auto frame = ocr_fixture::subtitle_frame(lines);
  const auto& p = frame.picture;
  return *ocr::crop_area(p.rgba.data(), p.rgba.size(), p.width, p.height, 0.0, 0.78, 1.0, 0.18);
}

Setup& setup() {
  static Setup s = [] {
    Setup out;
    auto made = windows_ocr::new_english_engine();
    if (!made.ok()) throw std::runtime_error(made.error().message);
    out.system = std::move(made).value();
    out.area = subtitle_area({"Where have you been all this time?", "We waited for hours at the old station."});
    out.dirty_area = subtitle_area({"Pick up the R2D2 droid and", "head for the exit at once."});
    out.bgra = out.area.rgba;
    for (std::size_t i = 0; i + 3 < out.bgra.size(); i += 4) std::swap(out.bgra[i], out.bgra[i + 2]);
    return out;
  }();
  return s;
}

void BM_BareRecognizerCall(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto words = s.system.recognizer->recognize(s.bgra, s.area.width, s.area.height);
    benchmark::DoNotOptimize(words);
  }
  state.counters["recognitions/read"] = 1;
}

void BM_OnePreparedPass(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto words = ocr::recognize_words_prepared(*s.system.recognizer, s.area, ocr::PrepMode::Brightest);
    benchmark::DoNotOptimize(words);
  }
  state.counters["recognitions/read"] = 1;
}

void multi_pass(benchmark::State& state, const ocr::RgbaPicture& area) {
  auto& s = setup();
  ocr::OcrEngines entry;
  auto counting = std::make_unique<Counting>(*s.system.recognizer);
  const Counting* c = counting.get();
  entry.recognizer = std::move(counting);
  for (auto _ : state) {
    auto reading = ocr::read_area_text(entry, area);
    benchmark::DoNotOptimize(reading);
  }
  state.counters["recognitions/read"] = static_cast<double>(c->calls.load()) / static_cast<double>(state.iterations());
  entry.recognizer.reset();
}

void BM_MultiPassRead(benchmark::State& state) { multi_pass(state, setup().area); }

void BM_MultiPassReadThirdPass(benchmark::State& state) { multi_pass(state, setup().dirty_area); }

void BM_OnePreparedPassDirtyArea(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) {
    auto words = ocr::recognize_words_prepared(*s.system.recognizer, s.dirty_area, ocr::PrepMode::Brightest);
    benchmark::DoNotOptimize(words);
  }
  state.counters["recognitions/read"] = 1;
}

// Two texts of 4096 bytes that pass the length gate, so the whole edit-distance table is computed.
void BM_SimilarTextLongestAscii(benchmark::State& state) {
  std::string a(ocr::kMaxScriptSimilarBytes, 'a'), b = a;
  for (std::size_t i = 0; i < b.size(); i += 7) b[i] = 'b';
  for (auto _ : state) benchmark::DoNotOptimize(ocr::similar_text(a, b));
  state.counters["fraction_of_5s_page_call"] =
      benchmark::Counter(5.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 2048 two-byte characters each (4096 bytes): the case mapping goes through ICU.
void BM_SimilarTextLongestNonAscii(benchmark::State& state) {
  std::string a, b;
  for (int i = 0; i < 2048; ++i) {
    a += "é";
    b += (i % 7 == 0) ? "É" : "è";
  }
  for (auto _ : state) benchmark::DoNotOptimize(ocr::similar_text(a, b));
  state.counters["fraction_of_5s_page_call"] =
      benchmark::Counter(5.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same entry refusing a text one byte too long, and the length gate turning a pair away before the table.
void BM_ScriptSimilarRefusedOverLimit(benchmark::State& state) {
  std::string a(ocr::kMaxScriptSimilarBytes + 1, 'a');
  ocr::HostCallBudget budget;
  for (auto _ : state) benchmark::DoNotOptimize(ocr::script_similar(a, a, budget));
}

void BM_SimilarTextLengthGate(benchmark::State& state) {
  std::string a(ocr::kMaxScriptSimilarBytes, 'a'), b(3000, 'a');
  for (auto _ : state) benchmark::DoNotOptimize(ocr::similar_text(a, b));
}

}  // namespace

BENCHMARK(BM_BareRecognizerCall)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_OnePreparedPass)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_MultiPassRead)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_OnePreparedPassDirtyArea)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_MultiPassReadThirdPass)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SimilarTextLongestAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimilarTextLongestNonAscii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptSimilarRefusedOverLimit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SimilarTextLengthGate)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
