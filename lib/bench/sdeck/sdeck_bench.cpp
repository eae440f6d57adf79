// The Steam Deck's haptic analysis per 40 ms window: play_pcm_haptic (low-pass, Hann window, FFT, peak, pulse report
// to a device that takes every write) beside a bare fftw_execute of a 240-point real plan, in one run; the allocations
// on the benchmark's thread are counted per window.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "rovend/sdeck.h"

thread_local bool counting_allocations = false;
thread_local long allocations = 0;
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
  if (counting_allocations) ++allocations;
  return __libc_malloc(size);
}

namespace {

hid_device_info device_info = [] {
  hid_device_info info{};
  info.path = const_cast<char*>("/dev/hidraw0");
  info.usage_page = 0xFFFF;
  info.usage = 0x0001;
  return info;
}();

// A Steam Deck that takes every write.
const sdeck_hid_ops_t kSink = {
    [] { return 0; },
    [] { return 0; },
    [](unsigned short, unsigned short) { return &device_info; },
    [](hid_device_info*) {},
    [](const char*) { return reinterpret_cast<hid_device*>(0x1); },
    [](hid_device*) {},
    [](hid_device*, int) { return 0; },
    [](hid_device*, unsigned char*, size_t) { return 0; },
    [](hid_device*, const unsigned char*, size_t length) { return static_cast<int>(length); },
    [](hid_device*) -> const wchar_t* { return L""; },
};

std::vector<int16_t> Window() {
  std::vector<int16_t> w(120);
  for (size_t i = 0; i < w.size(); i++)
    w[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 100 * static_cast<double>(i) / 3000.0));
  return w;
}

void Count(benchmark::State& state) {
  counting_allocations = false;
  state.counters["allocs_per_window"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_PlayPcmHaptic(benchmark::State& state) {
  sdeck_t* deck = sdeck_new_with_ops(&kSink);
  if (!deck || sdeck_haptic_init(deck, 120) != 0) {
    state.SkipWithError("no analyser");
    return;
  }
  const std::vector<int16_t> window = Window();
  allocations = 0;
  counting_allocations = true;
  for (auto _ : state) benchmark::DoNotOptimize(play_pcm_haptic(deck, 1, window.data(), 120, 3000));
  Count(state);
  sdeck_free(deck);
}

void BM_BareFftwExecute(benchmark::State& state) {
  double* in = static_cast<double*>(fftw_malloc(sizeof(double) * 240));
  fftw_complex* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * 121));
  fftw_plan plan = fftw_plan_dft_r2c_1d(240, in, out, 0);
  const std::vector<int16_t> window = Window();
  for (size_t i = 0; i < 240; i++) in[i] = i < 120 ? window[i] : 0.0;
  allocations = 0;
  counting_allocations = true;
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out[8][0]);
  }
  Count(state);
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
}

BENCHMARK(BM_PlayPcmHaptic);
BENCHMARK(BM_BareFftwExecute);

}  // namespace

BENCHMARK_MAIN();
