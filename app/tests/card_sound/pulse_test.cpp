// The real sound side: a PulseAudio daemon of the test's own with null outputs "card" and "speakers" (the default);
// what is played into "card" is taken from its monitor by the pass-through and recorded from the monitor of
// "speakers" with parec.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include <unistd.h>

#include "audio/system.h"
#include "card_sound/passthrough.h"
#include "card_sound/watcher.h"
#include "pulse_daemon/daemon.h"
#include "support/eventually.h"

namespace card_sound {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::on_path;
using test_support::spawn;
using test_support::stop;
using Daemon = test_support::PulseDaemon;

struct PulseFixture : ::testing::Test {
  void SetUp() override {
    if (!on_path("pulseaudio") || !on_path("pacat") || !on_path("parec")) GTEST_SKIP() << "no PulseAudio daemon here";
    dir = fs::temp_directory_path() / ("qv-pulse-" + std::to_string(getpid()));
    fs::remove_all(dir);
    daemon = std::make_unique<Daemon>(dir, test_support::kCardAndSpeakers);
    ASSERT_TRUE(daemon->ready()) << daemon->failure();
  }
  void TearDown() override {
    daemon.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::unique_ptr<Daemon> daemon;
};

TEST_F(PulseFixture, ASinePlayedIntoTheCardComesOutOfTheSpeakersAtTheVolume) {
  auto system = audio::pulse_sdl_system();
  const auto inputs = list_inputs(*system);
  EXPECT_EQ(inputs, (std::vector<std::string>{"Monitor of card", "Monitor of deep", "Monitor of speakers"}));

  // 8 s of 440 Hz at amplitude 0.5 on both channels.
  {
    std::ofstream sine(dir / "sine.raw", std::ios::binary);
    for (int i = 0; i < 48000 * 8; ++i) {
      const float v = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * i / 48000.0));
      sine.write(reinterpret_cast<const char*>(&v), sizeof v);
      sine.write(reinterpret_cast<const char*>(&v), sizeof v);
    }
  }
  // The watcher picks "Monitor of card" for the card named "card" and plays at volume 50.
  auto settings = std::make_shared<capture::SharedSettings>();
  auto capture = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  settings->update([](config::Config& c) {
    c.window_title = "device:card";
    c.card_sound_volume = 50;
  });
  Watcher watcher({settings, capture, system, {}});
  watcher.pass();
  ASSERT_EQ(capture->sound_status.get(), "playing|Monitor of card");

  const PassThrough* through = watcher.running();
  ASSERT_NE(through, nullptr);
  const pid_t player = spawn({"pacat", "--raw", "--device=card", "--format=float32le", "--rate=48000",
                              "--channels=2", (dir / "sine.raw").string()});
  // The recording starts once the card's sound comes in, and holds two seconds before it stops, however late a loaded
  // machine starts the two programs (the sine lasts 8 s).
  EXPECT_TRUE(test_support::eventually([&] { return through->samples_in() > 0; }, 60s)) << "the card's sound comes in";
  const auto recorded = dir / "out.raw";
  const pid_t recorder = spawn({"parec", "--raw", "--device=speakers.monitor", "--format=float32le", "--rate=48000",
                                "--channels=1", "--latency-msec=20"},
                               recorded.string());
  EXPECT_TRUE(test_support::eventually(
      [&] {
        std::error_code ec;
        const auto bytes = fs::file_size(recorded, ec);
        return !ec && bytes >= 2 * 48000 * sizeof(float) && through->samples_in() > 48000u &&
               through->samples_out() > 48000u;
      },
      60s));
  stop(recorder);
  stop(player);
  watcher.pass();
  EXPECT_GT(watcher.running()->samples_in(), 48000u) << "the input counted the card's samples";
  EXPECT_GT(watcher.running()->samples_out(), 48000u);

  std::ifstream in(recorded, std::ios::binary);
  std::vector<float> samples;
  float v = 0;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  // Under load the ring may run dry now and then (each time the output waits 30 ms for sound again), so the sine is
  // measured inside the stretches of sound: its half periods (from one zero crossing to the next) and its peak.
  // A gap is eight or more silent samples in a row (the sine itself passes exactly 0 every 600 samples).
  std::vector<std::size_t> half_periods;
  float peak = 0;
  std::size_t zeros = 0;
  std::optional<std::size_t> last_crossing;
  for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
    zeros = std::fabs(samples[i]) <= 1e-6 ? zeros + 1 : 0;
    if (zeros >= 8) {
      last_crossing.reset();
      continue;
    }
    peak = std::max(peak, std::fabs(samples[i]));
    if ((samples[i] < 0) != (samples[i + 1] < 0)) {
      if (last_crossing) half_periods.push_back(i - *last_crossing);
      last_crossing = i;
    }
  }
  ASSERT_GT(half_periods.size(), 100u) << "too little sound among " << samples.size() << " samples recorded";
  std::nth_element(half_periods.begin(), half_periods.begin() + half_periods.size() / 2, half_periods.end());
  const double half_period = static_cast<double>(half_periods[half_periods.size() / 2]);
  EXPECT_NEAR(48000.0 / (2 * half_period), 440.0, 10.0) << "the sine's frequency";
  EXPECT_NEAR(peak, 0.25, 0.02) << "half of the sine's level";
}

TEST_F(PulseFixture, ATwentyFourBitInputIsRefusedAndTheToolPrintsTheCounters) {
  auto system = audio::pulse_sdl_system();
  auto deep = start_passthrough(*system, "Monitor of deep", 1.0f);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "the card's sound comes as I24, which isn't supported");

  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  EXPECT_TRUE(print_inputs(*system, std::nullopt, f, [](std::chrono::milliseconds) { std::this_thread::sleep_for(500ms); }));
  std::fclose(f);
  const std::string out(buffer, size);
  std::free(buffer);
  EXPECT_TRUE(out.starts_with("inputs: [\"Monitor of card\", \"Monitor of deep\", \"Monitor of speakers\"]\n")) << out;
  EXPECT_NE(out.find("\n\"Monitor of card\": "), std::string::npos) << out;
  EXPECT_NE(out.find(" samples in, "), std::string::npos) << out;
  EXPECT_TRUE(out.ends_with(" out, alive true\n")) << out;
}

TEST_F(PulseFixture, WithNoInputsTheToolPrintsTheEmptyListAndFails) {
  daemon.reset();
  daemon = std::make_unique<Daemon>(dir / "empty", "");
  ASSERT_TRUE(daemon->ready()) << daemon->failure();
  auto system = audio::pulse_sdl_system();
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  const base::Status tried = print_inputs(*system, std::nullopt, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, size), "inputs: []\n");
  ASSERT_FALSE(tried);
  EXPECT_EQ(tried.error().text(), "no sound input found (is the sound server running?)");
  std::free(buffer);
}

}  // namespace
}  // namespace card_sound
