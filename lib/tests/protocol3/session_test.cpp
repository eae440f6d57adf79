// The whole session on loopback against the fake console: session request, ctrl channel with the login PIN, network
// test, stream with decoded frames, stop and exactly one quit event; stop before start; the network test's
// fall-back; the console's disconnect reasons.
#include "rovend/session.h"

#include "support/fake_console3.h"
#include "support/session_util.h"
#include "support/video_util.h"

#include <gtest/gtest.h>

namespace {

using namespace p3;

// Collects what a session hands to its callbacks so that a test can look at it from its own
// thread. attach() has to come before rovend_session_start, then the callbacks append under m and
// the tests poll through of(), video_count() and audio_count(). The session keeps a raw pointer to
// this object, so it must stay at its address until rovend_session_join has returned.
struct Recorder {
  std::mutex m;
  std::vector<rovend_event_t> events;
  std::vector<std::string> quit_texts;
  std::vector<Bytes> video;
  size_t audio_frames = 0;

  void attach(rovend_session_t *s) {
    // The lambdas capture nothing because the session takes plain function pointers; the object
    // travels in the user pointer set next to each callback.
    s->event_cb = [](rovend_event_t *e, void *user) {
      auto *self = static_cast<Recorder *>(user);
      std::lock_guard<std::mutex> lock(self->m);
      self->events.push_back(*e);
      if (e->type == ROVEND_EVENT_QUIT) self->quit_texts.push_back(e->quit.reason_str ? e->quit.reason_str : "<none>");
    };
    s->event_cb_user = this;
    s->video_sample_cb = [](uint8_t *buf, size_t size, int32_t, bool, void *user) {
      auto *self = static_cast<Recorder *>(user);
      std::lock_guard<std::mutex> lock(self->m);
      self->video.emplace_back(buf, buf + size);
      return true;
    };
    s->video_sample_cb_user = this;
    s->audio_sink.user = this;
    s->audio_sink.frame_cb = [](uint8_t *, size_t, void *user) {
      auto *self = static_cast<Recorder *>(user);
      std::lock_guard<std::mutex> lock(self->m);
      self->audio_frames++;
    };
  }
  // Returns copies, so the caller can read them without the lock while more events arrive. It
  // takes m itself and std::mutex is not recursive: calling it with m held would deadlock.
  std::vector<rovend_event_t> of(RovendEventType type) {
    std::lock_guard<std::mutex> lock(m);
    std::vector<rovend_event_t> out;
    for (auto &e : events)
      if (e.type == type) out.push_back(e);
    return out;
  }
  // Counts sample callbacks, not pictures: the profile header arrives as the first sample, so a
  // clip of n frames gives n + 1.
  size_t video_count() {
    std::lock_guard<std::mutex> lock(m);
    return video.size();
  }
  size_t audio_count() {
    std::lock_guard<std::mutex> lock(m);
    return audio_frames;
  }
};

class Session : public testing::Test {
 protected:
  // The network configuration is shared by the whole process, so it is reset before a test changes
  // it and again in TearDown. The ASSERT keeps the test body from running without keys.
  void SetUp() override {
    rovend_lib_init();
    ASSERT_TRUE(load_test_keys());
    rovend_net_config_reset();
    rovend_net_config()->stream_heartbeat_ms = 200;
    rovend_net_config()->senkusha_connect_timeout_ms = 1000;
    rovend_net_config()->senkusha_timeout_ms = 1500;
    rovend_net_config()->senkusha_ping_timeout_ms = 1000;
  }
  void TearDown() override {
    rovend_net_config_reset();
    rovend_keys_clear();
  }
};

// Encoded at the first call and then shared, so each test sends and compares the same bytes.
const Clip &clip() {
  static const Clip c = encode_h264(30, 40);
  return c;
}

TEST_F(Session, EndToEndWithPinNetworkTestAndDecodedFrames) {
  // Each test takes a loopback address of its own, so a late datagram of one console does not
  // reach the next one.
  const std::string ip = lo_addr(90);
  FakeConsole console(ip, ROVEND_TARGET_PS5_1, test_morning());
  ASSERT_TRUE(console.ok());
  console.ctrl.set_expected_pin("1234");
  // The expected PIN is right and still turned down once, which brings the second request without
  // a wrong PIN having to be entered.
  console.ctrl.reject_first_pin = true;
  console.stream.set_resolutions({{kClipWidth, kClipHeight, clip().header}});

  TestSession ts(ip, true);
  ASSERT_TRUE(ts.ok);
  Recorder rec;
  rec.attach(ts.s.get());
  // a PIN entered again before the first one was used replaces it
  ASSERT_EQ(rovend_session_set_login_pin(ts.s.get(), reinterpret_cast<const uint8_t *>("9999"), 4), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_session_set_login_pin(ts.s.get(), reinterpret_cast<const uint8_t *>("1234"), 4), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_session_start(ts.s.get()), ROVEND_ERR_SUCCESS);

  // the console turns the first PIN down: asked again, with the incorrect flag
  ASSERT_TRUE(wait_until([&] { return rec.of(ROVEND_EVENT_LOGIN_PIN_REQUEST).size() >= 2; }, 5000)) << ts.log.text();
  auto pin_events = rec.of(ROVEND_EVENT_LOGIN_PIN_REQUEST);
  EXPECT_FALSE(pin_events[0].login_pin_request.pin_incorrect);
  EXPECT_TRUE(pin_events[1].login_pin_request.pin_incorrect);
  ASSERT_EQ(rovend_session_set_login_pin(ts.s.get(), reinterpret_cast<const uint8_t *>("1234"), 4), ROVEND_ERR_SUCCESS);

  ASSERT_TRUE(wait_until([&] { return !rec.of(ROVEND_EVENT_CONNECTED).empty(); }, 8000)) << ts.log.text();
  {
    std::lock_guard<std::mutex> lock(console.ctrl.m);
    // The first entry is the PIN turned down, the second the one accepted. Had "9999" not been
    // replaced before the start, it would stand first.
    EXPECT_EQ(console.ctrl.pins, (std::vector<std::string>{"1234", "1234"}));
    EXPECT_EQ(console.ctrl.session_requests, 1);
  }
  {
    std::lock_guard<std::mutex> lock(console.stream.m);
    EXPECT_EQ(console.stream.session_key, "Sess10nIdFromTheFakeConsole");
    // The launch spec carries whole milliseconds, rounded down: 10500 us becomes "rtt":10. The
    // closing comma belongs to the pattern, as without it 10 would also match 100.
    const std::string rtt = "\"rtt\":" + std::to_string(ts.s->rtt_us / 1000) + ",";
    EXPECT_NE(console.stream.launchspec.find("\"mtu\":1454," + rtt), std::string::npos) << console.stream.launchspec;
    EXPECT_EQ(console.stream.client_version, 12u);
  }
  EXPECT_TRUE(console.stream.peer.has_keys());
  EXPECT_EQ(console.senkusha.disconnects.load(), 1);
  EXPECT_EQ(ts.s->mtu_in, 1454u);
  // At least 10 ms, which also tells a measured value from the 1000 us that NetworkTestFallback
  // expects.
  EXPECT_GE(ts.s->rtt_us, 10000u);
  EXPECT_TRUE(ts.s->dontfrag);

  // the stream: every frame of the clip, and some audio
  for (size_t f = 0; f < clip().frames.size(); f++)
    console.stream.send_video_frame(static_cast<uint16_t>(f + 1), frame_units(clip().frames[f], 300, 1), 1);
  // Five audio packets go out and three are enough below, while the video has to arrive in full.
  for (uint16_t a = 1; a <= 5; a++) console.stream.send_audio(a, 1, 0, {Bytes(20, 1)});
  // the audio went out behind the video: it may still be on its way when the last frame is in
  ASSERT_TRUE(wait_until([&] { return rec.video_count() >= clip().frames.size() + 1 && rec.audio_count() >= 3; }))
      << ts.log.text();

  ASSERT_EQ(rovend_session_stop(ts.s.get()), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_session_join(ts.s.get()), ROVEND_ERR_SUCCESS);
  // Counted after the join, when the session thread can add no further event, so a second quit
  // event could not slip in behind this check.
  auto quits = rec.of(ROVEND_EVENT_QUIT);
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_EQ(quits[0].quit.reason, ROVEND_QUIT_REASON_STOPPED);
  EXPECT_EQ(rec.quit_texts[0], "<none>");
  EXPECT_GE(rec.audio_count(), 3u);

  std::vector<Bytes> frames;
  {
    std::lock_guard<std::mutex> lock(rec.m);
    EXPECT_EQ(rec.video[0], clip().header);
    // Sample 0 is the header, which decode_frames gets as an argument of its own, so the frames
    // start at sample 1.
    frames.assign(rec.video.begin() + 1, rec.video.end());
  }
  DecodeResult dr = decode_frames(AV_CODEC_ID_H264, clip().header, frames);
  EXPECT_EQ(dr.frames, static_cast<int>(clip().frames.size()));
  EXPECT_EQ(dr.errors, 0);

  // the phases in their order
  int last = -1;
  for (const char *line : {"Starting session request for PS5", "Session request successful", "Starting ctrl",
                           "Ctrl requested Login PIN", "Login PIN was incorrect, requested again by Ctrl",
                           "Starting Senkusha", "Senkusha completed successfully", "StreamConnection sending big",
                           "StreamConnection completed successfully", "Ctrl stopped", "Session has quit"}) {
    const int at = ts.log.index_of(line);
    EXPECT_GT(at, last) << line;
    // Keeps the highest index seen, so a line out of place does not lower the bar for those after
    // it: with indices 5, 9, 7, 8 both the 7 and the 8 fail against 9.
    last = std::max(last, at);
  }
  EXPECT_FALSE(ts.log.has("9999")) << "PINs are never logged";
  // the console's side reads the disconnect on a thread of its own: it may come in after the join
  EXPECT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> lock(console.stream.m);
    return console.stream.client_disconnect_reason == "Client Disconnecting";
  })) << "the console never read the client's disconnect";
}

