// Sound: the gain and scaling on a device that records what it is given, real Opus packets through the media sink,
// and samples played on SDL's disk driver read back from its file.
#include <gtest/gtest.h>

#include <opus/opus.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "xbox/play/xbox_pads.h"
#include "xbox/play/xbox_play.h"
#include "xbox/play/xbox_sound.h"
#include "sdl/volume.h"
#include "play_support.h"

namespace {

using play_test::eventually;
using play_test::RecordingOutput;

// Starts with a chosen backlog in bytes, so a test can stand right at the cap. Clearing also
// empties samples, which therefore holds only what was queued since the last clear.
class FakeDevice final : public xbox::play::SoundDevice {
 public:
  explicit FakeDevice(std::uint32_t queued) : queued_(queued) {}
  std::uint32_t queued_bytes() override { return queued_; }
  void clear() override {
    ++clears;
    queued_ = 0;
    samples.clear();
  }
  void queue(std::span<const std::int16_t> s) override {
    samples.insert(samples.end(), s.begin(), s.end());
    // The backlog is counted in bytes, two for each 16-bit sample.
    queued_ += static_cast<std::uint32_t>(s.size() * 2);
  }
  int clears = 0;
  std::vector<std::int16_t> samples;

 private:
  std::uint32_t queued_;
};

std::shared_ptr<xbox::transport::XboxLiveFlags> live(std::uint32_t volume, bool on = true) {
  auto l = std::make_shared<xbox::transport::XboxLiveFlags>();
  l->volume_setting = volume;
  l->sound_on = on;
  return l;
}

// At volume 50 the gain is 0.25, not 0.5: -20000 becomes -5000, 32767 gives 8191.75 and so 8192,
// and 2 gives 0.5, which rounds away from zero to 1.
TEST(Sound, GainScalingAndTheBacklogCap) {
  struct Case {
    const char* name;
    std::uint32_t volume;
    bool on;
    std::uint32_t queued_before;
    std::vector<std::int16_t> in;
    std::vector<std::int16_t> played;
    int clears;
  };
  // The cap is judged on the backlog before the new samples are added: 28800 bytes stay although
  // the sample brings them to 28802, while 28802 beforehand is cleared first. For 48 kHz stereo in
  // 16 bits, 28800 bytes are 150 ms. A muted call clears once and queues nothing.
  const std::vector<Case> cases = {
      {"volume 50 is gain 0.25; 0.75 rounds to 1, halves away from zero", 50, true, 0,
       {-20000, 3, -3, 32767, -32768, 2, -2}, {-5000, 1, -1, 8192, -8192, 1, -1}, 0},
      {"volume 100 plays unchanged", 100, true, 0, {-20000, 3}, {-20000, 3}, 0},
      {"a volume above 100 plays at gain 1", 250, true, 0, {-20000, 3}, {-20000, 3}, 0},
      {"volume 0 clears the device and drops the samples", 0, true, 400, {5, 6}, {}, 1},
      {"sound turned off while samples wait clears the queue", 80, false, 400, {5, 6}, {}, 1},
      {"exactly the cap stays queued", 100, true, 28800, {7}, {7}, 0},
      {"over the cap the backlog goes first", 100, true, 28802, {7}, {7}, 1},
  };
  for (const Case& c : cases) {
    FakeDevice dev(c.queued_before);
    xbox::play::play_pcm(&dev, *live(c.volume, c.on), c.in);
    EXPECT_EQ(dev.samples, c.played) << c.name;
    EXPECT_EQ(dev.clears, c.clears) << c.name;
  }
  xbox::play::play_pcm(nullptr, *live(100), {1, 2});  // no device: dropped
}

// 20 ms packets of a 440 Hz tone at 48 kHz stereo.
std::vector<std::vector<std::uint8_t>> opus_packets(int count) {
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &err);
  EXPECT_EQ(err, OPUS_OK);
  std::vector<std::vector<std::uint8_t>> out;
  std::vector<opus_int16> pcm(960 * 2);
  for (int p = 0; p < count; ++p) {
    for (int i = 0; i < 960; ++i) {
      // The sample index runs on across packets, packet 1 starting at index 960, so the tone has
      // no jump at a packet border. Both channels carry the same value.
      const auto s = static_cast<opus_int16>(12000 * std::sin(2 * M_PI * 440 * (p * 960 + i) / 48000.0));
      pcm[2 * i] = pcm[2 * i + 1] = s;
    }
    std::vector<std::uint8_t> packet(4000);
    const int n = opus_encode(enc, pcm.data(), 960, packet.data(), static_cast<opus_int32>(packet.size()));
    EXPECT_GT(n, 0);
    // An encoder error is negative and the expectation above does not stop the function; without
    // the max it would turn into a huge size.
    packet.resize(static_cast<std::size_t>(std::max(n, 0)));
    out.push_back(std::move(packet));
  }
  opus_encoder_destroy(enc);
  return out;
}

