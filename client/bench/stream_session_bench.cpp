// The stream session's two hot paths beside the bare library calls they wrap, in one run:
//   - one 10 ms Opus block (stereo, 48 kHz) through the session's sink: decode, volume, ring and one drain into SDL's
//     queue (SDL on its dummy driver, its queue emptied after each drain as a playing device would), beside a bare
//     opus_decode of the same packet;
//   - one 10 ms haptics block (120 bytes) through the DualSense path (expanded to four channels, resampled to 48 kHz,
//     queued to a device of SDL's dummy driver, emptied after each block) beside SDL_ConvertAudio alone on the same
//     converter, with the allocations on the benchmark's thread counted per block;
//   - the merge of four game controllers (SDL2 virtual joysticks) and the hand-over of the merged state, beside a bare
//     rovend_session_set_controller_state.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSettings>

#include <SDL2/SDL.h>
#include <opus/opus.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controllermanager/controllermanager.h"
#include "settings/settings.h"
#include "streamsession/streamsession.h"
#include "sdl_support/virtual_controller.h"

// The benchmark's look inside the session (the same friend the tests use).
class StreamSessionProbe {
 public:
  explicit StreamSessionProbe(StreamSession& session) : s(session) {}
  void StopDrain() { s.StopAudioOutDrainThread(); }
  void Drain() { s.DrainAudioOutRingBuffer(); }
  void Merge() { s.SendFeedbackState(); }
  void SetHapticsDevice(SDL_AudioDeviceID device) { s.haptics_output = device; }
  void CloseSound() { s.CloseAudioOut(); }  // the dummy driver opens one device at a time
  void PushHaptics(const uint8_t* block, size_t size) { s.PushHapticsFrame(block, size); }
  SDL_AudioCVT Converter() const { return s.haptics_cvt; }

 private:
  StreamSession& s;
};

// Allocations made on the benchmark's thread while counting is on.
thread_local bool counting_allocations = false;
thread_local long allocations = 0;
extern "C" void* __libc_malloc(size_t size);
extern "C" void* malloc(size_t size) {
  if (counting_allocations) ++allocations;
  return __libc_malloc(size);
}

namespace {

struct World {
  std::filesystem::path root;
  std::unique_ptr<Settings> settings;
  std::unique_ptr<StreamSession> session;
  std::vector<std::unique_ptr<sdl_test::VirtualController>> pads;
  std::vector<uint8_t> packet;
};
World* world = nullptr;

std::vector<uint8_t> OpusPacket() {
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
  opus_encoder_ctl(enc, OPUS_SET_BITRATE(64000));
  std::vector<int16_t> pcm(960);
  std::vector<uint8_t> out(400);
  int n = 0;
  for (int k = 0; k < 5; k++) {  // a few frames in, so the packet is a steady one
    for (int i = 0; i < 480; i++)
      pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * (k * 480 + i) / 48000.0));
    n = opus_encode(enc, pcm.data(), 480, out.data(), static_cast<opus_int32>(out.size()));
  }
  opus_encoder_destroy(enc);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

void BM_AudioBlockThroughSession(benchmark::State& state) {
  StreamSession& s = *world->session;
  StreamSessionProbe probe(s);
  rovend_audio_sink_t& sink = s.GetRovendSession()->audio_sink;
  const SDL_AudioDeviceID device = s.GetAudioOutDevice();
  std::vector<uint8_t> packet = world->packet;
  for (auto _ : state) {
    sink.frame_cb(packet.data(), packet.size(), sink.user);
    probe.Drain();
    SDL_ClearQueuedAudio(device);
  }
}

void BM_BareOpusDecode(benchmark::State& state) {
  int err = 0;
  OpusDecoder* dec = opus_decoder_create(48000, 2, &err);
  std::vector<int16_t> pcm(5760 * 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(opus_decode(dec, world->packet.data(), static_cast<opus_int32>(world->packet.size()),
                                         pcm.data(), 5760, 0));
  }
  opus_decoder_destroy(dec);
}

void BM_MergeAndSendFourControllers(benchmark::State& state) {
  StreamSessionProbe probe(*world->session);
  for (auto _ : state) probe.Merge();
}

