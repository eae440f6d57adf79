#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <pthread.h>
#include <time.h>

#include "capture/convert.h"
#include "capture/state.h"
#include "device/capture.h"
#include "image_decode/decode.h"
#include "v4l2/devices.h"

namespace {

using namespace capture_device;

constexpr std::uint32_t kW = 1920, kH = 1080;

std::vector<std::uint8_t> test_jpeg() {
  std::vector<std::uint8_t> rgb(std::size_t{kW} * kH * 3);
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      auto* p = &rgb[(std::size_t{y} * kW + x) * 3];
      p[0] = static_cast<std::uint8_t>(x ^ y);
      p[1] = static_cast<std::uint8_t>(x * 3 + y);
      p[2] = static_cast<std::uint8_t>((x / 8) * (y / 8));
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgb.data(), static_cast<int>(kW), 0, static_cast<int>(kH), TJPF_RGB, &out, &size, TJSAMP_420, 95,
              0);
  std::vector<std::uint8_t> bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

void BM_ObsFrameDecode(benchmark::State& st) {
  const auto jpeg = test_jpeg();
  for (auto _ : st) {
    auto p = image_decode::decode_bytes(jpeg);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_ObsFrameDecode)->Unit(benchmark::kMillisecond);

void BM_BareTjDecompress(benchmark::State& st) {
  const auto jpeg = test_jpeg();
  tjhandle tj = tjInitDecompress();
  std::vector<std::uint8_t> out(std::size_t{kW} * kH * 4);
  for (auto _ : st) {
    tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), static_cast<int>(kW), 0, static_cast<int>(kH), TJPF_RGBA,
                  0);
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
}
BENCHMARK(BM_BareTjDecompress)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> test_yuy2(std::uint8_t seed) {
  std::vector<std::uint8_t> b(std::size_t{kW} * kH * 2);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return b;
}

double thread_cpu() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A device that sends `frames` 1080p YUY2 pictures as fast as they are read, then nothing. Its read costs next to
// nothing, so that the loop's own work is what is measured: it fills a buffer from the reader's pool with a picture
// only when the buffer is new, and otherwise stamps the frame's number into its first bytes (so each differs from the
// last). BM_ScriptedRead shows what copying a whole picture would add.
struct BenchDevice : OpenDevice {
  std::shared_ptr<std::atomic<int>> left;
  std::vector<std::uint8_t> a = test_yuy2(1);
  BufferSource take;
  std::uint64_t number = 0;
  // The reading thread's own processor time (seconds) at the read of frame `from` and at the first read after the
  // last frame: the loop's work on the frames between, the machine's other load not counted.
  std::shared_ptr<std::atomic<double>> cpu_from, cpu_to;
  int from = 0;
  void take_buffers_from(BufferSource t) override { take = std::move(t); }
  std::vector<NativeFormat> native_formats() override { return {{kYuyv, kW, kH, 60}}; }
  base::Status set_native_format(std::size_t) override { return {}; }
  base::Result<CurrentFormat> current_format() override { return CurrentFormat{kYuyv, kW, kH}; }
  base::Status convert_to_bgrx(std::uint32_t, std::uint32_t) override { return base::Error("no"); }
  base::Result<ReadResult> read(std::chrono::milliseconds wait) override {
    ReadResult r;
    const int this_read = left->fetch_sub(1);
    if (this_read == from) cpu_from->store(thread_cpu());
    if (this_read == 0) cpu_to->store(thread_cpu());
    if (this_read <= 0) {
      std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(1)));
      r.timed_out = true;
      return r;
    }
    std::vector<std::uint8_t> bytes = take ? take(a.size()) : std::vector<std::uint8_t>(a.size());
    if (bytes[100] != a[100]) std::memcpy(bytes.data(), a.data(), a.size());  // a new buffer (zeros)
    ++number;
    std::memcpy(bytes.data(), &number, sizeof number);
    r.frame = Frame{std::move(bytes), Frame::Layout{0, static_cast<std::ptrdiff_t>(kW) * 2}};
    return r;
  }
};