// A stop given before the start is remembered: start and join still succeed, but the thread ends
// before it sends a session request, and the quit is the single event. The second stop shows that
// repeating it is harmless to the result.
TEST_F(Session, StopBeforeStart) {
  const std::string ip = lo_addr(91);
  FakeConsole console(ip, ROVEND_TARGET_PS5_1, test_morning());
  TestSession ts(ip, true);
  ASSERT_TRUE(ts.ok);
  Recorder rec;
  rec.attach(ts.s.get());
  ASSERT_EQ(rovend_session_stop(ts.s.get()), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_session_stop(ts.s.get()), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_session_start(ts.s.get()), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(rovend_session_join(ts.s.get()), ROVEND_ERR_SUCCESS);
  auto quits = rec.of(ROVEND_EVENT_QUIT);
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_EQ(quits[0].quit.reason, ROVEND_QUIT_REASON_STOPPED);
  // Taken after of() has returned, because of() locks the same mutex.
  std::lock_guard<std::mutex> lock(rec.m);
  EXPECT_EQ(rec.events.size(), 1u);
  std::lock_guard<std::mutex> lock2(console.ctrl.m);
  EXPECT_EQ(console.ctrl.session_requests, 0);
}

// With its handshake unanswered the network test runs into the 1000 ms connect limit set by the
// fixture. The session then goes on with an MTU of 1454 both ways and a round trip of 1000 us,
// which the launch spec shows as "rtt":1.
TEST_F(Session, NetworkTestFallback) {
  const std::string ip = lo_addr(92);
  FakeConsole console(ip, ROVEND_TARGET_PS5_1, test_morning());
  console.senkusha.peer.answer_handshake = false;
  console.stream.set_resolutions({{kClipWidth, kClipHeight, clip().header}});
  TestSession ts(ip, true);
  Recorder rec;
  rec.attach(ts.s.get());
  ASSERT_EQ(rovend_session_start(ts.s.get()), ROVEND_ERR_SUCCESS);
  ASSERT_TRUE(wait_until([&] { return !rec.of(ROVEND_EVENT_CONNECTED).empty(); }, 8000)) << ts.log.text();
  EXPECT_TRUE(ts.log.has("Senkusha failed, but we still try to connect with fallback values"));
  EXPECT_TRUE(ts.log.has("Takion disabled Don't Fragment Bit"));
  {
    std::lock_guard<std::mutex> lock(console.stream.m);
    EXPECT_NE(console.stream.launchspec.find("\"mtu\":1454,\"rtt\":1,"), std::string::npos) << console.stream.launchspec;
  }
  EXPECT_EQ(ts.s->mtu_in, 1454u);
  EXPECT_EQ(ts.s->mtu_out, 1454u);
  EXPECT_EQ(ts.s->rtt_us, 1000u);
  // The fallback MTU was not measured, so fragmentation is allowed again; the end-to-end test,
  // where the measurement succeeds, expects the flag to stay set.
  EXPECT_FALSE(ts.s->dontfrag);
  rovend_session_stop(ts.s.get());
  rovend_session_join(ts.s.get());
  EXPECT_EQ(rec.of(ROVEND_EVENT_QUIT).size(), 1u);
}

// How a running stream ends from the console's side: its disconnect message with either reason, and a console that
// goes away without one (silent with its socket open, or its port closed), which ends the stream as a disconnect does
// with a reason of this side's own, and without a flood of failed sends.
TEST_F(Session, ConsoleDisconnectReasons) {
  // One way for the stream to end and the quit event it must give. Three of the four cases share
  // the same quit reason, so text and lost are what tell them apart.
  struct Case {
    const char *name;
    std::function<void(FakeConsole &)> end;
    RovendQuitReason quit;
    const char *text;
    bool lost;  // the connection lost, no disconnect of the console's
  } cases[] = {
      {"Server shutting down", [](FakeConsole &c) { c.stream.send_disconnect("Server shutting down"); },
       ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN, "Server shutting down", false},
      {"Something else", [](FakeConsole &c) { c.stream.send_disconnect("Something else"); },
       ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_DISCONNECTED, "Something else", false},
      {"silent with its socket open", [](FakeConsole &c) { c.stream.peer.silent = true; },
       ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_DISCONNECTED, "Nothing arrived from the console for ", true},
      {"its port closed", [](FakeConsole &c) { c.stream.peer.stop(); },
       ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_DISCONNECTED, "The connection to the console was lost", true},
  };
  // (the heartbeats are answered every 200 ms while the console is there)
  rovend_net_config()->stream_silence_ms = 1200;
  int host = 93;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ip = lo_addr(host++);
    FakeConsole console(ip, ROVEND_TARGET_PS4_10, test_morning());
    console.stream.set_resolutions({{kClipWidth, kClipHeight, clip().header}});
    TestSession ts(ip, false);
    Recorder rec;
    rec.attach(ts.s.get());
    ASSERT_EQ(rovend_session_start(ts.s.get()), ROVEND_ERR_SUCCESS);
    ASSERT_TRUE(wait_until([&] { return !rec.of(ROVEND_EVENT_CONNECTED).empty(); }, 8000)) << ts.log.text();
    // Run after the connected event, so that it ends a running stream and not a set-up. The silent
    // console is noticed after stream_silence_ms, 1200 ms or six heartbeats of 200 ms, which
    // leaves the 15 s below ample room.
    c.end(console);
    // the session ends by itself: the stop below only keeps a failing case from hanging the test
    const bool quit = wait_until([&] { return !rec.of(ROVEND_EVENT_QUIT).empty(); }, 15000);
    if (!quit) rovend_session_stop(ts.s.get());
    ASSERT_EQ(rovend_session_join(ts.s.get()), ROVEND_ERR_SUCCESS);
    if (!quit) {
      ADD_FAILURE() << "the stream did not end by itself";
      continue;
    }
    auto quits = rec.of(ROVEND_EVENT_QUIT);
    ASSERT_EQ(quits.size(), 1u);
    EXPECT_EQ(quits[0].quit.reason, c.quit) << ts.log.text();
    // Set when this side noticed the loss itself, clear when the console sent its disconnect
    // message.
    EXPECT_EQ(quits[0].quit.connection_lost, c.lost);
    // rfind with position 0 matches at the start of the text or not at all. A prefix is enough
    // because the silence text goes on after "for ".
    EXPECT_EQ(rec.quit_texts[0].rfind(c.text, 0), 0u) << rec.quit_texts[0];
    EXPECT_STREQ(rovend_quit_reason_string(quits[0].quit.reason),
                 c.quit == ROVEND_QUIT_REASON_STREAM_CONNECTION_REMOTE_SHUTDOWN
                     ? "Remote has disconnected from Stream Connection the because Server shut down"
                     : "Remote has disconnected from Stream Connection");
    EXPECT_TRUE(ts.log.has("Remote disconnected from StreamConnection"));
    EXPECT_LE(ts.log.count("Takion failed to send raw"), 2u) << ts.log.text();
  }
}

