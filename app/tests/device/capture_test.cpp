// The capture-card thread against a scripted device: the format tries, its status lines, the slots it fills, and its
// ends (stop, end of stream, a changed picture, the one-frame grab of an unknown device).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "capture/convert.h"
#include "capture/state.h"
#include "capture/supervisor.h"
#include "device/capture.h"
#include "fake_device.h"
#include "support/test_clock.h"

namespace {

using namespace std::chrono_literals;
using namespace device_test;

// The test clock, standing still unless a test or a worker's sleep moves it; the sleeps are counted, and each lets
// the other threads run for a moment.
struct StillClock {
  std::shared_ptr<test_support::TestClock> test = std::make_shared<test_support::TestClock>();
  std::shared_ptr<std::atomic<std::int64_t>> slept = std::make_shared<std::atomic<std::int64_t>>(0);
  capture::WorkerClock clock() const {
    capture::WorkerClock c = test->clock();
    c.sleep = [test = test, slept = slept](std::chrono::nanoseconds d) {
      test->advance(d);
      slept->fetch_add(d.count());
      std::this_thread::sleep_for(100us);
    };
    return c;
  }
};

template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return pred();
}

struct CardTest : ::testing::Test {
  std::shared_ptr<FakeSystem> sys = std::make_shared<FakeSystem>();
  StillClock still;
  capture::StatePtr state = std::make_shared<capture::CaptureState>(capture::new_shared_state());
  std::unique_ptr<device::CaptureWorker> worker;

  void SetUp() override {
    capture::set_picture_width_limit(1920);
    state->capture_interval_ms.store(16);
    state->preview_interval_ms.store(16);
  }
  void TearDown() override {
    if (worker) worker->stop();
  }
  std::shared_ptr<Script> card(const std::string& name) { return sys->devices[name] = std::make_shared<Script>(); }
  void start(const std::string& name, bool four_k = false) {
    device::CaptureSetup s;
    s.system = sys;
    s.name = name;
    s.state = state;
    s.four_k = four_k;
    s.clock = still.clock();
    worker = device::spawn_capture(std::move(s));
  }
  std::string status() { return state->status.get(); }
  bool ended() {
    return eventually([&] { return worker->finished(); });
  }
  std::vector<std::size_t> formats_set() {
    std::lock_guard lock(sys->log->m);
    return sys->log->formats_set;
  }
};

TEST_F(CardTest, OneWorkingFormatIsTakenAloneThroughTheSupervisorsPort) {
  card("Card")->formats = {{kYuyv, 1920, 1080, 60}};
  auto settings = std::make_shared<capture::SharedSettings>();
  settings->update([](config::Config& c) { c.window_title = "device:Card"; });
  capture::SupervisorPorts ports;
  ports.start_device = device::supervisor_port(sys, still.clock());
  ports.run_stopper = [](std::function<void()> job) { job(); };
  {
    capture::Supervisor sup(state, settings, ports);
    sup.pass();
    ASSERT_TRUE(eventually([&] { return capture::latest_frame(*state) != nullptr; }));
    EXPECT_EQ(status(), "Capturing device \"Card\" (1920×1080)");
    const auto frame = capture::latest_frame(*state);
    EXPECT_EQ(frame->w, 1920u);
    EXPECT_EQ(frame->h, 1080u);
  }
  EXPECT_EQ(formats_set(), std::vector<std::size_t>{0});
  EXPECT_EQ(sys->log->opens, 1);
}