struct BenchSystem : DeviceSystem {
  std::shared_ptr<std::atomic<int>> left = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<double>> cpu_from = std::make_shared<std::atomic<double>>(0);
  std::shared_ptr<std::atomic<double>> cpu_to = std::make_shared<std::atomic<double>>(0);
  int from = 0;
  base::Result<std::vector<DeviceEntry>> list() override { return std::vector<DeviceEntry>{{"Bench card", "0"}}; }
  base::Result<std::unique_ptr<OpenDevice>> open(const DeviceEntry&) override {
    auto d = std::make_unique<BenchDevice>();
    d->left = left;
    d->cpu_from = cpu_from;
    d->cpu_to = cpu_to;
    d->from = from;
    return std::unique_ptr<OpenDevice>(std::move(d));
  }
};

// The card loop per frame in its steady state: every frame is due for the main slot (the clock moves 20 ms at each
// look) and for the raw slot (a watcher is connected); the first 10 frames, which fill the loop's buffer pool, are
// left out.
void BM_CardLoopFrame(benchmark::State& st) {
  constexpr int kFrames = 130, kWarm = 10;
  for (auto _ : st) {
    auto sys = std::make_shared<BenchSystem>();
    sys->left->store(kFrames + 1);  // and the test read
    sys->from = kFrames - kWarm;    // `left` as the read of frame kWarm + 1 finds it
    auto state = std::make_shared<capture::CaptureState>(capture::new_shared_state());
    state->capture_interval_ms.store(16);
    state->preview_interval_ms.store(16);
    state->full_picture_clients.store(1);
    auto ticks = std::make_shared<std::atomic<std::int64_t>>(0);
    device::CaptureSetup setup;
    setup.system = sys;
    setup.name = "Bench card";
    setup.state = state;
    setup.clock.steady = [ticks] {
      return capture::WorkerClock::Instant{} + std::chrono::hours(1000) +
             std::chrono::milliseconds(20 * ticks->fetch_add(1));
    };
    std::atomic<bool> stop{false};
    std::thread worker([&] { device::run_capture(setup, stop); });
    while (sys->left->load() > -1) std::this_thread::sleep_for(std::chrono::microseconds(200));
    stop.store(true);
    worker.join();
    benchmark::DoNotOptimize(capture::latest_frame(*state));
    st.SetIterationTime((sys->cpu_to->load() - sys->cpu_from->load()) / (kFrames - kWarm));
  }
}
BENCHMARK(BM_CardLoopFrame)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_BareYuy2ToRgba(benchmark::State& st) {
  const auto yuy2 = test_yuy2(1);
  for (auto _ : st) {
    auto out = capture::yuy2_to_rgba(yuy2, kW, kH, true, false);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BareYuy2ToRgba)->Unit(benchmark::kMillisecond);

// The conversion into a buffer kept from the last time (what the loop does with a buffer from its pool).
void BM_BareYuy2ToRgbaIntoKeptBuffer(benchmark::State& st) {
  const auto yuy2 = test_yuy2(1);
  std::vector<std::uint8_t> out(std::size_t{kW} * kH * 4);
  for (auto _ : st) {
    capture::yuy2_to_rgba_into(yuy2, kW, kH, true, false, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BareYuy2ToRgbaIntoKeptBuffer)->Unit(benchmark::kMillisecond);

// What a device that copies each picture out of its own buffers adds (the real card's read does): a 1080p YUY2
// picture copied into a buffer kept from the last time.
void BM_ScriptedRead(benchmark::State& st) {
  const auto a = test_yuy2(1);
  std::vector<std::uint8_t> copy(a.size());
  for (auto _ : st) {
    std::memcpy(copy.data(), a.data(), a.size());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_ScriptedRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
