// The Steam Deck in a session, over a scripted HID device behind the library's Steam Deck module: the motion poll with
// the inverted axes and the console's motion reset; the haptics worker's windows (slots by stamp, the skip after a
// window the pulses fill, the bounded queues) with its pulse synthesis recorded; the worker made only with the
// setting on, and the session's end waiting for the worker's thread before the handle goes.
#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "fixture.h"
#include "probe.h"

namespace {

using stream_test::SessionTest;
using stream_test::SpinUntil;

using Report = std::vector<unsigned char>;

// The device behind the module's hidapi calls (one per program; reset by each test).
struct ScriptedDeck {
  std::mutex mutex;
  std::deque<Report> reads;  // an empty report ends a read
  std::vector<std::string> trace;
  hid_device_info info{};
};
// The device calls are lambdas without captures, as plain function pointers need, so they reach
// the running test's script through this pointer. It must be set before a session opens the device
// and stay set until that session has ended, because the exit call still locks the script's mutex.
ScriptedDeck* deck_script = nullptr;

// The entries are matched to the struct's members by position, so their order must follow its
// declaration. The open call returns 0x1: not null, so it passes for an opened device, and none of
// these calls dereferences it.
const sdeck_hid_ops_t kScriptedOps = {
    [] { return 0; },
    [] {
      std::lock_guard<std::mutex> lock(deck_script->mutex);
      deck_script->trace.push_back("exit");
      return 0;
    },
    [](unsigned short, unsigned short) -> hid_device_info* { return &deck_script->info; },
    [](hid_device_info*) {},
    [](const char*) { return reinterpret_cast<hid_device*>(0x1); },
    [](hid_device*) {},
    [](hid_device*, int) { return 0; },
    [](hid_device*, unsigned char* data, size_t length) -> int {
      std::lock_guard<std::mutex> lock(deck_script->mutex);
      if (deck_script->reads.empty()) return 0;
      Report r = deck_script->reads.front();
      deck_script->reads.pop_front();
      // The marker is consumed and gives 0, the same answer as an empty queue, so two reports fed
      // in quick succession are still separated by one read of 0.
      if (r.empty()) return 0;
      memcpy(data, r.data(), std::min(length, r.size()));
      return static_cast<int>(r.size());
    },
    [](hid_device*, const unsigned char*, size_t length) -> int { return static_cast<int>(length); },
    [](hid_device*) -> const wchar_t* { return L"scripted"; },
};

// Builds a 64-byte report with each value stored low byte first: 4096 (0x1000) becomes 0x00, 0x10.
Report Motion(int16_t ax, int16_t ay, int16_t az) {
  Report r(64, 0);
  const auto put = [&](size_t at, int16_t v) {
    r[at] = static_cast<unsigned char>(v & 0xff);
    // The cast to unsigned makes the shift work on the bit pattern of a negative value: -2 is
    // 0xFFFE and gives 0xFE, 0xFF.
    r[at + 1] = static_cast<unsigned char>((static_cast<uint16_t>(v) >> 8) & 0xff);
  };
  put(24, ax);
  // The report holds z before y, so the offsets do not follow the parameter order.
  put(26, az);
  put(28, ay);
  put(36, 16000);
  return r;
}

class SteamDeck : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    script = std::make_unique<ScriptedDeck>();
    deck_script = script.get();
    script->info.path = const_cast<char*>("/dev/hidraw3");
    script->info.usage_page = 0xFFFF;
    script->info.usage = 0x0001;
  }
  void TearDown() override {
    // The session goes first: its end still calls into the script through deck_script, and its
    // callbacks use sent and play_ms, which are declared after it and would otherwise be destroyed
    // before it.
    session.reset();
    SessionTest::TearDown();
    deck_script = nullptr;
  }
  // Stores the settings first, then builds the session that is to run with them. A test that opens
  // twice resets the session in between; otherwise the new one would be constructed while the old
  // one still used the same script.
  void Open(bool haptics_setting, bool inverted = false) {
    settings->GetSettings()->setValue("settings/steamdeck_haptics", haptics_setting);
    settings->GetSettings()->setValue("settings/gyro_inverted", inverted);
    StreamSessionConnectInfo info = Info(p3::lo_addr(153));
    info.enable_dualsense = true;
    StreamSessionEnv env;
    env.open_sdeck = [] { return sdeck_new_with_ops(&kScriptedOps); };
    env.timings.sdeck_haptics_start_ms = 10;
    env.timings.rumble_tick_ms = 1000000;
    env.sdeck_haptics.init = [](sdeck_t*, uint32_t) { return 0; };
    env.sdeck_haptics.fini = [](sdeck_t*) {};
    env.sdeck_haptics.window_ms = 5;
    // Runs on the worker's thread, hence the atomic delay and the locked trace. The two entries
    // around the sleep let a test catch a play in progress and see what happened before it
    // finished.
    env.sdeck_haptics.play = [this](sdeck_t*, uint8_t, const int16_t*, uint32_t, uint32_t) {
      Trace("play");
      std::this_thread::sleep_for(std::chrono::milliseconds(play_ms.load()));
      Trace("played");
      return 1;
    };
    env.state_recorder = [this](const rovend_controller_state_t& s) { sent.push_back(s); };
    session = std::make_unique<StreamSession>(info, nullptr, env);
    probe = std::make_unique<StreamSessionProbe>(*session);
  }
  // Uses the same mutex and list as the device's exit call, so plays and the closing of the device
  // appear in one order.
  void Trace(const std::string& what) {
    std::lock_guard<std::mutex> lock(script->mutex);
    script->trace.push_back(what);
  }
  std::vector<std::string> TraceNow() {
    std::lock_guard<std::mutex> lock(script->mutex);
    return script->trace;
  }
  void Feed(Report r) {
    std::lock_guard<std::mutex> lock(script->mutex);
    script->reads.push_back(std::move(r));
    script->reads.push_back({});
  }

  std::unique_ptr<ScriptedDeck> script;
  std::unique_ptr<StreamSession> session;
  std::unique_ptr<StreamSessionProbe> probe;
  std::vector<rovend_controller_state_t> sent;
  std::atomic<int> play_ms{0};
};

