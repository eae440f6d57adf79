// A bare Tesseract engine with the system OCR's engine settings (LSTM only, 70 dpi, serial; automatic page layout
// unless `mode` says otherwise), for the benchmarks that set one plain call beside our own read of the same pixels,
// and the in-turns timing of the two.
#pragma once

#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <chrono>
#include <ctime>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ocr/prepare.h"
#include "tesseract_ocr/engine.h"

namespace bench_support {

// The grey channel of a prepared picture (dark text on light), one byte a pixel, rows packed.
inline std::vector<std::uint8_t> grey_of(const ocr::PreparedPicture& prep) {
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(prep.width) * prep.height);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = prep.rgba[i * 4];
  return grey;
}

// Set `pixels`, `width`, `height`, `bytes_per_pixel` and perhaps `mode`, then `open()`; `problem` says what is missing, if anything.
struct BareTesseract {
  tesseract::TessBaseAPI api;
  std::string problem;
  std::vector<std::uint8_t> pixels;
  int width = 0, height = 0, bytes_per_pixel = 4;
  tesseract::PageSegMode mode = tesseract::PSM_AUTO;

  ~BareTesseract() { api.End(); }

  // Loads the English data; false (with `problem`) when there is none.
  bool open() {
    const auto dir = tesseract_ocr::find_tessdata(tesseract_ocr::default_tessdata_dirs(), "eng");
    const std::vector<std::string> keys = {"debug_file"}, values = {"/dev/null"};
    if (!dir || api.Init(dir->c_str(), "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &keys, &values, false) != 0) {
      problem = "no English data";
      return false;
    }
    api.SetPageSegMode(mode);
    return true;
  }

  // One read: picture in, words with their text and boxes out; the number of words.
  std::size_t read() {
    tesseract_ocr::serial_on_this_thread();  // as every read of the system OCR does
    api.SetImage(pixels.data(), width, height, bytes_per_pixel, width * bytes_per_pixel);
    api.SetSourceResolution(70);
    api.Recognize(nullptr);
    std::size_t words = 0;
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
    return words;
  }
};

// Times the bare read alone (skipped when the engine could not be set up); counter "words": what one read found.
inline void time_bare(benchmark::State& state, BareTesseract& bare) {
  if (!bare.problem.empty()) {
    state.SkipWithError(bare.problem.c_str());
    return;
  }
  std::size_t words = 0;
  for (auto _ : state) words = bare.read();
  state.counters["words"] = static_cast<double>(words);
}

// The mean time of each of two reads in seconds, over the iterations of one benchmark: wall time, and the calling
// thread's processor time (both reads run on it alone), which a loaded machine disturbs less.
struct InTurns {
  double bare_s = 0.0;
  double ours_s = 0.0;
  double bare_cpu_s = 0.0;
  double ours_cpu_s = 0.0;
};

inline double thread_cpu_s() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Both reads in turn within each iteration, so that a change of the machine's load strikes both alike.
template <class Bare, class Ours>
InTurns time_in_turns(benchmark::State& state, Bare bare, Ours ours) {
  double bare_s = 0.0, ours_s = 0.0, bare_cpu = 0.0, ours_cpu = 0.0;
  std::size_t n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = thread_cpu_s();
    benchmark::DoNotOptimize(bare());
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = thread_cpu_s();
    benchmark::DoNotOptimize(ours());
    const auto t2 = std::chrono::steady_clock::now();
    const double c2 = thread_cpu_s();
    bare_s += std::chrono::duration<double>(t1 - t0).count();
    ours_s += std::chrono::duration<double>(t2 - t1).count();
    bare_cpu += c1 - c0;
    ours_cpu += c2 - c1;
    ++n;
  }
  const double k = static_cast<double>(n);
  return {bare_s / k, ours_s / k, bare_cpu / k, ours_cpu / k};
}

}  // namespace bench_support
