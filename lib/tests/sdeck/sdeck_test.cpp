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
  // Consumed from the front, one entry a read call. A script is a report followed by an empty one,
  // which marks where a single sdeck_read stops.
  std::deque<Report> reads;
  std::vector<Report> writes;
  bool fail_writes = false;
  bool present = true;
  hid_device_info info{};
  int opened = 0, closed = 0, exits = 0;
};
// Global because the operations below are lambdas without captures, turned into plain function
// pointers, so they have nowhere else to find their state.
ScriptedHid hid;
// A non-null token that stands for an open device. The scripted calls ignore their device
// argument, so nothing here dereferences it.
hid_device* const kDevice = reinterpret_cast<hid_device*>(0x1);

// Initialised by position: the lambdas must stay in the order of the fields of sdeck_hid_ops_t.
const sdeck_hid_ops_t kScripted = {
    [] { return 0; },
    [] {
      ++hid.exits;
      return 0;
    },
    [](unsigned short vendor, unsigned short product) -> hid_device_info* {
      if (!hid.present || vendor != 0x28DE || product != 0x1205) return nullptr;
      // Points into the global rather than to allocated memory, which is why the matching free
      // operation does nothing.
      return &hid.info;
    },
    [](hid_device_info*) {},
    [](const char* path) -> hid_device* {
      // Counted before the path is compared, so an attempt on a wrong path shows up too.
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
      // Fails before recording, so writes holds only the reports that went through.
      if (hid.fail_writes) return -1;
      // Copies the bytes, so a test can look at the report after the caller's buffer is gone.
      hid.writes.emplace_back(data, data + length);
      return static_cast<int>(length);
    },
    [](hid_device*) -> const wchar_t* { return L"scripted failure"; },
};

// Builds a 64-byte input report with the given raw readings as little-endian 16-bit values. For
// example -200 is 0xFF38 and is stored as 38 FF.
Report MotionReport(int16_t ax, int16_t ay, int16_t az, int16_t gx, int16_t gy, int16_t gz) {
  Report r(64, 0);
  const auto put = [&](size_t at, int16_t v) {
    r[at] = static_cast<unsigned char>(v & 0xff);
    r[at + 1] = static_cast<unsigned char>((static_cast<uint16_t>(v) >> 8) & 0xff);
  };
  // The report carries its axes in the order x, z, y, for the accelerometer and the gyro alike, so
  // the offsets do not follow the parameter order.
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
  // The script has to be reset and the device described before the handle is made, since
  // sdeck_new_with_ops already goes through the scripted operations.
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
  // Runs one sdeck_read over whatever hid.reads holds. The callback cannot capture, so the vector
  // travels through the user pointer, and events are copied into it to outlive the call.
  std::vector<sdeck_event_t> Read() {
    std::vector<sdeck_event_t> events;
    sdeck_read(
        deck, [](sdeck_event_t* e, void* user) { static_cast<std::vector<sdeck_event_t>*>(user)->push_back(*e); },
        &events);
    return events;
  }
  sdeck_t* deck = nullptr;
};

// Covers the real hidapi first, then the scripted one with the device absent, where the message
// can be compared in full.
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
  // The failed attempt still shuts hidapi down exactly once, and it never gets as far as opening a
  // path.
  EXPECT_EQ(hid.exits, 1);
  EXPECT_EQ(hid.opened, 0);
}