TEST_F(CardTest, RefusedFormatsThenCurrentFailsShowsTheLastRealRefusal) {
  auto s = card("Card");
  s->formats = {{kYuyv, 1920, 1080, 60}, {kYuyv, 1280, 720, 60}};
  s->refuse = {{0, "Invalid argument (EINVAL)"}, {1, "Input/output error (EIO)"}};
  s->current = {kNv12, 1920, 1080};
  s->convert_error = "Invalid argument (EINVAL)";
  start("Card");
  ASSERT_TRUE(ended());
  EXPECT_EQ(formats_set(), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(status(), "Capture device \"Card\": the device's picture can't be converted to RGB: Invalid argument "
                      "(EINVAL)");
  EXPECT_EQ(still.slept->load(), std::chrono::nanoseconds(2s).count());
}

TEST_F(CardTest, RefusalsOnlyShowTheLastRefusal) {
  auto s = card("Card");
  s->formats = {{kYuyv, 1920, 1080, 60}, {kYuyv, 1280, 720, 60}};
  s->refuse = {{0, "Invalid argument (EINVAL)"}, {1, "Input/output error (EIO)"}};
  // Current opens, but its test read fails with error flags
  s->reads.push_back([](CurrentFormat&) -> base::Result<ReadResult> {
    ReadResult r;
    r.flags = kReadError;
    return r;
  });
  start("Card");
  ASSERT_TRUE(ended());
  EXPECT_EQ(status(), "Capture device \"Card\": flags 0x1");
}

TEST_F(CardTest, BusyDeviceSaysAnotherAppUsesIt) {
  auto s = card("Card");
  s->formats = {{kYuyv, 1920, 1080, 60}};
  s->refuse = {{0, "Device or resource busy (EBUSY)"}};
  s->reads.push_back([](CurrentFormat&) -> base::Result<ReadResult> {
    return base::Error("Device or resource busy (EBUSY)");
  });
  start("Card");
  ASSERT_TRUE(ended());
  EXPECT_EQ(status(), "Capture device \"Card\": another app is using it (OBS's Video Capture Device keeps it to "
                      "itself) — pick the card's OBS source (📺) instead");
}

TEST_F(CardTest, TheTwoAnnouncements) {
  struct Case {
    std::vector<NativeFormat> formats;
    bool four_k;
    std::string want;
  } cases[] = {
      {{{kYuyv, 1920, 1080, 60}}, false, "Capturing device \"Card\" (1920×1080)"},
      {{{kYuyv, 1920, 1080, 60}, {kYuyv, 3840, 2160, 30}}, false,
       "Capturing device \"Card\" (1920×1080; up to 3840×2160 with the 4K picture on)"},
      {{{kYuyv, 1920, 1080, 60}, {kYuyv, 3840, 2160, 30}}, true, "Capturing device \"Card\" (3840×2160)"},
  };
  for (const auto& c : cases) {
    card("Card")->formats = c.formats;
    capture::set_status(*state, "");
    start("Card", c.four_k);
    EXPECT_TRUE(eventually([&] { return status() == c.want; })) << status();
    worker->stop();
  }
}

TEST_F(CardTest, EndsOfTheStream) {
  struct Case {
    std::function<base::Result<ReadResult>(CurrentFormat&)> read;
    std::string want;
  } cases[] = {
      {[](CurrentFormat& f) -> base::Result<ReadResult> { return picture(f, 1, kEndOfStream); },
       "Capture device \"Card\" stopped sending frames (flags 0x2)"},
      {[](CurrentFormat&) -> base::Result<ReadResult> { return base::Error("No such device (ENODEV)"); },
       "Capture device \"Card\" stopped sending frames (No such device (ENODEV))"},
      {[](CurrentFormat& f) -> base::Result<ReadResult> {
         f.code = kNv12;  // the card now sends a form that can't be read
         return picture(f, 1, kFormatChanged);
       },
       "Capture device \"Card\" changed its picture: opening it again"},
  };
  for (auto& c : cases) {
    auto s = card("Card");
    s->formats = {{kYuyv, 1920, 1080, 60}};
    s->reads.push_back([](CurrentFormat& f) -> base::Result<ReadResult> { return picture(f, 1); });  // test read
    s->reads.push_back([](CurrentFormat& f) -> base::Result<ReadResult> { return picture(f, 1); });
    s->reads.push_back(c.read);
    start("Card");
    ASSERT_TRUE(ended()) << c.want;
    EXPECT_EQ(status(), c.want);
  }
}

TEST_F(CardTest, ReadableFormatChangeGoesOnWithTheNewSize) {
  auto s = card("Card");
  s->formats = {{kYuyv, 1920, 1080, 60}, {kYuyv, 3840, 2160, 30}};
  s->reads.push_back([](CurrentFormat& f) -> base::Result<ReadResult> { return picture(f, 1); });
  s->reads.push_back([](CurrentFormat& f) -> base::Result<ReadResult> {
    f.width = 1280;
    f.height = 720;
    return picture(f, 1, kFormatChanged);
  });
  start("Card");
  ASSERT_TRUE(eventually([&] { return status().starts_with("Capturing device \"Card\" (1280×720"); })) << status();
  EXPECT_EQ(status(), "Capturing device \"Card\" (1280×720; up to 3840×2160 with the 4K picture on)");
  ASSERT_TRUE(eventually([&] { return capture::latest_frame(*state) != nullptr; }));
  EXPECT_EQ(capture::latest_frame(*state)->w, 1280u);
  EXPECT_FALSE(worker->finished());
}

TEST_F(CardTest, OddWidthRgbPictureReachesOnlyTheFullPictureSlot) {
  auto s = card("Card");
  s->current = {kNv12, 1279, 720};
  state->full_picture_clients.store(1);
  start("Card");
  ASSERT_TRUE(eventually([&] { return state->full.get() != nullptr; }));
  EXPECT_EQ(state->full.get()->w, 1279u);
  ASSERT_TRUE(eventually([&] { return capture::latest_frame(*state) != nullptr; }));
  const auto main = capture::latest_frame(*state);
  EXPECT_EQ(main->w, 1279u);
  // BGRX 100,100,100,100 becomes opaque RGBA
  EXPECT_EQ(main->pixels[3], 255);
  EXPECT_EQ(state->raw.get().value, nullptr);
}

TEST_F(CardTest, WideYuy2PictureReachesTheRawSlotHalved) {
  card("Card")->formats = {{kYuyv, 3840, 2160, 30}};
  state->full_picture_clients.store(1);
  start("Card", true);
  ASSERT_TRUE(eventually([&] { return state->raw.get().value != nullptr; }));
  const auto raw = state->raw.get().value;
  EXPECT_EQ(raw->width, 1920u);
  EXPECT_EQ(raw->height, 1080u);
  EXPECT_TRUE(raw->bt709);
  ASSERT_TRUE(eventually([&] { return capture::latest_frame(*state) != nullptr; }));
  EXPECT_EQ(capture::latest_frame(*state)->w, 3840u);
}

TEST_F(CardTest, UnchangedPictureIsNotStoredAgainAndTheNextIsOfferedAtOnce) {
  // The clock stands still except once: the first picture is stored; the clock moves on so that the second, the same
  // picture, is due and offered but not stored; the third, a new picture at that same instant, is due only because the
  // skipped offer left the time of the last stored picture alone.
  auto s = card("Card");
  s->formats = {{kYuyv, 64, 32, 60}};
  s->after = Script::After::Nothing;
  auto test_clock = still.test;
  std::atomic<std::uint64_t> seq_after_first{0}, seq_after_second{0};
  auto* st = state.get();
  s->reads.push_back([](CurrentFormat& f) -> base::Result<ReadResult> { return picture(f, 1); });  // test read
  s->reads.push_back([](CurrentFormat& f) -> base::Result<ReadResult> { return picture(f, 1); });
  s->reads.push_back([test_clock, &seq_after_first, st](CurrentFormat& f) -> base::Result<ReadResult> {
    seq_after_first.store(st->raw.get().seq);
    test_clock->advance(13ms);
    return picture(f, 1);
  });
  s->reads.push_back([&seq_after_second, st](CurrentFormat& f) -> base::Result<ReadResult> {
    seq_after_second.store(st->raw.get().seq);
    return picture(f, 2);
  });
  state->capture_interval_ms.store(1000);  // the main slot takes only the first
  state->full_picture_clients.store(1);
  start("Card");
  ASSERT_TRUE(eventually([&] {
    const auto raw = state->raw.get().value;
    return raw && raw->bytes[0] == 2;
  }));
  worker->stop();
  // the second picture left the slot as the first had filled it; the third took the next number
  EXPECT_NE(seq_after_first.load(), 0u);
  EXPECT_EQ(seq_after_second.load(), seq_after_first.load());
  EXPECT_EQ(state->raw.get().seq, seq_after_second.load() + 1);
}

// A clock that moves 20 ms at every look, so that every frame is due for the main slot.
capture::WorkerClock moving_clock() {
  capture::WorkerClock c;
  auto ticks = std::make_shared<std::atomic<std::int64_t>>(0);
  c.steady = [ticks] { return capture::WorkerClock::Instant{} + 1000h + 20ms * ticks->fetch_add(1); };
  c.sleep = [](std::chrono::nanoseconds) { std::this_thread::sleep_for(100us); };
  return c;
}

// The device fills buffers from the loop's pool and the stored pictures give theirs back: after the first few, every
// buffer the device takes is one used before, with and without a watcher; the stored pictures are whole (the main
// slot's is the conversion of the raw slot's, both from the last frame).
TEST_F(CardTest, PictureBuffersGoRound) {
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "watched" : "not watched");
    sys = std::make_shared<FakeSystem>();
    state = std::make_shared<capture::CaptureState>(capture::new_shared_state());
    state->capture_interval_ms.store(16);
    state->preview_interval_ms.store(16);
    state->full_picture_clients.store(watched ? 1 : 0);
    auto s = card("Card");
    s->formats = {{kYuyv, 64, 32, 60}};
    s->pooled = true;
    device::CaptureSetup setup;
    setup.system = sys;
    setup.name = "Card";
    setup.state = state;
    setup.clock = moving_clock();
    worker = device::spawn_capture(std::move(setup));
    ASSERT_TRUE(eventually([&] { return sys->log->taken.load() >= 60; }));
    worker->stop();
    EXPECT_LE(sys->log->taken_new.load(), 5);
    const auto frame = capture::latest_frame(*state);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->pixels.size(), 64u * 32 * 4);
    const auto raw = state->raw.get().value;
    if (!watched) {
      EXPECT_FALSE(raw);
      continue;
    }
    ASSERT_TRUE(raw);
    EXPECT_NE(raw->bytes[0], 100);  // stamped
    EXPECT_EQ(frame->pixels, capture::yuy2_to_rgba(raw->bytes, 64, 32, false, false));
  }
}