TEST_F(SteamDeck, MotionReachesTheConsoleWithInvertedAxesAndTheResetZeroPoint) {
  for (bool inverted : {false, true}) {
    SCOPED_TRACE(inverted);
    Open(false, inverted);
    EXPECT_EQ(LogCount("Connected Steam Deck ... gyro online"), 1u);
    Feed(Motion(4096, 8192, 12288));  // x 1.5 / 2^14: 0.375, 0.75, 1.125 (z sent negated)
    // States may be sent before the report is read, so the wait is for a non-zero x and not just
    // for a first state.
    ASSERT_TRUE(SpinUntil([&] { return !sent.empty() && sent.back().accel_x != 0.0f; }));
    const rovend_controller_state_t s = sent.back();
    EXPECT_FLOAT_EQ(s.accel_x, 0.375f);
    // Inverting swaps the two axes and drops the sign change: y gets the raw z, 1.125, and z gets
    // the raw y, 0.75.
    EXPECT_FLOAT_EQ(s.accel_y, inverted ? 1.125f : 0.75f);
    EXPECT_FLOAT_EQ(s.accel_z, inverted ? 0.75f : -1.125f);

    // the console's motion reset: the latest reading, less 1 on y, is the new zero point
    probe->MotionReset();
    probe->SendState();
    EXPECT_NEAR(sent.back().accel_x, 0.0f, 1e-6);
    // Not inverted, the zero point on y is 0.75 - 1 = -0.25, so the unchanged reading gives 0.75 +
    // 0.25 = 1. Inverted, it is 1.125 - 1 = 0.125, and 1.125 - 0.125 is 1 again.
    EXPECT_NEAR(sent.back().accel_y, 1.0f, 1e-6);
    EXPECT_NEAR(sent.back().accel_z, 0.0f, 1e-6);
    session.reset();
  }
}

