// The Steam Deck's controls over a scripted HID device: discovery without a device, the motion reports' filters and
// event, the gyro switched on after 1000 silent reports, the pulse reports synthesised from haptics windows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "rovend/sdeck.h"

namespace {

using Report = std::vector<unsigned char>;

// The device behind the module's hidapi calls: reports to read (an empty one ends a read, as hidapi's 0 does),
// writes recorded, writes failing on demand. One per test program run; reset by each test.
struct ScriptedHid {
  std::deque<Report> reads;
  std::vector<Report> writes;
  bool fail_writes = false;
  bool present = true;
  hid_device_info info{};
  int opened = 0, closed = 0, exits = 0;
};
ScriptedHid hid;
hid_device* const kDevice = reinterpret_cast<hid_device*>(0x1);

const sdeck_hid_ops_t kScripted = {
    [] { return 0; },
    [] {
      ++hid.exits;
      return 0;
    },
    [](unsigned short vendor, unsigned short product) -> hid_device_info* {
      if (!hid.present || vendor != 0x28DE || product != 0x1205) return nullptr;
      return &hid.info;
    },
    [](hid_device_info*) {},
    [](const char* path) -> hid_device* {
      ++hid.opened;
      return std::string(path) == "/dev/hidraw7" ? kDevice : nullptr;
    },
    [](hid_device*) { ++hid.closed; },
    [](hid_device*, int) { return 0; },
    [](hid_device*, unsigned char* data, size_t length) -> int {
      if (hid.reads.empty()) return 0;
      Report r = hid.reads.front();
      hid.reads.pop_front();
      if (r.empty()) return 0;
      memcpy(data, r.data(), std::min(length, r.size()));
      return static_cast<int>(r.size());
    },
    [](hid_device*, const unsigned char* data, size_t length) -> int {
      if (hid.fail_writes) return -1;
      hid.writes.emplace_back(data, data + length);
      return static_cast<int>(length);
    },
    [](hid_device*) -> const wchar_t* { return L"scripted failure"; },
};

Report MotionReport(int16_t ax, int16_t ay, int16_t az, int16_t gx, int16_t gy, int16_t gz) {
  Report r(64, 0);
  const auto put = [&](size_t at, int16_t v) {
    r[at] = static_cast<unsigned char>(v & 0xff);
    r[at + 1] = static_cast<unsigned char>((static_cast<uint16_t>(v) >> 8) & 0xff);
  };
  put(24, ax);
  put(26, az);
  put(28, ay);
  put(30, gx);
  put(32, gz);
  put(34, gy);
  put(36, 16000);  // orientation w
  return r;
}

class Sdeck : public ::testing::Test {
 protected:
  void SetUp() override {
    hid = ScriptedHid();
    hid.info.path = const_cast<char*>("/dev/hidraw7");
    hid.info.vendor_id = 0x28DE;
    hid.info.product_id = 0x1205;
    hid.info.usage_page = 0xFFFF;
    hid.info.usage = 0x0001;
    deck = sdeck_new_with_ops(&kScripted);
    ASSERT_NE(deck, nullptr);
  }
  void TearDown() override { sdeck_free(deck); }
  std::vector<sdeck_event_t> Read() {
    std::vector<sdeck_event_t> events;
    sdeck_read(
        deck, [](sdeck_event_t* e, void* user) { static_cast<std::vector<sdeck_event_t>*>(user)->push_back(*e); },
        &events);
    return events;
  }
  sdeck_t* deck = nullptr;
};

TEST(SdeckDiscovery, WithoutADeviceNoHandleAndTheReason) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(sdeck_new(), nullptr);  // hidapi itself: there is no Steam Deck here
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Steam Deck native gyro & haptics offline"), std::string::npos) << err;