TEST(CardTiming, TheReportLineOnceASecond) {
  using Instant = device::ReadStats::Instant;
  const Instant t0 = Instant{} + 1000h;
  device::ReadStats stats;
  stats.window_start = t0;
  const std::int64_t ts0 = 5'000'000'000;  // 100-ns units
  EXPECT_EQ(device::note_timing(stats, t0 + 400ms, 10ms, ts0), std::nullopt);
  device::note_work(stats, 5ms);
  stats.copies_skipped = 2;
  EXPECT_EQ(device::note_timing(stats, t0 + 800ms, 30ms, ts0 + 4'000'000), std::nullopt);
  device::note_work(stats, 7ms);
  // 3 reads in 1.2 s; 800 ms since the first read against 750 ms of timestamps
  EXPECT_EQ(device::note_timing(stats, t0 + 1200ms, 20ms, ts0 + 7'500'000),
            "[device] 2.5 fps | wait for frame avg 20.0 ms max 30.0 | our work avg 4.0 ms max 7.0 | drift 50 ms | "
            "copies skipped 2\n");
  // a new window: counters, sums and maxima from zero; the first read stays
  EXPECT_EQ(stats.reads, 0u);
  EXPECT_EQ(device::note_timing(stats, t0 + 1500ms, 1ms, ts0), std::nullopt);
  // timestamps ahead of the clock (negative drift), and behind the first one (truncated towards zero)
  EXPECT_EQ(device::note_timing(stats, t0 + 2200ms, 3ms, ts0 + 19'000'000),
            "[device] 2.0 fps | wait for frame avg 2.0 ms max 3.0 | our work avg 0.0 ms max 0.0 | drift -100 ms | "
            "copies skipped 0\n");
  EXPECT_EQ(device::note_timing(stats, t0 + 3200ms, 1ms, ts0 - 15'000),
            "[device] 1.0 fps | wait for frame avg 1.0 ms max 1.0 | our work avg 0.0 ms max 0.0 | drift 2801 ms | "
            "copies skipped 0\n");
}

// With the debug switch the loop names what it reads and reports its timing (on the moving clock a second passes
// within a few frames), counting the unchanged pictures it did not store again.
TEST_F(CardTest, DebugLinesNameTheFormatAndReportTheTiming) {
  auto s = card("Card");
  s->formats = {{kYuyv, 64, 32, 60}};
  state->full_picture_clients.store(1);  // every picture offered to the raw slot: all the same, so all skipped but one
  std::mutex m;
  std::vector<std::string> lines;
  device::CaptureSetup setup;
  setup.system = sys;
  setup.name = "Card";
  setup.state = state;
  setup.clock = moving_clock();
  setup.debug = true;
  setup.debug_line = [&](const std::string& line) {
    std::lock_guard lock(m);
    lines.push_back(line);
  };
  worker = device::spawn_capture(std::move(setup));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(m);
    return lines.size() >= 3;
  }));
  worker->stop();
  std::lock_guard lock(m);
  EXPECT_EQ(lines[0], "[device] reading 64x32 as Yuy2(YuvColor { bt709: false, full_range: false })\n");
  int skipped = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].starts_with("[device] ")) << lines[i];
    EXPECT_NE(lines[i].find(" fps | wait for frame avg "), std::string::npos) << lines[i];
    const auto at = lines[i].rfind("copies skipped ");
    ASSERT_NE(at, std::string::npos) << lines[i];
    skipped += std::stoi(lines[i].substr(at + 15));
  }
  EXPECT_GT(skipped, 0);
}