void BM_BareSetControllerState(benchmark::State& state) {
  rovend_controller_state_t controller_state;
  rovend_controller_state_set_idle(&controller_state);
  controller_state.buttons = 0x101;
  for (auto _ : state)
    benchmark::DoNotOptimize(rovend_session_set_controller_state(world->session->GetRovendSession(), &controller_state));
}

std::vector<uint8_t> HapticsBlock() {
  std::vector<uint8_t> block(120);
  for (size_t k = 0; k < 30; k++) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 100 * static_cast<double>(k) / 3000.0));
    const int16_t lr[2] = {v, static_cast<int16_t>(-v)};
    memcpy(block.data() + 4 * k, lr, 4);
  }
  return block;
}

void BM_DualSenseHapticsBlock(benchmark::State& state) {
  StreamSessionProbe probe(*world->session);
  probe.CloseSound();  // runs after the sound block's benchmark
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_S16LSB;
  want.channels = 4;
  want.samples = 480;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (device == 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_PauseAudioDevice(device, 0);
  probe.SetHapticsDevice(device);
  const std::vector<uint8_t> block = HapticsBlock();
  probe.PushHaptics(block.data(), block.size());  // SDL's queue makes its first packet
  SDL_ClearQueuedAudio(device);
  allocations = 0;
  counting_allocations = true;
  for (auto _ : state) {
    probe.PushHaptics(block.data(), block.size());
    SDL_ClearQueuedAudio(device);
  }
  counting_allocations = false;
  state.counters["allocs_per_block"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  probe.SetHapticsDevice(0);
  SDL_CloseAudioDevice(device);
}

void BM_BareSDLConvertAudio(benchmark::State& state) {
  SDL_AudioCVT cvt = StreamSessionProbe(*world->session).Converter();
  std::vector<uint8_t> buf(static_cast<size_t>(240 * cvt.len_mult));
  allocations = 0;
  counting_allocations = true;
  for (auto _ : state) {
    SDL_AudioCVT c = cvt;
    c.buf = buf.data();
    c.len = 240;
    benchmark::DoNotOptimize(SDL_ConvertAudio(&c));
  }
  counting_allocations = false;
  state.counters["allocs_per_block"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_AudioBlockThroughSession);
BENCHMARK(BM_DualSenseHapticsBlock);
BENCHMARK(BM_BareSDLConvertAudio);
BENCHMARK(BM_BareOpusDecode);
BENCHMARK(BM_MergeAndSendFourControllers);
BENCHMARK(BM_BareSetControllerState);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("Rovend");
  QCoreApplication::setApplicationName("Rovend");
  std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-stream-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  World w;
  world = &w;
  w.root = tmpl;
  setenv("XDG_CONFIG_HOME", (w.root / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (w.root / "data").c_str(), 1);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((w.root / "config").string()));
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 1;
  rovend_lib_init();
  ControllerManager* manager = ControllerManager::GetInstance();
  for (int i = 0; i < 4; i++) w.pads.push_back(std::make_unique<sdl_test::VirtualController>(0x045e, 0x02ea));
  manager->HandleEvents();

  w.settings = std::make_unique<Settings>();
  StreamSessionConnectInfo info(w.settings.get(), ROVEND_TARGET_PS5_1, "192.168.1.20", "Console",
                                QByteArray(16, 'k'), QByteArray(16, 'm'), QString(), QString(), false, false, false,
                                false);
  info.hw_decoder.clear();
  info.log_file.clear();
  info.log_level_mask = ROVEND_LOG_ERROR;
  info.audio_volume = 100;  // the mixing path
  info.enable_dualsense = true;  // the haptics converter
  w.session = std::make_unique<StreamSession>(info);
  w.packet = OpusPacket();
  {
    rovend_audio_header_t h;
    rovend_audio_header_set(&h, 2, 16, 48000, 480);
    rovend_audio_sink_t& sink = w.session->GetRovendSession()->audio_sink;
    sink.header_cb(&h, sink.user);
  }
  while (!w.session->IsAudioOutOpen()) QCoreApplication::processEvents();
  StreamSessionProbe(*w.session).StopDrain();  // drained by the benchmark itself

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  w.session.reset();
  w.pads.clear();
  std::error_code ec;
  std::filesystem::remove_all(w.root, ec);
  return 0;
}