TEST(SdeckFilters, AccelerometerFuzzAndGyroDeadZone) {
  struct Fuzz {
    float to, expected;
  };
  // Starting from 100, a change under 6 is dropped (104 and 94.5 stay 100). Under 12 a quarter of
  // it is taken (10 gives 2.5), under 24 two fifths (20 gives 8), and a larger one passes whole.
  for (const Fuzz& f : {Fuzz{104, 100}, Fuzz{110, 102.5f}, Fuzz{120, 108}, Fuzz{130, 130}, Fuzz{94.5f, 100}})
    EXPECT_FLOAT_EQ(fuzz(f.to, 100, 6, 12, 24), f.expected) << f.to;
  struct Dead {
    int16_t raw;
    float expected;
  };
  // The pairs sit on both sides of the limits 24, 48 and 96: below the first the result is 0, then
  // a quarter of the raw value, then half, then all of it. The sign is kept, so -24 gives -6.
  for (const Dead& d : {Dead{23, 0}, Dead{24, 6}, Dead{47, 11.75f}, Dead{48, 24}, Dead{95, 47.5f}, Dead{96, 96},
                        Dead{-24, -6}, Dead{-23, 0}})
    EXPECT_FLOAT_EQ(deadzone(d.raw), d.expected) << d.raw;
}

TEST_F(Sdeck, AMotionReportGivesOneScaledEventAndRepeatsNone) {
  // The gyro values of the second report are at least 96 in magnitude, so the dead zone leaves
  // them whole and the expectations below can be plain scalings.
  hid.reads = {MotionReport(1, 2, 3, 5, 6, 7), MotionReport(16384, 100, -200, 160, -480, 96), {}};
  std::vector<sdeck_event_t> events = Read();  // only the last report counts
  ASSERT_EQ(events.size(), 1u);
  const sdeck_event_t& e = events[0];
  EXPECT_EQ(e.type, 0u);
  EXPECT_FLOAT_EQ(e.accel_x, 1.5f);  // raw x 1.5 / 2^14
  EXPECT_FLOAT_EQ(e.accel_y, 150.0f / 16384);
  EXPECT_FLOAT_EQ(e.accel_z, 300.0f / 16384);  // -z
  // Sixteen raw units make one degree, converted to radians: a raw 160 is 10 degrees, about
  // 0.1745.
  const float deg = static_cast<float>(M_PI / 180.0) / 16;
  EXPECT_FLOAT_EQ(e.gyro_x, 160 * deg);
  EXPECT_FLOAT_EQ(e.gyro_y, -480 * deg);
  // The z axis changes sign here, as it does for the accelerometer.
  EXPECT_FLOAT_EQ(e.gyro_z, -96 * deg);
  EXPECT_FLOAT_EQ(e.orient_w, 16000.0f / 32492);

  // The same readings as the last report: an event needs a change, not merely a new report.
  hid.reads = {MotionReport(16384, 100, -200, 160, -480, 96), {}};
  EXPECT_TRUE(Read().empty());  // nothing changed
  EXPECT_TRUE(Read().empty());  // nothing to read
}

TEST_F(Sdeck, SilentSensorsSwitchTheGyroOnEvery1000Reports) {
  const Report silent(64, 0);
  for (int i = 0; i < 999; i++) {
    // One report for each Read, so the loop index counts reports.
    hid.reads = {silent, {}};
    ASSERT_TRUE(Read().empty()) << i;
  }
  EXPECT_TRUE(hid.writes.empty());
  // The 1000th silent report: the first to cause a write and an event.
  hid.reads = {silent, {}};
  std::vector<sdeck_event_t> events = Read();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, 1u);
  EXPECT_TRUE(events[0].enabled);
  ASSERT_EQ(hid.writes.size(), 1u);
  // 65 bytes: hidapi expects the report number in front, 0 here, and then the 64 bytes of the
  // report. What follows the head must be zero.
  Report golden(65, 0);
  const unsigned char head[] = {0x00, 0x87, 0x0F, 0x30, 0x18, 0x00, 0x07, 0x07, 0x00,
                                0x08, 0x07, 0x00, 0x31, 0x02, 0x00, 0x18, 0x00};
  memcpy(golden.data(), head, sizeof(head));
  EXPECT_EQ(hid.writes[0], golden);

  // a failing write is retried on every silent report, each reported as not enabled
  for (int i = 0; i < 999; i++) {
    // The count began again after the successful write, so these 999 reports bring it to one short
    // of the next attempt.
    hid.reads = {silent, {}};
    Read();
  }
  hid.fail_writes = true;
  testing::internal::CaptureStderr();
  // Two rounds, because the second shows that a failure does not start the count again: otherwise
  // it would give no event.
  for (int i = 0; i < 2; i++) {
    hid.reads = {silent, {}};
    events = Read();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].enabled);
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to write() enable gyro: scripted failure"),
            std::string::npos);
}