TEST_F(CardTest, StopWhileTheDeviceSendsNothingEndsWithinTheReadWait) {
  auto s = card("Card");
  s->formats = {{kYuyv, 64, 32, 60}};
  s->reads.push_back([](CurrentFormat& f) -> base::Result<ReadResult> { return picture(f, 1); });  // test read
  s->after = Script::After::Nothing;
  start("Card");
  ASSERT_TRUE(eventually([&] { return status().starts_with("Capturing"); }));
  const auto t0 = std::chrono::steady_clock::now();
  worker->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_TRUE(worker->finished());
  // also while the formats are tried: the test read waits on nothing
  auto silent = card("Silent");
  silent->formats = {{kYuyv, 64, 32, 60}};
  silent->after = Script::After::Nothing;
  start("Silent");
  ASSERT_TRUE(eventually([&] { return sys->log->reads.load() >= 3; }));
  worker->stop();
  EXPECT_TRUE(worker->finished());
}

TEST_F(CardTest, GrabOnceOfAnUnknownDeviceFailsAfterTheRestWithTheNotFoundStatus) {
  card("Card")->formats = {{kYuyv, 64, 32, 60}};
  auto r = device::grab_once(sys, "Nope", still.clock());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "no frame from the device: Capture device \"Nope\": capture device \"Nope\" not found (unplugged?)");
  EXPECT_GE(still.slept->load(), std::chrono::nanoseconds(2s).count());
  auto ok = device::grab_once(sys, "Card", still.clock());
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ((*ok)->w, 64u);
}

}  // namespace