// Needs no console, as the session is set up but not started. The lambda changes the connect info
// before rovend_session_init reads it.
TEST_F(Session, InitCopiesTheConnectInfo) {
  TestSession ts(lo_addr(250), false, [](rovend_connect_info_t &info) {
    info.audio_video_disabled = ROVEND_AUDIO_VIDEO_DISABLED_VIDEO;
    info.enable_idr_on_fec_failure = true;
  });
  ASSERT_TRUE(ts.ok);
  rovend_session_t *s = ts.s.get();
  EXPECT_EQ(s->target, ROVEND_TARGET_PS4_10);
  EXPECT_TRUE(s->dontfrag);
  // The first 10 bytes and the 6 from offset 26 are fixed; the 16 between them are left unchecked.
  EXPECT_EQ(to_hex(s->did, 10), "00180000000700400080");
  EXPECT_EQ(to_hex(s->did + 26, 6), "000000000000");
  EXPECT_EQ(s->video_profile.width, 640u) << "video disabled: the fixed small profile";
  EXPECT_EQ(s->video_profile.max_fps, 0u);
  EXPECT_EQ(s->video_profile.bitrate, 2000u);
  EXPECT_TRUE(s->enable_idr_on_fec_failure);
  // A record merely filled with zeros would have id 0 here, so -1 shows that the controller state
  // was set to idle.
  EXPECT_EQ(s->controller_state.touches[0].id, -1);
  EXPECT_EQ(memcmp(s->morning, test_morning(), 16), 0);

  rovend_connect_info_t bad = {};
  // This name cannot resolve: it contains a space, and the top-level domain "invalid" is reserved
  // for names that do not exist. Init therefore fails at the address.
  bad.host = "no such host.invalid";
  auto s2 = std::make_unique<rovend_session_t>();
  LogCapture log;
  EXPECT_EQ(rovend_session_init(s2.get(), &bad, &log.log), ROVEND_ERR_PARSE_ADDR);
}

}  // namespace