// 120 samples at 3000 Hz last 40 ms. The analysis pads them to 240, which makes a bin 3000 / 240 =
// 12.5 Hz wide, so 100 Hz falls exactly on bin 8. The amplitude must fit in 16 bits.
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
  // The window length is fixed here, and play_pcm_haptic accepts only buffers of that length.
  ASSERT_EQ(sdeck_haptic_init(deck, 120), 0);
  struct Case {
    const char* name;
    std::vector<int16_t> samples;
    uint8_t side;
    int result;
    // The on and off times of a pulse in microseconds, together one period, with a fifth of it on.
    // 100 Hz has 10000, split into 2000 and 8000; 137.5 Hz has 7272.7, rounded to 1455 and 5818.
    // At 12.5 Hz the off time of 64000 still fits the 16-bit field.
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
    // Drops the previous case's report, so the size check below counts this case alone.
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
    // The three numbers are little-endian 16-bit fields.
    EXPECT_EQ(r[4] | (r[5] << 8), c.high);
    EXPECT_EQ(r[6] | (r[7] << 8), c.low);
    EXPECT_EQ(r[8] | (r[9] << 8), c.repeat);
  }
  testing::internal::CaptureStderr();
  // 100 samples against the 120 initialised: refused with -1.
  const std::vector<int16_t> short_window(100, 1000);
  EXPECT_EQ(play_pcm_haptic(deck, 0, short_window.data(), 100, 3000), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nBuffer size mismatch...initialized buffer is not right size!\n");
}

// The analysis's steps on their own: each gives what play_pcm_haptic takes from it.
TEST(SdeckAnalysis, EachStepOnItsOwn) {
  std::vector<double> w(5);
  hann_init(w.data(), 5);
  const std::vector<double> hann5 = {0, 0.5, 1, 0.5, 0};
  for (size_t i = 0; i < 5; i++) EXPECT_NEAR(w[i], hann5[i], 1e-12) << i;
  double one = 0;
  // A window of one point is a case of its own, since the usual formula divides by n - 1.
  hann_init(&one, 1);
  EXPECT_EQ(one, 1.0);

  double coeffs[5] = {};
  butterworth_init(coeffs);
  // Three factors for the input samples, then two for the earlier outputs, which are added. The
  // first three sum to 0.19796, as does 1 minus the last two, so a constant signal keeps its
  // level.
  const double expected_coeffs[5] = {0.04948995880141919, 0.09897991760283838, 0.04948995880141919,
                                     1.279632404435417, -0.47759223964109376};
  for (int i = 0; i < 5; i++) EXPECT_EQ(coeffs[i], expected_coeffs[i]) << i;

  std::vector<double> x = {2, 4, 6, 8, 10, 7, 7};
  hann_apply(w.data(), x.data(), 5);
  // Takes the used length and the padded length: only x[5] is cleared, and the 7 at x[6] shows
  // that nothing beyond is touched.
  zero_pad(x.data(), 5, 6);
  const std::vector<double> windowed = {0, 2, 6, 4, 0, 0, 7};  // the window over five, the pad over one
  for (size_t i = 0; i < x.size(); i++) EXPECT_NEAR(x[i], windowed[i], 1e-12) << i;

  // Real and imaginary parts. The power is the sum of their squares with no root taken: 3 and 4
  // give 25.
  const double bins[3][2] = {{3, 4}, {0, -2}, {1, 1}};
  double powers3[3] = {};
  calc_powers(bins, powers3, 3);
  EXPECT_EQ(std::vector<double>(powers3, powers3 + 3), (std::vector<double>{25, 4, 2}));

  EXPECT_FLOAT_EQ(movemult_accel(100), 150);
  EXPECT_FLOAT_EQ(movemult_accel(-2), -3);
}