// The sink comes last because members are initialised in order and it takes flags, out and sound.
// Its decoder factory captures this, so a rig has to stay where it was built.
struct SinkRig {
  std::shared_ptr<xbox::transport::XboxLiveFlags> flags = live(100);
  std::shared_ptr<RecordingOutput> out = std::make_shared<RecordingOutput>();
  std::shared_ptr<xbox::play::SoundQueue> sound = std::make_shared<xbox::play::SoundQueue>();
  int made = 0;
  bool fail = false;
  xbox::play::PlaySink sink{flags, out, std::make_shared<xbox::play::VideoQueue>(), sound,
                            [this]() -> base::Result<xbox::play::OpusPtr> {
                              ++made;
                              // Read on each call, so a test can switch the failure on and off
                              // between packets.
                              if (fail) return base::Error("out of decoders");
                              int err = 0;
                              return xbox::play::OpusPtr(opus_decoder_create(48000, 2, &err));
                            }};
  // Takes everything waiting, so a second call shows only what arrived after the first.
  std::vector<xbox::play::SoundMessage> drain() {
    std::vector<xbox::play::SoundMessage> m;
    while (auto x = sound->try_receive()) m.push_back(std::move(*x));
    return m;
  }
};

TEST(PlaySinkAudio, DecodesOnArrivalWhileTheSoundIsOn) {
  const auto packets = opus_packets(3);
  SinkRig rig;
  for (const auto& p : packets) rig.sink.audio(p);
  const auto messages = rig.drain();
  ASSERT_EQ(messages.size(), 3u);
  for (const auto& m : messages) {
    ASSERT_TRUE(std::holds_alternative<xbox::play::Pcm>(m));
    EXPECT_EQ(std::get<xbox::play::Pcm>(m).size(), 1920u) << "960 stereo frames of 20 ms";
  }
  EXPECT_EQ(rig.made, 1) << "one decoder for the stream";
  rig.sink.audio(std::vector<std::uint8_t>{0xff, 0xff, 0xff});  // does not decode: lost without a line
  rig.sink.rumble(7);
  const auto after = rig.drain();
  // The rumble is the only message; had the bad packet produced samples, they would stand before
  // it.
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(std::get<xbox::play::Rumble>(after[0]).command, 7u);
  EXPECT_TRUE(rig.out->lines().empty());
}

TEST(PlaySinkAudio, NoDecodingWhileMutedAndALineForEachFailedDecoder) {
  const auto packets = opus_packets(2);
  {
    SinkRig rig;
    rig.flags->volume_setting = 0;
    rig.sink.audio(packets[0]);
    rig.flags->volume_setting = 60;
    rig.flags->sound_on = false;
    rig.sink.audio(packets[1]);
    // The factory was not even called, so the mute is checked before a decoder is made, not just
    // before the samples are queued.
    EXPECT_EQ(rig.made, 0) << "volume 0 and sound off decode nothing";
    EXPECT_TRUE(rig.drain().empty());
  }
  {
    SinkRig rig;
    rig.fail = true;
    rig.sink.audio(packets[0]);
    rig.sink.audio(packets[1]);
    // A failed attempt leaves no decoder behind, so each packet asks the factory again and logs
    // again. That is also why the third packet succeeds once fail is off.
    EXPECT_EQ(rig.out->lines(), (std::vector<std::string>{"1 sound: out of decoders", "1 sound: out of decoders"}));
    EXPECT_TRUE(rig.drain().empty());
    rig.fail = false;
    rig.sink.audio(packets[0]);
    EXPECT_EQ(rig.drain().size(), 1u) << "the next packet tries again";
  }
}

// A file that cannot be opened reads as an empty string, so the wait below can begin polling
// before the driver has created it.
std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Decoded samples at volume 50 played through SDL's disk driver: the file holds each one at a quarter.
TEST(SoundOutput, SamplesReachTheDiskDriverScaled) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "xbox_play_disk_audio.raw";
  // Samples left by an earlier run would satisfy the search without anything being played.
  std::filesystem::remove(file);
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  SinkRig rig;
  rig.sink.audio(opus_packets(1)[0]);
  auto decoded = rig.drain();
  ASSERT_EQ(decoded.size(), 1u);
  const xbox::play::Pcm pcm = std::get<xbox::play::Pcm>(decoded[0]);
  std::string expected;
  for (std::int16_t s : pcm) {
    // The factor has to match the volume of 50 given to the loop below.
    const std::int16_t q = platform::sdl::scale_sample(s, 0.25f);
    expected.append(reinterpret_cast<const char*>(&q), 2);
  }

  auto shared = std::make_shared<xbox::transport::XboxStreamShared>("F1", nullptr, nullptr);
  auto sound = std::make_shared<xbox::play::SoundQueue>();
  auto out = std::make_shared<RecordingOutput>();
  xbox::play::ControllerLoop loop(shared, live(50), out, sound);
  // The environment must already name the disk driver and its file here, since start opens the
  // sound device.
  const xbox::Instant t0{};
  ASSERT_TRUE(loop.start(t0));
  sound->send(pcm);
  loop.pass(t0);
  // SDL writes the file on its own time, hence the wait. The samples are searched for as one
  // unbroken run anywhere in the file, so silence written before or after them does no harm.
  const bool found = eventually([&] { return file_bytes(file).find(expected) != std::string::npos; });
  // Finishing comes only after the wait, so the device is still open while the samples are on
  // their way to the file.
  loop.finish();
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_TRUE(found) << "the scaled samples in " << file;
  // The message is built only when the check fails, so the first line is read only when there is
  // one.
  EXPECT_TRUE(out->lines().empty()) << out->lines()[0];
  std::filesystem::remove(file);
}

}  // namespace