TEST_F(SteamDeck, TheWorkerComesOnlyWithTheSettingAndOutlivesNoHandle) {
  Open(false);
  // A condition that is never true makes this a plain wait of 100 ms with events running, ten
  // times the worker's start delay of 10 ms.
  SpinUntil([] { return false; }, 100);
  EXPECT_FALSE(probe->HasSdeckWorker());
  // without the setting the block is no Steam Deck haptics
  probe->PushHaptics(std::vector<uint8_t>(124, 1));
  EXPECT_EQ(LogCount("Haptic audio of incompatible size"), 0u);
  session.reset();
  {
    std::lock_guard<std::mutex> lock(script->mutex);
    // An "exit" left by the first session would be found before the second session's "played" and
    // fail the order check below.
    script->trace.clear();
  }

  Open(true);
  ASSERT_TRUE(SpinUntil([&] { return probe->SdeckWorkerStarted(); }));
  probe->PushHaptics(std::vector<uint8_t>(124, 1));
  EXPECT_EQ(LogCount("Haptic audio of incompatible size: 124"), 1u);
  // Long enough for the play to be still running when the session is reset.
  play_ms = 200;
  std::vector<uint8_t> block(120, 0);
  for (size_t i = 0; i < block.size(); i += 2) block[i] = 0x40;
  probe->PushHaptics(block);
  // Waits for "play" and not "played", so that the reset comes in the middle of a play.
  ASSERT_TRUE(SpinUntil([&] {
    const auto t = TraceNow();
    return std::find(t.begin(), t.end(), "play") != t.end();
  }));
  session.reset();  // waits for the worker's thread, then frees the handle
  const auto t = TraceNow();
  const auto played = std::find(t.begin(), t.end(), "played");
  const auto exit = std::find(t.begin(), t.end(), "exit");
  ASSERT_NE(played, t.end());
  // Without this check a missing "exit" would pass the comparison below, as the end position lies
  // after every entry.
  ASSERT_NE(exit, t.end());
  EXPECT_LT(played - t.begin(), exit - t.begin());
}

TEST_F(SteamDeck, AVeryLowOverrideSendsNothingToTheWorker) {
  settings->GetSettings()->setValue("settings/haptic_override", 0.005);
  Open(true);
  // Without a started worker, the count of 0 below would prove nothing.
  ASSERT_TRUE(SpinUntil([&] { return probe->SdeckWorkerStarted(); }));
  probe->PushHaptics(std::vector<uint8_t>(120, 7));
  // Covers about twenty of the 5 ms windows, time enough for a wrongly queued block to be played.
  SpinUntil([] { return false; }, 100);
  const auto t = TraceNow();
  EXPECT_EQ(std::count(t.begin(), t.end(), "play"), 0);
}

// The worker on its own, on the test's thread, with the clock and the synthesis scripted.
class SdeckWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    rovend_log_init(&log, ROVEND_LOG_ALL, nullptr, nullptr);
    SdeckHapticsCalls calls;
    calls.init = [](sdeck_t*, uint32_t) { return 0; };
    calls.fini = [](sdeck_t*) {};
    calls.play = [this](sdeck_t*, uint8_t side, const int16_t* samples, uint32_t count, uint32_t) {
      played.push_back({side, std::vector<int16_t>(samples, samples + count)});
      return result;
    };
    calls.now_ms = [this] { return now; };
    calls.window_ms = 1000000;  // windows come from the test
    // The handle is just the address of an int; the scripted calls ignore it.
    worker = std::make_unique<SdeckHapticsWorker>(reinterpret_cast<sdeck_t*>(&handle), &mutex, &log, calls);
    worker->Start();
    ASSERT_TRUE(worker->started());
  }
  // Fills the whole packet with one value, so any sample of a played window tells which packet it
  // came from.
  static haptic_packet_t Packet(int16_t value, uint64_t stamp) {
    haptic_packet_t p{};
    for (int16_t& v : p.haptic_buf) v = value;
    p.timestamp = stamp;
    return p;
  }
  // The four 10 ms slots of a played window, each by its first sample.
  static std::vector<int> Slots(const std::vector<int16_t>& window) {
    // A slot is 30 samples, so the four slots make a window of 120 samples, or 40 ms.
    return {window[0], window[30], window[60], window[90]};
  }
  struct Played {
    uint8_t side;
    std::vector<int16_t> samples;
  };
  rovend_log_t log;
  int handle = 0;
  std::mutex mutex;
  uint64_t now = 1000;
  // What the scripted play returns: 1 lets the next window play, 2 makes the worker skip it.
  int result = 1;
  std::vector<Played> played;
  // Declared last and so destroyed first, while the mutex, the log and the members its calls use
  // still exist.
  std::unique_ptr<SdeckHapticsWorker> worker;
};