TEST(SdeckAnalysis, StrongestFrequencyAndItsAlternatives) {
  const uint32_t n = 120, rate = 3000;
  auto powers_with = [&](std::initializer_list<std::pair<uint32_t, double>> peaks) {
    // n + 1 bins, the non-redundant half of a transform of 2n points. The floor of 1 lets the
    // listed peaks stand out.
    std::vector<double> p(n + 1, 1.0);
    for (const auto& [k, v] : peaks) p[k] = v;
    return p;
  };
  struct Case {
    const char* name;
    std::vector<double> powers;
    double strongest, amplitude, alternative;
  };
  // Bin k is k x 12.5 Hz, and the amplitude is 2 x sqrt(power) / 240, so 14400 in bin 8 gives 100
  // Hz and 1. The alternative moves to the double frequency when that bin is nearly as strong: 900
  // against 1000 is enough, 700 is not.
  const Case cases[] = {
      {"bin 8", powers_with({{8, 14400}}), 100, 2 * 120.0 / 240, 100},
      {"a tie keeps the lowest", powers_with({{9, 400}, {30, 400}}), 112.5, 2 * 20.0 / 240, 112.5},
      {"the first bin is no frequency", powers_with({{0, 900}, {5, 100}}), 0, 0, 62.5},
      {"bin 1 is below the alternative's range", powers_with({{1, 900}, {7, 100}}), 12.5, 2 * 30.0 / 240, 87.5},
      {"a strong double is preferred", powers_with({{10, 1000}, {20, 900}}), 125, 2 * std::sqrt(1000.0) / 240, 250},
      {"a weak double is not", powers_with({{10, 1000}, {20, 700}}), 125, 2 * std::sqrt(1000.0) / 240, 125},
      {"above half the bins only the first reading looks", powers_with({{100, 5000}, {40, 100}}), 1250,
       2 * std::sqrt(5000.0) / 240, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value no case expects, so an amplitude left unwritten is noticed even where 0 is
    // right.
    double amplitude = -1;
    EXPECT_DOUBLE_EQ(max_power_freq(c.powers.data(), n, rate, &amplitude), c.strongest);
    EXPECT_NEAR(amplitude, c.amplitude, 1e-9);
    EXPECT_DOUBLE_EQ(compute_freq(c.powers.data(), n, rate), c.alternative);
  }
  // Too few bins to search gives 0 rather than a frequency.
  const std::vector<double> tiny(4, 1.0);
  EXPECT_EQ(compute_freq(tiny.data(), 3, rate), 0.0);
}

TEST(SdeckAnalysis, TheAnalyserFindsTheSineAsThePulsesDo) {
  haptic_t* h = freqfinder_new(120);
  ASSERT_NE(h, nullptr);
  const std::vector<int16_t> sine = Sine(100, 10000);
  get_data(h, sine.data(), 120);
  double amplitude = 0;
  EXPECT_DOUBLE_EQ(calc_freqs(h, 3000, &amplitude), 100);
  EXPECT_GT(amplitude, 10) << "loud enough to play";
  // a short input leaves the rest of the window silent
  get_data(h, sine.data(), 0);
  // The handle is reused on purpose: nothing of the sine analysed before may show in this result.
  EXPECT_EQ(calc_freqs(h, 3000, &amplitude), 0.0);
  EXPECT_EQ(amplitude, 0.0);
  haptic_free(h);
  haptic_free(nullptr);
}

TEST(SdeckAnalysis, RepeatsAreLoudChunksUpToTwenty) {
  // The loud chunks alternate between 500 and -500, so their plain mean is 0 and only a mean of
  // magnitudes finds them. Of the 30 chunks of 10, 15 are loud.
  std::vector<int16_t> samples(300, 0);
  for (size_t i = 0; i < 300; i++)
    if ((i / 10) % 2 == 0) samples[i] = static_cast<int16_t>(i % 2 ? -500 : 500);  // every other chunk of 10 loud
  EXPECT_EQ(find_repeat(samples.data(), 300, 10, 400), 15u);
  EXPECT_EQ(find_repeat(samples.data(), 300, 10, 500), 0u) << "the mean must exceed the threshold";
  EXPECT_EQ(find_repeat(samples.data(), 295, 10, 400), 15u) << "a partial chunk does not count";
  // Chunks of 5 make 30 loud ones, cut to the limit.
  EXPECT_EQ(find_repeat(samples.data(), 300, 5, 400), 20u) << "at most 20";
  // A chunk length of 0 gives 0 instead of dividing by it.
  EXPECT_EQ(find_repeat(samples.data(), 300, 0, 400), 0u);
}

TEST_F(Sdeck, PrintersWriteTheDeviceAndTheReadings) {
  // Copied before the link is set, so its own next stays null and ends the list.
  hid_device_info second = hid.info;
  second.path = const_cast<char*>("/dev/hidraw8");
  second.interface_number = 2;
  hid.info.next = &second;
  testing::internal::CaptureStdout();
  print_devices(&hid.info);
  const std::string devices = testing::internal::GetCapturedStdout();
  EXPECT_EQ(devices,
            "Device Found\n  type: 28de 1205\n  path: /dev/hidraw7\n  serial_number: \n  Manufacturer: \n"
            "  Product:      \n  Release:      0\n  Interface:    0\n  Usage (page): 0x1 (0xffff)\n"
            "Device Found\n  type: 28de 1205\n  path: /dev/hidraw8\n  serial_number: \n  Manufacturer: \n"
            "  Product:      \n  Release:      0\n  Interface:    2\n  Usage (page): 0x1 (0xffff)\n");
  // The second entry lives on this test's stack while hid is global, so the link must not outlast
  // the test.
  hid.info.next = nullptr;

  // The printer shows the readings kept by the last Read: the accelerometer times 1.5 (100 gives
  // 150), the gyro and the orientation in raw units.
  hid.reads = {MotionReport(100, 0, 0, 96, 0, 0), {}};
  Read();
  testing::internal::CaptureStdout();
  print_steam_deck_controls(deck);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Steam Deck controls\n  accelerometer: 150.00 0.00 0.00\n  gyroscope:     96.00 0.00 0.00\n"
            "  orientation:   16000.00 0.00 0.00 0.00\n");
}

