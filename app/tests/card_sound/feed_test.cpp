#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "base/thread_annotations.h"
#include "card_sound/choice.h"
#include "card_sound/feed.h"
#include "card_sound/watcher.h"

namespace card_sound {
namespace {

struct Parts {
  std::shared_ptr<SoundRing> ring;
  std::shared_ptr<Counters> counters = std::make_shared<Counters>();
  std::shared_ptr<SharedVolume> volume = std::make_shared<SharedVolume>(1.0f);
};

Parts parts(std::uint32_t out_rate, std::uint32_t out_channels) {
  Parts p;
  p.ring = std::make_shared<SoundRing>(out_rate, out_channels);
  return p;
}

std::vector<float> ramp(std::size_t n, float start = 0.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

TEST(Resample, MonoAt44100IntoStereoAt48000IsOneLineAcrossBuffers) {
  // A ramp x[i] = i read in one buffer or in uneven pieces gives the same samples: output frame j sits at input
  // position j * 0.91875, the same value on both channels.
  const auto input = ramp(4410);
  std::vector<float> whole;
  auto p = parts(48000, 2);
  InputFeed one(p.ring, p.counters, 1, 2, 44100, 48000);
  one.resample(input, whole);

  std::vector<float> pieces;
  InputFeed split(p.ring, p.counters, 1, 2, 44100, 48000);
  std::size_t at = 0;
  for (std::size_t size : {1u, 440u, 7u, 1000u, 2962u}) {
    split.resample(std::span<const float>(input).subspan(at, size), pieces);
    at += size;
  }
  ASSERT_EQ(at, input.size());
  ASSERT_EQ(whole.size(), pieces.size());
  // The last position inside 4410 frames: j * 0.91875 <= 4409 → j <= 4798.9, so 4799 frames.
  ASSERT_EQ(whole.size(), 4799u * 2);
  for (std::size_t j = 0; j < whole.size() / 2; ++j) {
    const double expected = static_cast<double>(j) * 44100.0 / 48000.0;
    ASSERT_NEAR(whole[2 * j], expected, 1e-3 * (1 + expected / 1000)) << j;
    ASSERT_EQ(whole[2 * j], whole[2 * j + 1]) << j;
    ASSERT_NEAR(pieces[2 * j], whole[2 * j], 1e-3 * (1 + expected / 1000)) << j;
  }
  EXPECT_NEAR(one.position(), 4799 * 0.91875 - 4410, 1e-9);
}

TEST(Resample, ChannelMapsAndDegenerateBuffers) {
  auto p = parts(48000, 4);
  // Stereo into four channels: left feeds channel 0, right feeds 1, 2 and 3.
  InputFeed feed(p.ring, p.counters, 2, 4, 48000, 48000);
  std::vector<float> out;
  feed.resample(std::vector<float>{1, -1, 2, -2, 3, -3}, out);
  EXPECT_EQ(out, (std::vector<float>{1, -1, -1, -1, 2, -2, -2, -2, 3, -3, -3, -3}));
  // A trailing partial frame is ignored; a buffer shorter than one frame and a zero rate change nothing.
  out.clear();
  feed.resample(std::vector<float>{4, -4, 5}, out);
  EXPECT_EQ(out, (std::vector<float>{4, -4, -4, -4}));
  out.clear();
  feed.resample(std::vector<float>{9}, out);
  EXPECT_TRUE(out.empty());
  InputFeed no_rate(p.ring, p.counters, 1, 2, 0, 48000);
  no_rate.resample(ramp(10), out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(no_rate.position(), 0.0);
}

TEST(Ring, KeepsTheNewest120MsAndDropsWholeFramesOnly) {
  struct Case {
    std::uint32_t rate, channels;
    std::size_t max;
  };
  // 48 kHz stereo: 11,520 samples. 1005 Hz with four channels: 482 samples, not a whole number of frames.
  for (const Case c : {Case{48000, 2, 11520}, Case{1005, 4, 482}}) {
    auto p = parts(c.rate, c.channels);
    EXPECT_EQ(p.ring->max_samples, c.max);
    InputFeed feed(p.ring, p.counters, c.channels, c.channels, c.rate, c.rate);
    // Frame i holds i on every channel; three buffers of 10,000 frames.
    std::size_t frame = 0;
    for (int b = 0; b < 3; ++b) {
      std::vector<float> buffer;
      for (int i = 0; i < 10000; ++i, ++frame) buffer.insert(buffer.end(), c.channels, static_cast<float>(frame));
      feed.deliver(buffer);
    }
    EXPECT_EQ(p.counters->samples_in.load(), 30000u * c.channels);
    base::MutexLock lock(p.ring->mutex);
    const std::deque<float> ring = p.ring->samples;
    EXPECT_GE(ring.size(), c.max);
    EXPECT_LT(ring.size(), c.max + c.channels);
    ASSERT_EQ(ring.size() % c.channels, 0u);
    EXPECT_EQ(ring.back(), static_cast<float>(frame - 1)) << "the newest frame stays";
    for (std::size_t i = 0; i < c.channels; ++i) EXPECT_EQ(ring[i], ring[0]) << "the front is one whole frame";
  }
}

TEST(Output, PrimesAt30MsPlaysAtTheVolumeAndWaitsAgainWhenDry) {
  auto p = parts(48000, 2);
  p.volume->store(0.5f);
  OutputFeed out(p.ring, p.volume, p.counters, 2, 48000);
  const auto put = [&](std::size_t n) {
    base::MutexLock lock(p.ring->mutex);
    for (std::size_t i = 0; i < n; ++i) p.ring->samples.push_back(0.8f);
  };
  std::vector<float> buffer(512, 1.0f);
  put(2878);  // just under 30 ms (2,880 samples)
  out.fill(buffer);
  EXPECT_EQ(buffer, std::vector<float>(512, 0.0f));
  EXPECT_EQ(p.counters->samples_out.load(), 0u);
  EXPECT_FALSE(out.primed());
  put(2);
  out.fill(buffer);
  EXPECT_TRUE(out.primed());
  EXPECT_FLOAT_EQ(buffer[0], 0.4f);
  EXPECT_EQ(p.counters->samples_out.load(), 512u);
  {
    base::MutexLock lock(p.ring->mutex);
    EXPECT_EQ(p.ring->samples.size(), 2880u - 512u);
  }
}

TEST(Output, SixteenBitBufferOf256With100InAPrimedRing) {
  auto p = parts(48000, 2);
  OutputFeed out(p.ring, p.volume, p.counters, 2, 48000);
  {
    base::MutexLock lock(p.ring->mutex);
    p.ring->samples.assign(2880 + 100, 0.5f);
  }
  std::vector<std::int16_t> first(2880);
  out.fill(first);  // primes and drains all but 100
  ASSERT_TRUE(out.primed());
  {
    base::MutexLock lock(p.ring->mutex);
    ASSERT_EQ(p.ring->samples.size(), 100u);
  }
  // Saturating ends and truncation toward zero on the way in.
  {
    base::MutexLock lock(p.ring->mutex);
    p.ring->samples[0] = 2.0f;
    p.ring->samples[1] = -2.0f;
    p.ring->samples[2] = -0.5f;
    p.ring->samples[3] = std::nanf("");
  }
  const auto before = p.counters->samples_out.load();
  std::vector<std::int16_t> buffer(256, 7);
  out.fill(buffer);
  EXPECT_EQ(buffer[0], 32767);
  EXPECT_EQ(buffer[1], -32767);
  EXPECT_EQ(buffer[2], -16383);
  EXPECT_EQ(buffer[3], 0);
  EXPECT_EQ(buffer[4], 16383);
  EXPECT_EQ(buffer[99], 16383);
  for (std::size_t i = 100; i < 256; ++i) ASSERT_EQ(buffer[i], 0) << i;
  EXPECT_EQ(p.counters->samples_out.load() - before, 256u);
  EXPECT_FALSE(out.primed());
  // Less than 30 ms buffered again: silent and uncounted.
  {
    base::MutexLock lock(p.ring->mutex);
    p.ring->samples.assign(1000, 0.5f);
  }
  out.fill(buffer);
  EXPECT_EQ(buffer, std::vector<std::int16_t>(256, 0));
  EXPECT_EQ(p.counters->samples_out.load() - before, 256u);
}

TEST(Input, SixteenBitSamplesCountAndScale) {
  auto p = parts(48000, 1);
  InputFeed feed(p.ring, p.counters, 1, 1, 48000, 48000);
  feed.deliver(std::vector<std::int16_t>{-32768, 16384, 0, 32767});
  EXPECT_EQ(p.counters->samples_in.load(), 4u);
  base::MutexLock lock(p.ring->mutex);
  EXPECT_EQ(std::vector<float>(p.ring->samples.begin(), p.ring->samples.end()),
            (std::vector<float>{-1.0f, 0.5f, 0.0f, 32767.0f / 32768.0f}));
}

TEST(Target, FromTheSettings) {
  config::Config c;
  c.window_title = "device:USB3.0 Capture";
  c.card_sound_volume = 250;
  auto t = target_of(c);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->device, "USB3.0 Capture");
  EXPECT_EQ(t->volume, 1.0f);
  c.card_sound_volume = 50;
  EXPECT_EQ(target_of(c)->volume, 0.5f);
  c.window_title = "device:";
  EXPECT_EQ(target_of(c)->device, "");
  c.window_title = "Device:x";  // case matters
  EXPECT_FALSE(target_of(c));
  c.window_title = "device:x";
  c.card_sound = false;
  EXPECT_FALSE(target_of(c));
}

TEST(Choice, ConfiguredAndAutomatic) {
  const std::vector<std::string> inputs = sorted_names(
      {"Monitor of Speakers", "Digital Audio Interface (USB3.0 Capture)", "USB Audio Capture Device", "Built-in Mic",
       "Built-in Mic", "Elgato Game Capture HD60 S+ Audio", "Game Capture Audio HD"});
  ASSERT_EQ(inputs.size(), 6u) << "duplicates go";
  EXPECT_EQ(inputs.front(), "Built-in Mic");
  EXPECT_EQ(sorted_names({"ab", "a", "B"}), (std::vector<std::string>{"B", "a", "ab"})) << "by bytes, shorter first";
  struct Case {
    const char* device;
    const char* configured;
    Choice::Kind kind;
    const char* name;
  };
  using K = Choice::Kind;
  const Case cases[] = {
      {"", "", K::Chosen, "Built-in Mic"},  // an empty device name: the first input
      {"USB3.0 Capture", "", K::Chosen, "Digital Audio Interface (USB3.0 Capture)"},  // contained, despite shared words
      {"usb3.0 CAPTURE", "", K::Chosen, "Digital Audio Interface (USB3.0 Capture)"},
      {"AV TV", "", K::None, ""},                                    // only words under three bytes
      {"Zork Q", "", K::None, ""},                                   // no candidate
      {"HD60 Game Capture", "", K::Chosen, "Elgato Game Capture HD60 S+ Audio"},  // all three words
      {"Elgato Mystery Box", "", K::None, ""},                       // one word of three: not more than half
      {"Built-in Mic", "Nope", K::Missing, "Nope"},
      {"", "USB Audio Capture Device", K::Chosen, "USB Audio Capture Device"},
      {"", "usb audio capture device", K::Missing, "usb audio capture device"},  // configured names match exactly
  };
  for (const auto& c : cases) {
    const auto got = choose_input(inputs, c.device, c.configured);
    EXPECT_EQ(got.kind, c.kind) << c.device << " / " << c.configured;
    EXPECT_EQ(got.name, c.name) << c.device << " / " << c.configured;
  }
}

TEST(Choice, EqualScoresGoToTheLaterInput) {
  const std::vector<std::string> inputs{"Alpha Capture Device", "Beta Capture Device", "Gamma Thing"};
  // Words "capture", "device", "pro": two of three in both first inputs.
  EXPECT_EQ(choose_input(inputs, "Capture Device Pro", "").name, "Beta Capture Device");
  // A higher score earlier in the list still wins.
  EXPECT_EQ(choose_input({"Max Capture Device Pro", "Capture Device Pro"}, "Capture Device Pro Max", "").name,
            "Max Capture Device Pro");
}

}  // namespace
}  // namespace card_sound
