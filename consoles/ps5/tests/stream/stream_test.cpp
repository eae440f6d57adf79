// The stream's handler as the library's threads drive it (video samples, losses, sound formats and packets, events)
// and the start and stop of a stream over a scripted session.
#include "ps5/play/stream.h"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_clock.h"

namespace ps::play {
namespace {

using namespace std::chrono_literals;

// Stands in for the player's side of the stream. In the run test a session thread calls it while
// the test body reads it, so the fields change under m. calls grows with all three kinds of call,
// so one number shows whether anything arrived after a stop.
struct RecordingSink final : StreamSink {
  std::mutex m;
  int pictures = 0;
  std::vector<ps::lib::Event> events;
  std::vector<std::pair<std::uint32_t, std::string>> logs;
  int calls = 0;
  void on_picture(decode::DecodedPicture) override {
    std::lock_guard<std::mutex> g(m);
    ++pictures;
    ++calls;
  }
  void on_event(const ps::lib::Event& e) override {
    std::lock_guard<std::mutex> g(m);
    events.push_back(e);
    ++calls;
  }
  void on_log(std::uint32_t level, std::string_view text) override {
    std::lock_guard<std::mutex> g(m);
    logs.emplace_back(level, std::string(text));
    ++calls;
  }
};

// A picture for every unit but "bad" (fails) and "none" (nothing yet).
struct ScriptedDecoder final : decode::VideoDecoder {
  // Belongs to the test and must outlive the decoder; left null, the want flags are not recorded.
  std::vector<bool>* wants = nullptr;
  decode::DecodeOutcome decode(std::span<const std::uint8_t> unit, bool want) override {
    if (wants) wants->push_back(want);
    const std::string u(unit.begin(), unit.end());
    if (u == "bad") return decode::Failed{"unit refused"};
    if (u == "none") return decode::Nothing{};
    // Checked after the two special units, so "bad" fails and "none" stays empty even when no
    // picture is wanted; an unwanted "frame" still reports its 2x2 size.
    if (!want) return decode::SizeOnly{2, 2};
    decode::DecodedPicture p;
    p.width = p.height = 2;
    p.luma_stride = 2;
    p.chroma_stride = 1;
    p.y.assign(4, 16);
    p.u.assign(1, 128);
    p.v.assign(1, 128);
    return p;
  }
  std::string_view name() const override { return "scripted"; }
};

struct CountingSession final : SessionPort {
  std::atomic<int> idr{0};
  std::vector<std::string> pins;
  void set_controller(const PadState&) override {}
  void set_login_pin(std::string_view pin) override { pins.emplace_back(pin); }
  void request_idr() override { ++idr; }
};

// Gives a view, not a copy, so the string must outlive its use. In on_video(bytes("frame"), 2) the
// temporary string lasts to the end of the full expression, which covers the call; a span kept in
// a variable from such a temporary would dangle.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Members are destroyed in reverse order, so handler, declared last, goes first, while the session
// it was given by plain pointer is still there. An empty due leaves pictures wanted, as
// DecodeOutcomes shows with its one picture for "frame".
struct HandlerRig {
  test_support::TestClock clock;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<StreamCounters> counters = std::make_shared<StreamCounters>();
  std::shared_ptr<SoundQueue> sound = std::make_shared<SoundQueue>();
  CountingSession session;
  std::unique_ptr<StreamHandler> handler;
  explicit HandlerRig(bool fast_recovery, std::function<bool()> due = {}, std::vector<bool>* wants = nullptr) {
    auto d = std::make_unique<ScriptedDecoder>();
    d->wants = wants;
    handler = std::make_unique<StreamHandler>(sink, counters, std::move(d), std::move(due), fast_recovery, sound,
                                              clock.clock());
    handler->set_session(&session);
  }
};

// Time moves through clock.advance alone, so the second loss comes exactly gap after the first. At
// 199 ms it falls inside the limit and one request goes out; at 200 ms the limit has run out and
// there are two. The lost count is 2 + 1 = 3 in all cases, also with fast recovery off, when
// nothing is asked for.
TEST(Ps5StreamHandler, KeyFrameRequestsAfterLossesAtMostOneA200ms) {
  struct Case {
    const char* name;
    bool fast_recovery;
    std::chrono::milliseconds gap;
    int requests;
  };
  const Case cases[] = {
      {"two losses 100 ms apart", true, 100ms, 1},
      {"just under the limit", true, 199ms, 1},
      {"at the limit", true, 200ms, 2},
      {"fast recovery off", false, 100ms, 0},
      {"fast recovery off, far apart", false, 1s, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerRig rig(c.fast_recovery);
    EXPECT_TRUE(rig.handler->on_video(bytes("frame"), 2));
    rig.clock.advance(c.gap);
    EXPECT_TRUE(rig.handler->on_video(bytes("frame"), 1));
    EXPECT_EQ(rig.session.idr, c.requests);
    EXPECT_EQ(rig.counters->frames_lost, 3u);
    EXPECT_EQ(rig.counters->frames_decoded, 2u);
  }
}

TEST(Ps5StreamHandler, NoSessionNoRequestAndTheLimitIsNotUsedUp) {
  HandlerRig rig(true);
  rig.handler->set_session(nullptr);
  // With no session this request goes nowhere and must not start the 200 ms wait. The clock stands
  // still between the two calls, so if it did, the second request would be held back and idr would
  // stay 0.
  rig.handler->request_idr();
  rig.handler->set_session(&rig.session);
  rig.handler->request_idr();
  EXPECT_EQ(rig.session.idr, 1);
}

TEST(Ps5StreamHandler, DecodeOutcomes) {
  struct Case {
    const char* unit;
    bool answer;
    int pictures, decoded, errors, idr;
  };
  const Case cases[] = {
      {"frame", true, 1, 1, 0, 0},
      {"none", true, 0, 0, 0, 0},
      {"bad", false, 0, 0, 1, 1},  // logged, counted, a key frame asked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    HandlerRig rig(true);
    // No units are lost here, so a key frame request can come from the failed decode alone. "none"
    // is answered with true: a decoder with nothing to show yet has not failed.
    EXPECT_EQ(rig.handler->on_video(bytes(c.unit), 0), c.answer);
    EXPECT_EQ(rig.sink->pictures, c.pictures);
    EXPECT_EQ(rig.counters->frames_decoded, static_cast<std::uint64_t>(c.decoded));
    EXPECT_EQ(rig.counters->decode_errors, static_cast<std::uint64_t>(c.errors));
    EXPECT_EQ(rig.session.idr, c.idr);
    if (c.errors) {
      ASSERT_EQ(rig.sink->logs.size(), 1u);
      EXPECT_EQ(rig.sink->logs[0], std::make_pair(2u, std::string("video: unit refused")));
    }
  }
}

TEST(Ps5StreamHandler, FrameDueCheckDecidesWhetherAPictureIsMadeButTheFrameCounts) {
  std::vector<bool> wants;
  bool due = false;
  // due is captured by reference, so setting it between the units changes the next answer. The
  // first unit is decoded with want false and gives SizeOnly, the second gives a picture: one
  // picture in the sink, two frames counted.
  HandlerRig rig(false, [&] { return due; }, &wants);
  EXPECT_TRUE(rig.handler->on_video(bytes("frame"), 0));
  due = true;
  EXPECT_TRUE(rig.handler->on_video(bytes("frame"), 0));
  EXPECT_EQ(wants, (std::vector<bool>{false, true}));
  EXPECT_EQ(rig.sink->pictures, 1);
  EXPECT_EQ(rig.counters->frames_decoded, 2u);
}

// Encodes one Opus packet of a square wave. frames is samples per channel and has to make a length
// Opus takes: 480 at 48000 Hz is 10 ms, 320 at 16000 Hz is 20 ms. The sign flips every 16
// interleaved values, which is 8 samples per channel in stereo.
std::vector<std::uint8_t> opus_packet(int rate, int channels, int frames, std::int16_t level) {
  int err = 0;
  OpusEncoder* enc = opus_encoder_create(rate, channels, OPUS_APPLICATION_AUDIO, &err);
  EXPECT_EQ(err, OPUS_OK);
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames * channels));
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::int16_t>((i / 16) % 2 ? level : -level);
  std::vector<std::uint8_t> out(4000);
  const int n = opus_encode(enc, pcm.data(), frames, out.data(), static_cast<opus_int32>(out.size()));
  opus_encoder_destroy(enc);
  EXPECT_GT(n, 0);
  // opus_encode gives a negative code on failure and EXPECT_GT does not end the function; without
  // the clamp the cast would ask resize for a huge size.
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

TEST(Ps5StreamHandler, SixChannelsAt48kHzPlayAsStereo) {
  HandlerRig rig(false);
  rig.handler->on_audio_format(6, 48000);
  // The packet itself holds two channels although the format says six; the queue gets the format
  // as stereo first, then 480 * 2 = 960 samples.
  rig.handler->on_audio_frame(opus_packet(48000, 2, 480, 3000));
  const auto msgs = rig.sound->take_all();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(std::get<SoundFormat>(msgs[0]), (SoundFormat{2, 48000}));
  EXPECT_EQ(std::get<SoundSamples>(msgs[1]).samples.size(), 2u * 480);  // 10 ms of two channels
  EXPECT_TRUE(rig.sink->logs.empty());
}

TEST(Ps5StreamHandler, MonoFormatAndBrokenPackets) {
  HandlerRig rig(false);
  rig.handler->on_audio_frame(opus_packet(48000, 1, 960, 3000));  // before any format: nothing
  rig.handler->on_audio_format(1, 16000);
  rig.handler->on_audio_frame(opus_packet(16000, 1, 320, 3000));
  rig.handler->on_audio_frame(std::vector<std::uint8_t>{0xff, 0xff, 0xff});  // not Opus
  const auto msgs = rig.sound->take_all();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(std::get<SoundFormat>(msgs[0]), (SoundFormat{1, 16000}));
  EXPECT_EQ(std::get<SoundSamples>(msgs[1]).samples.size(), 320u);
  // The one line comes from the broken packet; the packet that came before any format was dropped
  // without a word.
  ASSERT_EQ(rig.sink->logs.size(), 1u);
  EXPECT_EQ(rig.sink->logs[0].first, 2u);
  EXPECT_EQ(rig.sink->logs[0].second.rfind("sound: ", 0), 0u);
}

TEST(Ps5StreamHandler, ARateOpusRefusesIsSaidOnceAndDropsTheSoundUntilAGoodFormat) {
  HandlerRig rig(false);
  rig.handler->on_audio_format(2, 48000);
  // Opus works at 8, 12, 16, 24 and 48 kHz, so 44100 gets no decoder. The stereo packet after it
  // is dropped and adds no second line, even though the earlier 48000 format could be decoded.
  rig.handler->on_audio_format(2, 44100);
  rig.handler->on_audio_frame(opus_packet(48000, 2, 480, 3000));
  ASSERT_EQ(rig.sink->logs.size(), 1u);
  EXPECT_EQ(rig.sink->logs[0].first, 1u);
  EXPECT_EQ(rig.sink->logs[0].second.rfind("sound: ", 0), 0u);
  auto msgs = rig.sound->take_all();
  ASSERT_EQ(msgs.size(), 2u);  // both formats go on; no samples from the old decoder
  EXPECT_EQ(std::get<SoundFormat>(msgs[1]), (SoundFormat{2, 44100}));
  EXPECT_FALSE(opus_rate(44100));
  rig.handler->on_audio_format(2, 24000);
  rig.handler->on_audio_frame(opus_packet(24000, 2, 240, 3000));
  msgs = rig.sound->take_all();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(std::get<SoundSamples>(msgs[1]).samples.size(), 480u);
}

TEST(Ps5StreamHandler, RumbleGoesToTheSoundThreadThenEveryEventToTheSink) {
  HandlerRig rig(false);
  rig.handler->on_event(ps::lib::Rumble{255, 7});
  rig.handler->on_event(ps::lib::Connected{});
  const auto msgs = rig.sound->take_all();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(std::get<SoundRumble>(msgs[0]), (SoundRumble{255, 7}));
  EXPECT_EQ(rig.sink->events.size(), 2u);
  rig.sound->close_receiver();  // the thread is gone: nothing piles up
  rig.handler->on_event(ps::lib::Rumble{1, 1});
  EXPECT_TRUE(rig.sound->take_all().empty());
}

// The library's side of a scripted session: a thread that keeps calling the handler until the session stops.
struct BusySession final : SessionPort {
  std::unique_ptr<ps::lib::SessionHandler> handler;
  std::atomic<bool> running{true};
  std::thread thread;
  std::vector<std::string>* pins;
  explicit BusySession(std::unique_ptr<ps::lib::SessionHandler> h, std::vector<std::string>* p)
      : handler(std::move(h)), pins(p) {
    thread = std::thread([this] {
      const std::string unit = "frame";
      while (running) {
        handler->video(bytes(unit), 0);
        handler->event(ps::lib::Nickname{"Den"});
        handler->log(4, "tick");
        std::this_thread::yield();
      }
    });
  }
  // Joining here means no handler call can come once the destructor returns; a std::thread
  // destroyed while still joinable would also end the program.
  ~BusySession() override {
    running = false;
    thread.join();
  }
  void set_controller(const PadState&) override {}
  void set_login_pin(std::string_view pin) override { pins->emplace_back(pin); }
  void request_idr() override {}
};

TEST(Ps5StreamRun, StopLeavesTheSinkAloneAndPinsReachOnlyARunningSession) {
  auto sink = std::make_shared<RecordingSink>();
  std::vector<std::string> pins;
  Stream s;
  s.address = "10.0.0.5";
  s.sink = sink;
  s.sound = std::make_shared<LiveSound>();
  s.decoder = std::make_unique<ScriptedDecoder>();
  PlayPorts ports;
  ports.controllers = false;
  ports.start_session = [&](const Stream&, std::unique_ptr<ps::lib::SessionHandler> h) -> base::Result<SessionPtr> {
    return SessionPtr(std::make_unique<BusySession>(std::move(h), &pins));
  };
  auto play = run(std::move(s), ports);
  ASSERT_TRUE(play);
  // Five characters with a zero byte in the middle, which the explicit length keeps. The literal
  // is split because "\034" would be read as one octal escape. This pin must not reach the
  // session: pins holds just "1234" at the end.
  set_login_pin(*play, std::string_view("12\0" "34", 5));
  set_login_pin(*play, "1234");
  // Waits for ten decoded frames so there are calls to count; the deadline keeps a stalled stream
  // from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (play->counters->frames_decoded < 10 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  stop(*play);
  int calls;
  {
    std::lock_guard<std::mutex> g(sink->m);
    calls = sink->calls;
  }
  EXPECT_GT(calls, 0);
  set_login_pin(*play, "5678");
  std::this_thread::sleep_for(20ms);  // room for a late call, which would be a fault
  std::lock_guard<std::mutex> g(sink->m);
  EXPECT_EQ(sink->calls, calls);
  EXPECT_EQ(pins, std::vector<std::string>{"1234"});
  stop(*play);  // a second stop does nothing
}

TEST(Ps5StreamRun, SessionThatCannotStartGivesItsText) {
  Stream s;
  s.sink = std::make_shared<RecordingSink>();
  s.decoder = std::make_unique<ScriptedDecoder>();
  PlayPorts ports;
  // The handler is taken and dropped, and the error's text has to come out of run unchanged.
  ports.start_session = [](const Stream&, std::unique_ptr<ps::lib::SessionHandler>) -> base::Result<SessionPtr> {
    return base::Error("bad address");
  };
  auto play = run(std::move(s), ports);
  ASSERT_FALSE(play);
  EXPECT_EQ(play.error().text(), "bad address");
}

}  // namespace
}  // namespace ps::play