  hid = ScriptedHid();
  hid.present = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(sdeck_new_with_ops(&kScripted), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not connect to Steam Deck...Steam Deck native gyro & haptics offline\n");
  EXPECT_EQ(hid.exits, 1);
  EXPECT_EQ(hid.opened, 0);
}

TEST(SdeckFilters, AccelerometerFuzzAndGyroDeadZone) {
  struct Fuzz {
    float to, expected;
  };
  for (const Fuzz& f : {Fuzz{104, 100}, Fuzz{110, 102.5f}, Fuzz{120, 108}, Fuzz{130, 130}, Fuzz{94.5f, 100}})
    EXPECT_FLOAT_EQ(fuzz(f.to, 100, 6, 12, 24), f.expected) << f.to;
  struct Dead {
    int16_t raw;
    float expected;
  };
  for (const Dead& d : {Dead{23, 0}, Dead{24, 6}, Dead{47, 11.75f}, Dead{48, 24}, Dead{95, 47.5f}, Dead{96, 96},
                        Dead{-24, -6}, Dead{-23, 0}})
    EXPECT_FLOAT_EQ(deadzone(d.raw), d.expected) << d.raw;
}

TEST_F(Sdeck, AMotionReportGivesOneScaledEventAndRepeatsNone) {
  hid.reads = {MotionReport(1, 2, 3, 5, 6, 7), MotionReport(16384, 100, -200, 160, -480, 96), {}};
  std::vector<sdeck_event_t> events = Read();  // only the last report counts
  ASSERT_EQ(events.size(), 1u);
  const sdeck_event_t& e = events[0];
  EXPECT_EQ(e.type, 0u);
  EXPECT_FLOAT_EQ(e.accel_x, 1.5f);  // raw x 1.5 / 2^14
  EXPECT_FLOAT_EQ(e.accel_y, 150.0f / 16384);
  EXPECT_FLOAT_EQ(e.accel_z, 300.0f / 16384);  // -z
  const float deg = static_cast<float>(M_PI / 180.0) / 16;
  EXPECT_FLOAT_EQ(e.gyro_x, 160 * deg);
  EXPECT_FLOAT_EQ(e.gyro_y, -480 * deg);
  EXPECT_FLOAT_EQ(e.gyro_z, -96 * deg);
  EXPECT_FLOAT_EQ(e.orient_w, 16000.0f / 32492);

  hid.reads = {MotionReport(16384, 100, -200, 160, -480, 96), {}};
  EXPECT_TRUE(Read().empty());  // nothing changed
  EXPECT_TRUE(Read().empty());  // nothing to read
}

TEST_F(Sdeck, SilentSensorsSwitchTheGyroOnEvery1000Reports) {
  const Report silent(64, 0);
  for (int i = 0; i < 999; i++) {
    hid.reads = {silent, {}};
    ASSERT_TRUE(Read().empty()) << i;
  }
  EXPECT_TRUE(hid.writes.empty());
  hid.reads = {silent, {}};
  std::vector<sdeck_event_t> events = Read();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, 1u);
  EXPECT_TRUE(events[0].enabled);
  ASSERT_EQ(hid.writes.size(), 1u);
  Report golden(65, 0);
  const unsigned char head[] = {0x00, 0x87, 0x0F, 0x30, 0x18, 0x00, 0x07, 0x07, 0x00,
                                0x08, 0x07, 0x00, 0x31, 0x02, 0x00, 0x18, 0x00};
  memcpy(golden.data(), head, sizeof(head));
  EXPECT_EQ(hid.writes[0], golden);

  // a failing write is retried on every silent report, each reported as not enabled
  for (int i = 0; i < 999; i++) {
    hid.reads = {silent, {}};
    Read();
  }
  hid.fail_writes = true;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; i++) {
    hid.reads = {silent, {}};
    events = Read();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].enabled);
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to write() enable gyro: scripted failure"),
            std::string::npos);
}

std::vector<int16_t> Sine(double frequency, double amplitude) {
  std::vector<int16_t> w(120);
  for (size_t i = 0; i < w.size(); i++)
    w[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / 3000.0));
  return w;
}