TEST_F(SdeckWorker, PacketsPlayInTheSlotOfTheirStamp) {
  worker->PushPackets(Packet(1, 1005), Packet(-1, 1005));
  worker->PushPackets(Packet(2, 1015), Packet(-2, 1015));
  worker->ProcessQueuedHaptics();
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].side, 1);  // left first
  // The window starts at 1000: stamp 1005 is 5 ms in, slot 0, and 1015 is 15 ms in, slot 1.
  EXPECT_EQ(Slots(played[0].samples), (std::vector<int>{1, 2, 0, 0}));
  EXPECT_EQ(played[1].side, 0);
  EXPECT_EQ(Slots(played[1].samples), (std::vector<int>{-1, -2, 0, 0}));

  played.clear();
  now = 2000;
  worker->ProcessQueuedHaptics();  // sets the next window's start
  EXPECT_TRUE(played.empty());
  worker->PushPackets(Packet(3, 2025), Packet(3, 2025));
  worker->ProcessQueuedHaptics();
  ASSERT_EQ(played.size(), 2u);
  // Stamp 2025 is 25 ms after the start at 2000, which is slot 2.
  EXPECT_EQ(Slots(played[0].samples), (std::vector<int>{0, 0, 3, 0}));
}

TEST_F(SdeckWorker, AWindowFilledByItsPulsesSkipsTheNextOne) {
  result = 2;
  for (int window = 0; window < 3; window++) {
    worker->PushPackets(Packet(5, now), Packet(5, now));
    worker->ProcessQueuedHaptics();
    // Moves the clock on by one window, so the three passes run at 1000, 1040 and 1080.
    now += 40;
  }
  // played, skipped, played again (left and right each)
  EXPECT_EQ(played.size(), 4u);
  // Three packets were pushed per side and two windows played, so the skipped window's packet must
  // have been dropped, not kept for later.
  EXPECT_EQ(worker->queued(true), 0u);
}

TEST_F(SdeckWorker, QueuesKeepTheNewestTwenty) {
  for (int i = 0; i < 25; i++) worker->PushPackets(Packet(static_cast<int16_t>(i), now), Packet(0, now));
  EXPECT_EQ(worker->queued(true), 20u);
  worker->ProcessQueuedHaptics();
  ASSERT_FALSE(played.empty());
  // Of the values 0 to 24 the first five are dropped, leaving 5 to 24. All share one stamp and so
  // one slot, where the oldest packet kept is heard first.
  EXPECT_EQ(played[0].samples[0], 5);
}

TEST_F(SdeckWorker, AFailedStartIsReported) {
  SdeckHapticsCalls calls;
  calls.init = [](sdeck_t*, uint32_t) { return -1; };
  int finis = 0;
  calls.fini = [&finis](sdeck_t*) { ++finis; };
  SdeckHapticsWorker failing(reinterpret_cast<sdeck_t*>(&handle), &mutex, &log, calls);
  int failures = 0;
  // Connected before Start, which raises the signal. With no context object the lambda is called
  // directly, so no event loop is needed.
  QObject::connect(&failing, &SdeckHapticsWorker::StartFailed, [&] { ++failures; });
  failing.Start();
  EXPECT_FALSE(failing.started());
  EXPECT_EQ(failures, 1);
  // Checked while the worker still exists, so this call to fini came from the failed start and not
  // from the destructor.
  EXPECT_EQ(finis, 1);
}

}  // namespace
