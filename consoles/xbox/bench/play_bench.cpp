// The play side's costs beside their floors, in one run: PlaySink::audio per 20 ms stereo Opus packet beside a bare
// opus_decode of the same packets (BM_PlaySinkAudio, BM_BareOpusDecode); the SDL loop with one idle virtual controller
// beside a bare 4 ms sleep loop, as the share of a core each takes (BM_SdlLoopIdleController, BM_BareSleepLoop: the
// counter "core_percent" is CPU time over real time). BM_BareSdlLoop is SDL's own share of the first: the same
// subsystems, sound device and controller, only pumping and draining SDL's events every 4 ms.
#include <benchmark/benchmark.h>

#include <opus/opus.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "xbox/play/xbox_pads.h"
#include "xbox/play/xbox_play.h"
#include "sdl_support/virtual_controller.h"

namespace {

using namespace std::chrono_literals;

const std::vector<std::vector<std::uint8_t>>& packets() {
  static const auto p = [] {
    int err = 0;
    OpusEncoder* enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(128000));
    std::vector<std::vector<std::uint8_t>> out;
    std::vector<opus_int16> pcm(1920);
    for (int n = 0; n < 200; ++n) {
      for (int i = 0; i < 960; ++i) {
        const double t = (n * 960 + i) / 48000.0;
        pcm[2 * i] = static_cast<opus_int16>(9000 * std::sin(2 * M_PI * 440 * t));
        pcm[2 * i + 1] = static_cast<opus_int16>(9000 * std::sin(2 * M_PI * 660 * t));
      }
      std::vector<std::uint8_t> b(4000);
      b.resize(static_cast<std::size_t>(opus_encode(enc, pcm.data(), 960, b.data(), 4000)));
      out.push_back(std::move(b));
    }
    opus_encoder_destroy(enc);
    return out;
  }();
  return p;
}

class NoOutput final : public xbox::play::PlayOutput {
 public:
  void picture(decode::DecodedPicture) override {}
  void log(std::uint8_t, std::string_view) override {}
};

void BM_PlaySinkAudio(benchmark::State& state) {
  auto live = std::make_shared<xbox::transport::XboxLiveFlags>();
  auto sound = std::make_shared<xbox::play::SoundQueue>();
  xbox::play::PlaySink sink(live, std::make_shared<NoOutput>(), std::make_shared<xbox::play::VideoQueue>(), sound);
  std::int64_t n = 0;
  for (auto _ : state) {
    for (const auto& p : packets()) sink.audio(p);
    while (auto m = sound->try_receive()) benchmark::DoNotOptimize(m);  // the SDL thread's take
    n += static_cast<std::int64_t>(packets().size());
  }
  state.SetItemsProcessed(n);
  state.counters["us_per_packet"] =
      benchmark::Counter(static_cast<double>(n) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlaySinkAudio)->UseRealTime()->MinTime(2.0);

void BM_BareOpusDecode(benchmark::State& state) {
  int err = 0;
  OpusDecoder* d = opus_decoder_create(48000, 2, &err);
  std::vector<opus_int16> pcm(11520);
  std::int64_t n = 0;
  for (auto _ : state) {
    for (const auto& p : packets()) {
      benchmark::DoNotOptimize(opus_decode(d, p.data(), static_cast<opus_int32>(p.size()), pcm.data(), 5760, 0));
    }
    n += static_cast<std::int64_t>(packets().size());
  }
  opus_decoder_destroy(d);
  state.SetItemsProcessed(n);
  state.counters["us_per_packet"] =
      benchmark::Counter(static_cast<double>(n) / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareOpusDecode)->UseRealTime()->MinTime(2.0);

void core_percent(benchmark::State& state, std::chrono::steady_clock::duration wall, std::clock_t cpu) {
  const double wall_s = std::chrono::duration<double>(wall).count();
  state.counters["core_percent"] = 100.0 * (static_cast<double>(cpu) / CLOCKS_PER_SEC) / wall_s;
}

// 250 passes (about one second) of the loop as "xbox-sdl" runs it.
void BM_SdlLoopIdleController(benchmark::State& state) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  auto shared = std::make_shared<xbox::transport::XboxStreamShared>("F1", nullptr, nullptr);
  xbox::play::ControllerLoop loop(shared, std::make_shared<xbox::transport::XboxLiveFlags>(),
                                  std::make_shared<NoOutput>(), std::make_shared<xbox::play::SoundQueue>());
  if (!loop.start(std::chrono::steady_clock::now())) {
    state.SkipWithError("SDL did not start");
    return;
  }
  sdl_test::VirtualController pad(0x045e, 0x0b13);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    for (int i = 0; i < 250; ++i) {
      loop.pass(std::chrono::steady_clock::now());
      std::this_thread::sleep_for(4ms);
      while (auto p = shared->pad_sender->try_pop()) benchmark::DoNotOptimize(p);
    }
    core_percent(state, std::chrono::steady_clock::now() - t0, std::clock() - c0);
  }
  pad.Detach();
  loop.finish();
}
BENCHMARK(BM_SdlLoopIdleController)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BareSdlLoop(benchmark::State& state) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 0);
  constexpr Uint32 kSubsystems = SDL_INIT_GAMECONTROLLER | SDL_INIT_AUDIO | SDL_INIT_EVENTS;
  if (SDL_InitSubSystem(kSubsystems) != 0) {
    state.SkipWithError("SDL did not start");
    return;
  }
  {
    auto sound = xbox::play::open_sdl_sound();  // queued and playing, as the loop opens it
    sdl_test::VirtualController pad(0x045e, 0x0b13);
    for (auto _ : state) {
      const auto t0 = std::chrono::steady_clock::now();
      const std::clock_t c0 = std::clock();
      for (int i = 0; i < 250; ++i) {
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) benchmark::DoNotOptimize(e);
        std::this_thread::sleep_for(4ms);
      }
      core_percent(state, std::chrono::steady_clock::now() - t0, std::clock() - c0);
    }
    pad.Detach();
  }
  SDL_QuitSubSystem(kSubsystems);
}
BENCHMARK(BM_BareSdlLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BareSleepLoop(benchmark::State& state) {
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    for (int i = 0; i < 250; ++i) std::this_thread::sleep_for(4ms);
    core_percent(state, std::chrono::steady_clock::now() - t0, std::clock() - c0);
  }
}
BENCHMARK(BM_BareSleepLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
