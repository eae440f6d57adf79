// BM_PicturePath: the stream handler's work for each sample of a 1080p H.264 clip (OpenH264 decode, then through an
// unthreaded frame sink: i420_to_yuy2, yuy2_to_rgba and the store into the main slot), per sample, beside
// BM_BareDecode, OpenH264 alone on the same samples (goal: at most 1.3 times its time).
// BM_IdleSdlLoop: the CPU time a second of the idle "ps5-sdl" thread takes (no controllers, no sound), beside
// BM_BarePump, a thread that only pumps SDL's events every 4 ms (goal: at most 1.5 times its CPU). Both sides run
// with the same SDL subsystems (those the "ps5-sdl" thread starts: controllers, sound, events), started once before
// any measurement, and each second is measured only after its loop has started.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <x264.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "capture/state.h"
#include "console_stream/frame_sink.h"
#include "decode/decoders.h"
#include "ps5/play/stream.h"

namespace {

using namespace std::chrono_literals;

constexpr int kW = 1920, kH = 1080, kFrames = 30;

// A moving 1080p clip, each frame's units in one sample (the parameter sets before the first).
const std::vector<std::vector<std::uint8_t>>& samples() {
  static const auto clip = [] {
    std::vector<std::vector<std::uint8_t>> out;
    x264_param_t p;
    x264_param_default_preset(&p, "veryfast", "zerolatency");
    p.i_width = kW;
    p.i_height = kH;
    p.i_csp = X264_CSP_I420;
    p.i_keyint_max = kFrames;
    p.b_annexb = 1;
    p.b_repeat_headers = 1;
    p.i_threads = 1;
    x264_param_apply_profile(&p, "high");
    x264_t* enc = x264_encoder_open(&p);
    x264_picture_t pic, out_pic;
    x264_picture_alloc(&pic, X264_CSP_I420, kW, kH);
    for (int n = 0; n < kFrames; ++n) {
      for (int r = 0; r < kH; ++r)
        for (int c = 0; c < kW; ++c) pic.img.plane[0][r * pic.img.i_stride[0] + c] = static_cast<std::uint8_t>(r + c + 4 * n);
      for (int i = 1; i < 3; ++i)
        for (int r = 0; r < kH / 2; ++r)
          std::memset(pic.img.plane[i] + r * pic.img.i_stride[i], 100 + 40 * i + (r + n) % 20, kW / 2);
      pic.i_pts = n;
      x264_nal_t* nals;
      int count;
      const int size = x264_encoder_encode(enc, &nals, &count, &pic, &out_pic);
      if (size > 0) out.emplace_back(nals[0].p_payload, nals[0].p_payload + size);
    }
    x264_picture_clean(&pic);
    x264_encoder_close(enc);
    return out;
  }();
  return clip;
}

struct NullSink final : ps::play::StreamSink {
  stream::FrameSink* frames = nullptr;
  void on_picture(decode::DecodedPicture p) override {
    frames->state->last_main = stream::Instant{};  // always due
    stream::push_frame(*frames, std::move(p));
  }
  void on_event(const ps::lib::Event&) override {}
  void on_log(std::uint32_t, std::string_view) override {}
};

void BM_PicturePath(benchmark::State& state) {
  auto cap = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  auto frames = stream::new_frame_sink(cap, true, false, true, false, stream::reset_stats());
  auto sink = std::make_shared<NullSink>();
  sink->frames = &*frames;
  const auto& clip = samples();
  for (auto _ : state) {
    state.PauseTiming();
    auto decoder = decode::new_openh264();
    ps::play::StreamHandler h(sink, std::make_shared<ps::play::StreamCounters>(), std::move(*decoder), {}, false,
                              std::make_shared<ps::play::SoundQueue>());
    state.ResumeTiming();
    for (const auto& s : clip) benchmark::DoNotOptimize(h.on_video(s, 0));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(clip.size()));
  state.counters["per_sample_ms"] = benchmark::Counter(static_cast<double>(clip.size()) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PicturePath)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareDecode(benchmark::State& state) {
  const auto& clip = samples();
  for (auto _ : state) {
    state.PauseTiming();
    auto decoder = decode::new_openh264();
    state.ResumeTiming();
    for (const auto& s : clip) benchmark::DoNotOptimize((*decoder)->decode(s, true));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(clip.size()));
  state.counters["per_sample_ms"] = benchmark::Counter(static_cast<double>(clip.size()) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

double thread_cpu_seconds(pthread_t t) {
  clockid_t id;
  pthread_getcpuclockid(t, &id);
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct NoSession final : ps::play::SessionPort {
  void set_controller(const ps::play::PadState&) override {}
  void set_login_pin(std::string_view) override {}
  void request_idr() override {}
};

// The SDL subsystems the "ps5-sdl" thread starts; main starts them once for the whole run, so that on both sides a
// loop's own start only takes another reference. Without a sound device both sides run without sound.
Uint32 g_loop_subsystems = SDL_INIT_GAMECONTROLLER | SDL_INIT_AUDIO | SDL_INIT_EVENTS;
// How long a loop runs before its measured second, for its start (the subsystems' references, the first pumps).
constexpr auto kLoopStart = 300ms;

// The CPU of one second of a loop on its own thread, once it has started, reported as "cpu_ms" per second.
template <class Body>
void measure_loop(benchmark::State& state, Body body) {
  double cpu = 0;
  for (auto _ : state) {
    std::atomic<bool> quit{false};
    std::thread t([&] { body(quit); });
    std::this_thread::sleep_for(kLoopStart);
    const double before = thread_cpu_seconds(t.native_handle());
    std::this_thread::sleep_for(1s);
    const double after = thread_cpu_seconds(t.native_handle());
    quit = true;
    t.join();
    cpu += after - before;
  }
  state.counters["cpu_ms"] = cpu * 1000 / static_cast<double>(state.iterations());
}

void BM_IdleSdlLoop(benchmark::State& state) {
  measure_loop(state, [](std::atomic<bool>& quit) {
    auto slot = std::make_shared<ps::play::SessionSlot>();
    slot->session = std::make_unique<NoSession>();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::thread watch([&] {
      while (!quit) std::this_thread::sleep_for(10ms);
      *flag = true;
    });
    ps::play::controller_loop(std::make_shared<ps::play::SoundQueue>(), slot, flag,
                              std::make_shared<ps::play::LiveSound>(), std::make_shared<NullSink>(),
                              std::make_shared<ps::play::StreamCounters>());
    watch.join();
  });
}
BENCHMARK(BM_IdleSdlLoop)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BarePump(benchmark::State& state) {
  measure_loop(state, [](std::atomic<bool>& quit) {
    SDL_InitSubSystem(g_loop_subsystems);
    while (!quit) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
      }
      std::this_thread::sleep_for(4ms);
    }
    SDL_QuitSubSystem(g_loop_subsystems);
    SDL_TLSCleanup();
  });
}
BENCHMARK(BM_BarePump)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Held for the whole run and never quit (the program's threads never call SDL_Quit either).
  if (SDL_Init(0) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  if (SDL_InitSubSystem(g_loop_subsystems) != 0) {
    std::fprintf(stderr, "SDL sound: %s (both loops run without it)\n", SDL_GetError());
    g_loop_subsystems &= ~static_cast<Uint32>(SDL_INIT_AUDIO);
    if (SDL_InitSubSystem(g_loop_subsystems) != 0) {
      std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
      return 1;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
