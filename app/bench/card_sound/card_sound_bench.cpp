// The delay from a click played into the card's output to its arrival on the speakers. Both monitors are recorded
// side by side with the same small fragments, so the daemon's own recording delay falls out of the difference; each
// iteration's time is one click's delay (manual time). The design bound is the pass-through's own buffering: 30 ms
// of priming and at most 120 ms in the ring.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/system.h"
#include "card_sound/passthrough.h"
#include "pulse_daemon/daemon.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 48000;

pa_simple* open(const char* device, pa_stream_direction_t dir, int channels) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, static_cast<std::uint8_t>(channels)};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(10'000, &spec));
  attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(5'000, &spec));
  int error = 0;
  return pa_simple_new(nullptr, "bench", dir, device, "bench", &spec, nullptr, &attr, &error);
}

// The times at which clicks arrived on one monitor; written by its recorder thread, read by the benchmark.
struct Arrivals {
  std::mutex mutex;
  std::vector<Clock::time_point> times;
  std::vector<Clock::time_point> copy() {
    std::lock_guard lock(mutex);
    return times;
  }
};

// Reads a monitor and notes when each click (a sample over 0.3 after 100 ms of quiet) arrived.
void record(const char* device, const std::atomic<bool>& stop, Arrivals& arrivals) {
  pa_simple* s = open(device, PA_STREAM_RECORD, 1);
  if (s == nullptr) return;
  std::vector<float> chunk(240);
  std::size_t quiet = 0;
  while (!stop.load()) {
    if (pa_simple_read(s, chunk.data(), chunk.size() * sizeof(float), nullptr) < 0) break;
    const auto now = Clock::now();
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      if (std::fabs(chunk[i]) > 0.3f && quiet >= kRate / 10) {
        // The chunk ends now: the click came (chunk size - i) samples earlier.
        std::lock_guard lock(arrivals.mutex);
        arrivals.times.push_back(now - std::chrono::microseconds((chunk.size() - i) * 1'000'000 / kRate));
        quiet = 0;
      }
      quiet = std::fabs(chunk[i]) > 0.01f ? 0 : quiet + 1;
    }
  }
  pa_simple_free(s);
}

void BM_ClickFromCardToSpeakers(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qv-bench-pulse-" + std::to_string(getpid()));
  fs::remove_all(dir);
  test_support::PulseDaemon daemon(dir, test_support::kCardAndSpeakers);
  if (!daemon.ready()) {
    state.SkipWithError("no PulseAudio daemon");
    return;
  }
  auto system = audio::pulse_sdl_system();
  auto pass = card_sound::start_passthrough(*system, "Monitor of card", 1.0f);
  if (!pass) {
    state.SkipWithError(pass.error().text().c_str());
    return;
  }
  std::atomic<bool> stop{false};
  Arrivals at_card, at_speakers;
  std::thread card([&] { record("card.monitor", stop, at_card); });
  std::thread speakers([&] { record("speakers.monitor", stop, at_speakers); });
  // The player: silence in 5 ms pieces, a click of 1 ms every 300 ms.
  pa_simple* player = open("card", PA_STREAM_PLAYBACK, 2);
  std::vector<float> silence(240 * 2, 0.0f);
  std::vector<float> click(silence);
  for (std::size_t i = 0; i < 96; ++i) click[i] = 0.9f;
  const auto play_for = [&](int pieces) {
    for (int i = 0; i < pieces; ++i) pa_simple_write(player, silence.data(), silence.size() * sizeof(float), nullptr);
  };
  play_for(100);
  // Each click's delay: from its arrival on the card's monitor to the first arrival on the speakers' monitor after
  // it (within 1 s; a click the ring dropped under load counts as lost).
  std::vector<double> delays;
  std::size_t lost = 0;
  const std::size_t wanted = static_cast<std::size_t>(state.max_iterations);
  for (std::size_t attempt = 0; delays.size() < wanted && attempt < wanted * 3; ++attempt) {
    const std::size_t seen = at_card.copy().size();
    pa_simple_write(player, click.data(), click.size() * sizeof(float), nullptr);
    play_for(59);
    const auto cards = at_card.copy();
    if (cards.size() <= seen) {
      ++lost;
      continue;
    }
    const auto from = cards[seen];
    bool found = false;
    for (const auto t : at_speakers.copy()) {
      if (t > from && t < from + std::chrono::seconds(1)) {
        delays.push_back(std::chrono::duration<double>(t - from).count());
        found = true;
        break;
      }
    }
    if (!found) ++lost;
  }
  for (auto _ : state) {
    if (delays.empty()) {
      state.SkipWithError("no click arrived");
      break;
    }
    state.SetIterationTime(delays.back());
    delays.pop_back();
  }
  state.counters["lost"] = static_cast<double>(lost);
  stop = true;
  play_for(10);
  pa_simple_free(player);
  card.join();
  speakers.join();
  state.counters["samples_in"] = static_cast<double>(pass->samples_in());
  state.counters["samples_out"] = static_cast<double>(pass->samples_out());
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ClickFromCardToSpeakers)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// The design bound beside it: the priming the output waits for (30 ms), and that plus the most the ring holds.
void BM_DesignBound(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(0.030);
  state.counters["ring_max_ms"] = 120;
  state.counters["prime_plus_ring_ms"] = 150;
}
BENCHMARK(BM_DesignBound)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