// A window whose strongest bin is the first (12.5 Hz): a half period of a cosine, sharpened to its ends so that the
// Hann window does not lift the next bin over it.
std::vector<int16_t> FirstBin() {
  std::vector<int16_t> w(120);
  for (size_t i = 0; i < w.size(); i++)
    w[i] = static_cast<int16_t>(10000 * std::pow(std::cos(M_PI * static_cast<double>(i) / 120.0), 11));
  return w;
}

TEST_F(Sdeck, HapticWindowsBecomePulseReports) {
  ASSERT_EQ(sdeck_haptic_init(deck, 120), 0);
  struct Case {
    const char* name;
    std::vector<int16_t> samples;
    uint8_t side;
    int result;
    int high, low, repeat;  // -1: nothing written
  };
  const Case cases[] = {
      {"100 Hz", Sine(100, 10000), 1, 1, 2000, 8000, 1},
      // neighbouring peaks: the strongest bin is found wherever it lies
      {"112.5 Hz (bin 9)", Sine(112.5, 10000), 1, 1, 1778, 7111, 1},
      {"125 Hz (bin 10)", Sine(125, 10000), 0, 1, 1600, 6400, 1},
      {"137.5 Hz (bin 11)", Sine(137.5, 10000), 1, 1, 1455, 5818, 2},
      {"100 Hz, quiet", Sine(100, 5), 1, 0, -1, -1, -1},
      {"12.5 Hz (bin 1)", FirstBin(), 0, 2, 16000, 64000, 1},
      {"silence", std::vector<int16_t>(120, 0), 0, 0, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hid.writes.clear();
    EXPECT_EQ(play_pcm_haptic(deck, c.side, c.samples.data(), 120, 3000), c.result);
    if (c.high < 0) {
      EXPECT_TRUE(hid.writes.empty());
      continue;
    }
    ASSERT_EQ(hid.writes.size(), 1u);
    const Report& r = hid.writes[0];
    ASSERT_EQ(r.size(), 65u);
    EXPECT_EQ(r[1], 0x8F);
    EXPECT_EQ(r[2], 0x07);
    EXPECT_EQ(r[3], c.side);
    EXPECT_EQ(r[4] | (r[5] << 8), c.high);
    EXPECT_EQ(r[6] | (r[7] << 8), c.low);
    EXPECT_EQ(r[8] | (r[9] << 8), c.repeat);
  }
  testing::internal::CaptureStderr();
  const std::vector<int16_t> short_window(100, 1000);
  EXPECT_EQ(play_pcm_haptic(deck, 0, short_window.data(), 100, 3000), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nBuffer size mismatch...initialized buffer is not right size!\n");
}

// The low-pass gives the recurrence's values, sample by sample, whatever the length (the steps of four and the rest).
TEST(SdeckLowPass, FollowsTheRecurrence) {
  const double coeffs[5] = {0.04948995880141919, 0.09897991760283838, 0.04948995880141919, 1.279632404435417,
                            -0.47759223964109376};
  for (const uint32_t n : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 9u, 120u, 121u}) {
    SCOPED_TRACE(n);
    std::vector<double> x(n);
    for (uint32_t i = 0; i < n; i++)  // a sine, a step and the extremes of the samples
      x[i] = 12000 * std::sin(0.37 * i) + (i >= n / 2 ? 9000 : -4000) + (i % 7 == 3 ? 32767 : 0) -
             (i % 11 == 5 ? 32768 : 0);
    std::vector<double> expected = x;
    for (uint32_t i = 2; i < n; i++)
      expected[i] = coeffs[0] * x[i] + coeffs[1] * x[i - 1] + coeffs[2] * x[i - 2] + coeffs[3] * expected[i - 1] +
                    coeffs[4] * expected[i - 2];
    lpf_apply(coeffs, x.data(), n);
    for (uint32_t i = 0; i < n; i++) EXPECT_NEAR(x[i], expected[i], 1e-8) << i;
  }
}

}  // namespace