// The low-pass gives the recurrence's values, sample by sample, whatever the length (the steps of four and the rest).
TEST(SdeckLowPass, FollowsTheRecurrence) {
  const double coeffs[5] = {0.04948995880141919, 0.09897991760283838, 0.04948995880141919, 1.279632404435417,
                            -0.47759223964109376};
  // Lengths up to 2 must come back unchanged. Past the first two samples, the others leave each
  // remainder of a division by four, so the tail after the steps of four is tried at each length
  // it can have.
  for (const uint32_t n : {0u, 1u, 2u, 3u, 5u, 6u, 7u, 9u, 120u, 121u}) {
    SCOPED_TRACE(n);
    std::vector<double> x(n);
    for (uint32_t i = 0; i < n; i++)  // a sine, a step and the extremes of the samples
      x[i] = 12000 * std::sin(0.37 * i) + (i >= n / 2 ? 9000 : -4000) + (i % 7 == 3 ? 32767 : 0) -
             (i % 11 == 5 ? 32768 : 0);
    // Worked out before lpf_apply overwrites x in place. The copy also gives the first two
    // outputs, which are the input samples themselves.
    std::vector<double> expected = x;
    for (uint32_t i = 2; i < n; i++)
      expected[i] = coeffs[0] * x[i] + coeffs[1] * x[i - 1] + coeffs[2] * x[i - 2] + coeffs[3] * expected[i - 1] +
                    coeffs[4] * expected[i - 2];
    lpf_apply(coeffs, x.data(), n);
    for (uint32_t i = 0; i < n; i++) EXPECT_NEAR(x[i], expected[i], 1e-8) << i;
  }
}

}  // namespace
