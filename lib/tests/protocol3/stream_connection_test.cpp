// The stream connection against a fake console with its own ECDH exchange: the launch spec decrypted and
// compared for both console kinds, the big message cut for a small MTU, early stream info, the running stream
// (encrypted audio and video, feedback, congestion, heartbeats, pad info, rumble, trigger effects, connection
// quality) and its endings (stop, the console's disconnect, bang failures).
#include "rovend/launchspec.h"
#include "rovend/session.h"

#include "support/fake_console3.h"
#include "support/session_util.h"
#include "support/video_util.h"

#include <gtest/gtest.h>

namespace {

using namespace p3;

// The exact text the client must produce, byte for byte, including the order of the fields and the
// one space after "adaptiveStreamMode":. The LaunchSpec test compares it with the formatter's
// output, and Ps5StreamEndToEnd with what the fake console decrypts from the big message, so that
// test has to set up a session with these same numbers.
const char kPs5Launchspec[] =
    R"({"sessionId":"sessionId4321","streamResolutions":[{"resolution":{"width":1920,"height":1080},"maxFps":60,"score":10}],"network":{"bwKbpsSent":15000,"bwLoss":0.001000,"mtu":1200,"rtt":3,"ports":[53,2053]},"slotId":1,"appSpecification":{"minFps":30,"minBandwidth":0,"extTitleId":"ps3","version":1,"timeLimit":1,"startTimeout":100,"afkTimeout":100,"afkTimeoutDisconnect":100},"konan":{"ps3AccessToken":"accessToken","ps3RefreshToken":"refreshToken"},"requestGameSpecification":{"model":"bravia_tv","platform":"android","audioChannels":"5.1","language":"sp","acceptButton":"X","connectedControllers":["xinput","ds3","ds4"],"yuvCoefficient":"bt601","videoEncoderProfile":"hw4.1","audioEncoderProfile":"audio1","adaptiveStreamMode": "resize"},"userProfile":{"onlineId":"psnId","npId":"npId","region":"US","languagesUsed":["en","jp"]},"videoCodec":"hevc","dynamicRange":"HDR","handshakeKey":"QEFCQ0RFRkdISUpLTE1OTw=="})";
// Differs from the PS5 text in more than its numbers: adaptiveStreamMode, videoCodec and
// dynamicRange are absent, so the codec set for a PS4 leaves no trace here.
const char kPs4Launchspec[] =
    R"({"sessionId":"sessionId4321","streamResolutions":[{"resolution":{"width":1280,"height":720},"maxFps":30,"score":10}],"network":{"bwKbpsSent":10000,"bwLoss":0.001000,"mtu":1454,"rtt":1,"ports":[53,2053]},"slotId":1,"appSpecification":{"minFps":30,"minBandwidth":0,"extTitleId":"ps3","version":1,"timeLimit":1,"startTimeout":100,"afkTimeout":100,"afkTimeoutDisconnect":100},"konan":{"ps3AccessToken":"accessToken","ps3RefreshToken":"refreshToken"},"requestGameSpecification":{"model":"bravia_tv","platform":"android","audioChannels":"5.1","language":"sp","acceptButton":"X","connectedControllers":["xinput","ds3","ds4"],"yuvCoefficient":"bt601","videoEncoderProfile":"hw4.1","audioEncoderProfile":"audio1"},"userProfile":{"onlineId":"psnId","npId":"npId","region":"US","languagesUsed":["en","jp"]},"handshakeKey":"QEFCQ0RFRkdISUpLTE1OTw=="})";

// Stands in both launch specs as Base64, where its 16 bytes take 24 characters, the last two being
// padding. StreamRig puts the same key into the session, so the streamed text can match the
// constants.
const uint8_t kHandshakeKey[16] = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47,
                                   0x48, 0x49, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e, 0x4f};

TEST(LaunchSpec, BothConsoleKinds) {
  char buf[1024];
  // The values are given by position: target, MTU, round trip in ms, key, width, height, frame
  // rate, codec, bitrate. They have to stay in the order in which the struct declares its fields.
  rovend_launchspec_t spec = {ROVEND_TARGET_PS5_1, 1200, 3, kHandshakeKey, 1920, 1080, 60, ROVEND_CODEC_H265_HDR, 15000};
  // The result is the length without the closing NUL, as with snprintf.
  ASSERT_EQ(rovend_launchspec_format(buf, sizeof(buf), &spec), static_cast<int>(strlen(kPs5Launchspec)));
  EXPECT_STREQ(buf, kPs5Launchspec);
  // The codec decides two fields together: H264 gives avc and SDR, H265 gives hevc and SDR, and
  // H265_HDR above gives hevc and HDR.
  spec.codec = ROVEND_CODEC_H264;
  rovend_launchspec_format(buf, sizeof(buf), &spec);
  EXPECT_NE(std::string(buf).find(R"("videoCodec":"avc","dynamicRange":"SDR",)"), std::string::npos);
  spec.codec = ROVEND_CODEC_H265;
  rovend_launchspec_format(buf, sizeof(buf), &spec);
  EXPECT_NE(std::string(buf).find(R"("videoCodec":"hevc","dynamicRange":"SDR",)"), std::string::npos);
  rovend_launchspec_t ps4 = {ROVEND_TARGET_PS4_10, 1454, 1, kHandshakeKey, 1280, 720, 30, ROVEND_CODEC_H265, 10000};
  ASSERT_GT(rovend_launchspec_format(buf, sizeof(buf), &ps4), 0);
  EXPECT_STREQ(buf, kPs4Launchspec);
  // Unlike snprintf, which returns the length it would have needed, the formatter gives -1 when
  // the text is longer than the buffer.
  EXPECT_EQ(rovend_launchspec_format(buf, 500, &ps4), -1) << "does not fit";
}

struct Event {
  RovendEventType type;
  rovend_event_t raw;
};

// A session record set up as the session thread has it before the stream, run against a StreamResponder.
struct StreamRig {
  // Members are built in the order of their declaration and console is built from ip, so ip has to
  // stay in front of it.
  std::string ip;
  StreamResponder console;
  TestSession ts;
  // Started by start() and not by the constructor, so a test can still change the session and the
  // console's behaviour before the stream runs.
  std::thread runner;
  std::atomic<bool> done{false};
  RovendErrorCode result = ROVEND_ERR_SUCCESS;

  // Guards the vectors below, which the callbacks fill while the test reads them.
  std::mutex m;
  std::vector<Event> events;
  std::vector<Bytes> video;  // video sample callback, the profile header included
  std::vector<Bytes> audio;
  std::vector<Bytes> haptics;
  std::vector<rovend_audio_header_t> audio_headers;

  // Reads stream_port from the network configuration, so the fixture must have reset that first. A
  // given adjust changes the connect info before the session is initialised from it.
  StreamRig(int host, bool ps5, const std::function<void(rovend_connect_info_t &)> &adjust = nullptr)
      : ip(lo_addr(host)), console(ip, rovend_net_config()->stream_port), ts(ip, ps5, adjust) {
    EXPECT_TRUE(console.peer.ok());
    EXPECT_TRUE(ts.ok);
    rovend_session_t *s = ts.s.get();
    uint8_t nonce[16];
    for (int i = 0; i < 16; i++) nonce[i] = static_cast<uint8_t>(0x20 + i);
    memcpy(s->nonce, nonce, 16);
    EXPECT_EQ(rovend_rpcrypt_init_auth(&s->rpcrypt, s->target, s->nonce, s->morning), ROVEND_ERR_SUCCESS);
    // The console gets the same target, nonce and morning as the session's rpcrypt one line above.
    // If one of them differed, it could not decrypt the launch spec.
    console.set_crypt(s->target, nonce, test_morning());
    memcpy(s->handshake_key, kHandshakeKey, 16);
    snprintf(s->session_id, sizeof(s->session_id), "%s", "SessionIdOfThisStream12345");
    // Stands in for the network test, which does not run here. The round trip of 1500 us would
    // appear as 1 ms in the launch spec; tests that check the launch spec set their own.
    s->mtu_in = 1454;
    s->mtu_out = 1454;
    s->rtt_us = 1500;
    // Paired with rovend_ecdh_fini in the destructor, which must wait until the stream thread has
    // ended.
    EXPECT_EQ(rovend_ecdh_init(&s->ecdh), ROVEND_ERR_SUCCESS);
    s->event_cb = [](rovend_event_t *e, void *user) {
      auto *self = static_cast<StreamRig *>(user);
      std::lock_guard<std::mutex> lock(self->m);
      self->events.push_back({e->type, *e});
    };
    s->event_cb_user = this;
    s->video_sample_cb = [](uint8_t *buf, size_t size, int32_t, bool, void *user) {
      auto *self = static_cast<StreamRig *>(user);
      std::lock_guard<std::mutex> lock(self->m);
      self->video.emplace_back(buf, buf + size);
      return true;
    };
    s->video_sample_cb_user = this;
    s->audio_sink.user = this;
    s->audio_sink.header_cb = [](rovend_audio_header_t *h, void *user) {
      auto *self = static_cast<StreamRig *>(user);
      std::lock_guard<std::mutex> lock(self->m);
      self->audio_headers.push_back(*h);
    };
    s->audio_sink.frame_cb = [](uint8_t *buf, size_t size, void *user) {
      auto *self = static_cast<StreamRig *>(user);
      std::lock_guard<std::mutex> lock(self->m);
      self->audio.emplace_back(buf, buf + size);
    };
    s->haptics_sink.user = this;
    s->haptics_sink.frame_cb = [](uint8_t *buf, size_t size, void *user) {
      auto *self = static_cast<StreamRig *>(user);
      std::lock_guard<std::mutex> lock(self->m);
      self->haptics.emplace_back(buf, buf + size);
    };
  }
  // Also ends the stream for tests that leave early on a failed ASSERT or never call stop().
  // Destroying a std::thread that is still joinable would terminate the process, and joining here,
  // before the members go, keeps a late callback from writing into destroyed vectors.
  ~StreamRig() {
    if (runner.joinable()) {
      rovend_stream_connection_stop(&ts.s->stream_connection);
      runner.join();
    }
    rovend_ecdh_fini(&ts.s->ecdh);
  }
  void start() {
    runner = std::thread([this] {
      result = rovend_stream_connection_run(&ts.s->stream_connection, ROVEND_INVALID_SOCKET);
      // Set after result, so whoever sees done can rely on the run having returned.
      done = true;
    });
  }
  // Blocks until the run returns, and works once per start(): afterwards the thread is no longer
  // joinable, which is how the destructor knows there is nothing left to do.
  RovendErrorCode join() {
    runner.join();
    return result;
  }
  RovendErrorCode stop() {
    rovend_stream_connection_stop(&ts.s->stream_connection);
    return join();
  }
  // Copies the types under the lock, so has_event() and the wait predicates can search without
  // holding it. None of them may be called with m held.
  std::vector<RovendEventType> event_types() {
    std::lock_guard<std::mutex> lock(m);
    std::vector<RovendEventType> out;
    for (auto &e : events) out.push_back(e.type);
    return out;
  }
  bool has_event(RovendEventType type) {
    auto t = event_types();
    return std::find(t.begin(), t.end(), type) != t.end();
  }
  bool wait_connected(int ms = 3000) {
    return wait_until([&] { return has_event(ROVEND_EVENT_CONNECTED); }, ms);
  }
  // Includes the profile header, so six frames give seven.
  size_t video_count() {
    std::lock_guard<std::mutex> lock(m);
    return video.size();
  }
};

class StreamConnection : public testing::Test {
 protected:
  void SetUp() override {
    rovend_lib_init();
    ASSERT_TRUE(load_test_keys());
    rovend_net_config_reset();
    // room for a loaded machine on every step of the set-up, also before the step a failing set-up times out in
    rovend_net_config()->stream_timeout_ms = 3000;
    // Short, so that a test waiting for two heartbeats is soon done.
    rovend_net_config()->stream_heartbeat_ms = 100;
  }
  void TearDown() override {
    rovend_net_config_reset();
    rovend_keys_clear();
  }
};

// Encoded once and shared. Ps5StreamEndToEnd reads frames 0 to 5, so the clip needs at least six.
const Clip &clip() {
  static const Clip c = encode_h264(12, 40);
  return c;
}

TEST_F(StreamConnection, Ps5StreamEndToEnd) {
  StreamRig rig(70, true, [](rovend_connect_info_t &info) {
    rovend_connect_video_profile_preset(&info.video_profile, ROVEND_VIDEO_RESOLUTION_PRESET_1080p,
                                        ROVEND_VIDEO_FPS_PRESET_60);
    // Affects what the client asks for in the launch spec. The frames sent below are H.264 all the
    // same, which does no harm because they are compared as bytes and not decoded.
    info.video_profile.codec = ROVEND_CODEC_H265_HDR;
    info.enable_dualsense = true;
  });
  // The two MTUs differ to show which one the launch spec names: 1200, the inbound one and here
  // also the smaller.
  rig.ts.s->mtu_in = 1200;
  rig.ts.s->mtu_out = 1300;
  // Rounded down to whole milliseconds, so the launch spec must say 3 and not 4.
  rig.ts.s->rtt_us = 3999;
  // Two profiles, so that the log can be checked for the second one under index 1; the video below
  // uses profile 0.
  rig.console.set_resolutions({{320, 240, clip().header}, {640, 360, clip().header}});
  rig.start();
  ASSERT_TRUE(rig.wait_connected()) << rig.ts.log.text();
  // Congestion reports start with Takion, before the keys exist (those carry no MAC); the ones from here on do.
  const size_t reports_before_keys = rig.console.peer.packets(5).size();

  {
    std::lock_guard<std::mutex> lock(rig.console.m);
    EXPECT_EQ(rig.console.launchspec, kPs5Launchspec);
    EXPECT_EQ(rig.console.launchspec_size_with_nul, strlen(kPs5Launchspec) + 1) << "encrypted with its NUL";
    EXPECT_EQ(rig.console.client_version, 12u);
    EXPECT_EQ(rig.console.session_key, "SessionIdOfThisStream12345");
    EXPECT_EQ(rig.console.encrypted_key, Bytes(4, 0));
    EXPECT_TRUE(rig.console.client_sig_ok) << "the client's ECDH key carries its signature";
  }
  // Searched without the two padding characters, so the key would be found even if it were logged
  // without them.
  EXPECT_FALSE(rig.ts.log.has("QEFCQ0RFRkdISUpLTE1OTw")) << "the launch spec is never logged";

  // after the stream info: its ack on channel 9, the controller and the microphone on channel 1
  ASSERT_TRUE(wait_until([&] { return rig.console.count(ROVEND_TAKION_MSG_STREAM_INFO) >= 1; }));
  // the controller and microphone messages follow the ack; a loaded machine can deliver them a little later
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> lock(rig.console.m);
    return rig.console.controller_connected && !rig.console.mic_audio_header.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(rig.console.m);
    auto &ct = rig.console.channel_types;
    // Each pair is a channel and a message type. They are searched for, not compared as a whole
    // list, because other messages may lie before or between them.
    EXPECT_NE(std::find(ct.begin(), ct.end(), std::make_pair<uint16_t, uint32_t>(9, 14)), ct.end());
    EXPECT_NE(std::find(ct.begin(), ct.end(), std::make_pair<uint16_t, uint32_t>(1, 21)), ct.end());
    EXPECT_EQ(rig.console.controller_type, 6u);
    EXPECT_TRUE(rig.console.controller_connected);
    // The pieces join into one string of 28 digits, 14 bytes. The numbers have their most
    // significant byte first: 0000bb80 is 48000 and 000001e0 is 480.
    EXPECT_EQ(to_hex(rig.console.mic_audio_header), "0110" "0000bb80" "000001e0" "00000001");
  }
  {
    std::lock_guard<std::mutex> lock(rig.m);
    ASSERT_EQ(rig.audio_headers.size(), 1u);
    EXPECT_EQ(rig.audio_headers[0].channels, 2);
    EXPECT_EQ(rig.audio_headers[0].rate, 48000u);
  }
  EXPECT_TRUE(rig.ts.log.has("  1: 640x360"));

  // encrypted video through profile 0, audio and haptics
  for (int f = 0; f < 6; f++) {
    auto units = frame_units(clip().frames[f], 300, 1);
    rig.console.send_video_frame(static_cast<uint16_t>(f + 1), units, 1);
  }
  // Each packet is filled with its own number, so finding 1 in the first and 4 in the fourth shows
  // that none was lost or swapped.
  for (uint16_t a = 1; a <= 4; a++) rig.console.send_audio(a, 1, 0, {Bytes(20, static_cast<uint8_t>(a))});
  // Carries the same number 1 as the first audio packet; the last argument sends it as haptics,
  // and it must reach the haptics sink and not the audio one.
  rig.console.send_audio(1, 1, 0, {Bytes(8, 0x77)}, true);
  ASSERT_TRUE(wait_until([&] { return rig.video_count() >= 7; })) << rig.ts.log.text();
  {
    std::lock_guard<std::mutex> lock(rig.m);
    EXPECT_EQ(rig.video[0], clip().header);
    for (int f = 0; f < 6; f++) EXPECT_EQ(rig.video[f + 1], clip().frames[f]) << "frame " << f;
  }
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> lock(rig.m);
    return rig.audio.size() >= 4 && rig.haptics.size() >= 1;
  }));
  {
    std::lock_guard<std::mutex> lock(rig.m);
    EXPECT_EQ(rig.audio[0], Bytes(20, 1));
    EXPECT_EQ(rig.audio[3], Bytes(20, 4));
    EXPECT_EQ(rig.haptics[0], Bytes(8, 0x77));
  }

  // the client's side of the running stream: feedback states, congestion reports and heartbeats
  ASSERT_TRUE(wait_until([&] {
    // Waits for two reports more than were counted before, and the second of them is checked for
    // its MAC: with 3 counted earlier it waits for 5 and looks at index 4.
    return rig.console.peer.packets(6).size() >= 2 && rig.console.peer.packets(5).size() >= reports_before_keys + 2 &&
           rig.console.count(ROVEND_TAKION_MSG_HEARTBEAT) >= 2;
  }));
  EXPECT_TRUE(rig.console.peer.client_mac_ok(rig.console.peer.packets(6)[0].raw));
  EXPECT_TRUE(rig.console.peer.client_mac_ok(rig.console.peer.packets(5)[reports_before_keys + 1].raw));
  // 40 bytes with client version 12; the PS4 test, with version 9, expects 37.
  EXPECT_EQ(rig.console.peer.packets(6)[0].raw.size(), 40u);

  // a controller change reaches the console
  rovend_controller_state_t state;
  // Gives all fields a defined value first, so the button is the one difference from the idle
  // state.
  rovend_controller_state_set_idle(&state);
  state.buttons = ROVEND_CONTROLLER_BUTTON_PYRAMID;
  ASSERT_EQ(rovend_session_set_controller_state(rig.ts.s.get(), &state), ROVEND_ERR_SUCCESS);
  // Packets of type 1 appear once the controller state has changed, so the first of them belongs
  // to this button.
  ASSERT_TRUE(wait_until([&] { return !rig.console.peer.packets(1).empty(); }));
  Bytes history = rig.console.peer.decrypt_client(rig.console.peer.packets(1)[0].raw, 12, 4);
  EXPECT_EQ(to_hex(history), "808bff");

  // rumble, trigger effects and connection quality
  rig.console.send_data(7, hex("01 80 40"));
  // One byte short: it must lead to the log line checked below and not to a rumble event.
  rig.console.send_data(7, hex("01 80"));
  Bytes triggers(25);
  // Each byte holds its own offset, so the values checked below tell where a field was read: the
  // types from bytes 1 and 2, left[0] from byte 5 and right[9] from byte 24, the last one.
  for (size_t i = 0; i < triggers.size(); i++) triggers[i] = static_cast<uint8_t>(i);
  rig.console.send_data(11, triggers);
  rig.console.send_connection_quality();
  ASSERT_TRUE(wait_until([&] { return rig.has_event(ROVEND_EVENT_TRIGGER_EFFECTS); }));
  // The connection quality message is checked through the log and the bitrate, so the test waits
  // for the log line before it reads the value.
  ASSERT_TRUE(wait_until([&] { return rig.ts.log.has("StreamConnection measured bitrate: "); }));
  EXPECT_TRUE(rig.ts.log.has("StreamConnection got rumble packet with size 0x2 < 3"));
  {
    std::lock_guard<std::mutex> lock(rig.m);
    for (auto &e : rig.events) {
      if (e.type == ROVEND_EVENT_RUMBLE) {
        EXPECT_EQ(e.raw.rumble.unknown, 1);
        EXPECT_EQ(e.raw.rumble.left, 0x80);
        EXPECT_EQ(e.raw.rumble.right, 0x40);
      }
      if (e.type == ROVEND_EVENT_TRIGGER_EFFECTS) {
        EXPECT_EQ(e.raw.trigger_effects.type_left, 1);
        EXPECT_EQ(e.raw.trigger_effects.type_right, 2);
        EXPECT_EQ(e.raw.trigger_effects.left[0], 5);
        EXPECT_EQ(e.raw.trigger_effects.right[9], 24);
      }
    }
  }
  EXPECT_GT(rovend_stream_connection_bitrate(&rig.ts.s->stream_connection), 0.0);

  // A stop asked for by this side ends the run as canceled; ServerShuttingDown shows the other
  // outcome, disconnected.
  EXPECT_EQ(rig.stop(), ROVEND_ERR_CANCELED);
  EXPECT_TRUE(rig.ts.log.has("StreamConnection was requested to stop"));
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard<std::mutex> lock(rig.console.m);
    return rig.console.client_disconnect_reason == "Client Disconnecting";
  }));
  for (const char *line : {"StreamConnection sending big", "BANG received", "StreamConnection successfully received bang",
                           "StreamConnection successfully received streaminfo", "StreamConnection is disconnecting",
                           "StreamConnection sending Disconnect", "StreamConnection closed takion"})
    EXPECT_TRUE(rig.ts.log.has(line)) << line;
}

// The PS4 side of the differences: a launch spec without codec fields, client version 9,
// controller type 2 and the shorter feedback state. The codec is set to H265 on purpose, to show
// that it is left out of the text.
TEST_F(StreamConnection, Ps4LaunchSpecAndController) {
  StreamRig rig(71, false, [](rovend_connect_info_t &info) {
    rovend_connect_video_profile_preset(&info.video_profile, ROVEND_VIDEO_RESOLUTION_PRESET_720p,
                                        ROVEND_VIDEO_FPS_PRESET_30);
    info.video_profile.codec = ROVEND_CODEC_H265;
  });
  rig.ts.s->rtt_us = 1000;
  rig.console.set_resolutions({{320, 240, clip().header}});
  rig.start();
  ASSERT_TRUE(rig.wait_connected()) << rig.ts.log.text();
  ASSERT_TRUE(wait_until([&] { return rig.console.count(ROVEND_TAKION_MSG_CONTROLLER_CONNECTION) >= 1; }));
  {
    std::lock_guard<std::mutex> lock(rig.console.m);
    EXPECT_EQ(rig.console.launchspec, kPs4Launchspec);
    EXPECT_EQ(rig.console.client_version, 9u);
    EXPECT_EQ(rig.console.controller_type, 2u);
  }
  ASSERT_TRUE(wait_until([&] { return !rig.console.peer.packets(6).empty(); }));
  EXPECT_EQ(rig.console.peer.packets(6)[0].raw.size(), 37u) << "the version 9 feedback state";
  EXPECT_EQ(rig.stop(), ROVEND_ERR_CANCELED);
}

TEST_F(StreamConnection, BigMessageCutForTheSmallerMtu) {
  StreamRig rig(72, true);
  rig.ts.s->mtu_in = 1454;
  // The smaller of the two MTUs must decide the size of the pieces, so the outbound one is lowered
  // and the inbound one left at its full value.
  rig.ts.s->mtu_out = 576;
  rig.console.set_resolutions({{320, 240, clip().header}});
  rig.start();
  ASSERT_TRUE(rig.wait_connected()) << rig.ts.log.text();
  auto chunks = rig.console.peer.chunks();
  // the first message of the connection is the big one
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size, 500u);
  EXPECT_EQ(chunks[0].flags, 0);
  EXPECT_FALSE(chunks[0].continuation);
  size_t i = 1, total = 500;
  // Flags 0 means that more pieces follow and 1 marks the last. The loop adds up the middle pieces
  // and stops at the first one with other flags.
  for (; i < chunks.size() && chunks[i].flags == 0; i++) {
    EXPECT_TRUE(chunks[i].continuation);
    EXPECT_EQ(chunks[i].size, 501u);
    total += chunks[i].size;
  }
  // Guards the index below in case the pieces run out without a closing one.
  ASSERT_LT(i, chunks.size());
  EXPECT_TRUE(chunks[i].continuation);
  EXPECT_EQ(chunks[i].flags, 1);
  EXPECT_LE(chunks[i].size, 500u);
  // Needs at least one middle piece: a first piece of 500 and a last one of at most 500 cannot
  // exceed 1000, whereas 500 + 501 already do.
  EXPECT_GT(total + chunks[i].size, 1000u);
  // Declared after rig and so released before it, which keeps the rig's destructor from stopping
  // the stream with the console's mutex held.
  std::lock_guard<std::mutex> lock(rig.console.m);
  EXPECT_EQ(rig.console.session_key, "SessionIdOfThisStream12345") << "the pieces make the whole message";
}

// The stream info cannot be used until the bang has been handled, so it must be kept and not
// dropped. Reaching the connected event proves that it was taken up later, as a set-up without
// stream info fails (see FailedSetUps).
TEST_F(StreamConnection, EarlyStreamInfoIsHandledAfterTheBang) {
  StreamRig rig(73, true);
  rig.console.streaminfo_early = true;
  rig.console.set_resolutions({{320, 240, clip().header}});
  rig.start();
  ASSERT_TRUE(rig.wait_connected()) << rig.ts.log.text();
  EXPECT_TRUE(rig.ts.log.has("StreamConnection received streaminfo early, saving ..."));
  EXPECT_LT(rig.ts.log.index_of("StreamConnection received streaminfo early"),
            rig.ts.log.index_of("BANG received"));
  EXPECT_EQ(rig.stop(), ROVEND_ERR_CANCELED);
}

TEST_F(StreamConnection, ServerShuttingDown) {
  StreamRig rig(74, true);
  rig.console.set_resolutions({{320, 240, clip().header}});
  rig.start();
  ASSERT_TRUE(rig.wait_connected());
  rig.console.send_disconnect("Server shutting down");
  // Waits for done before joining: if the run does not end by itself, the test fails here and the
  // destructor stops it, where a bare join would hang.
  ASSERT_TRUE(wait_until([&] { return rig.done.load(); }));
  EXPECT_EQ(rig.join(), ROVEND_ERR_DISCONNECTED);
  ASSERT_NE(rig.ts.s->stream_connection.remote_disconnect_reason, nullptr);
  EXPECT_STREQ(rig.ts.s->stream_connection.remote_disconnect_reason, "Server shutting down");
  EXPECT_TRUE(rig.ts.log.has("Remote disconnected from StreamConnection with reason \"Server shutting down\""));
  EXPECT_TRUE(rig.ts.log.has("StreamConnection closing after Remote disconnected"));
}

TEST_F(StreamConnection, FailedSetUps) {
  // One fault on the console's side and how the set-up must end. disconnect_sent is false where
  // the handshake fails, because there is no connection yet to send the message on.
  struct Case {
    const char *name;
    std::function<void(StreamResponder &)> setup;
    RovendErrorCode result;
    const char *line;
    bool disconnect_sent;
  } cases[] = {
      {"bad console key signature", [](StreamResponder &c) { c.bad_signature = true; }, ROVEND_ERR_UNKNOWN,
       "StreamConnection failed to derive secret from bang", true},
      {"version refused", [](StreamResponder &c) { c.version_accepted = false; }, ROVEND_ERR_UNKNOWN,
       "StreamConnection bang remote didn't accept version", true},
      {"no stream info", [](StreamResponder &c) { c.send_streaminfo = false; }, ROVEND_ERR_UNKNOWN,
       "StreamConnection streaminfo receive timeout", true},
      {"no handshake", [](StreamResponder &c) { c.peer.answer_handshake = false; }, ROVEND_ERR_TIMEOUT,
       "StreamConnection Takion connect failed", false},
  };
  int host = 75;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StreamRig rig(host++, true);
    rig.console.set_resolutions({{320, 240, clip().header}});
    c.setup(rig.console);
    rig.start();
    // Joined without a stop, since each of these set-ups has to end by itself; the longest waits
    // run into stream_timeout_ms.
    EXPECT_EQ(rig.join(), c.result);
    EXPECT_TRUE(rig.ts.log.has(c.line)) << rig.ts.log.text();
    EXPECT_FALSE(rig.has_event(ROVEND_EVENT_CONNECTED));
    // the console reads the disconnect on its own thread; one that is not sent is given a moment to show up
    auto disconnect_seen = [&] {
      std::lock_guard<std::mutex> lock(rig.console.m);
      return rig.console.client_disconnect_reason == "Client Disconnecting";
    };
    if (c.disconnect_sent) {
      EXPECT_TRUE(wait_until(disconnect_seen));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_FALSE(disconnect_seen());
    }
  }
}

TEST_F(StreamConnection, PadInfoEvents) {
  StreamRig rig(80, true);
  rig.console.set_resolutions({{320, 240, clip().header}});
  rig.start();
  ASSERT_TRUE(rig.wait_connected());
  // Builds the short layout of 17 bytes. The long one of 25 bytes has the same fields 8 bytes
  // further on: the player index moves from 0 to 8, the colour from 1 to 9 and the intensities
  // from 12 and 13 to 20 and 21.
  auto pad = [](uint8_t player, uint8_t r, uint8_t g, uint8_t b, uint8_t reset, uint8_t haptic, uint8_t trigger) {
    Bytes p(17, 0);
    p[0] = player;
    p[1] = r;
    p[2] = g;
    p[3] = b;
    p[4] = reset;
    p[12] = haptic;
    p[13] = trigger;
    return p;
  };
  // The events from position from onwards. It works on one copy, so both iterators belong to the
  // same vector, and a mark stays valid because events are never removed.
  auto since = [&](size_t from) {
    auto t = rig.event_types();
    return std::vector<RovendEventType>(t.begin() + static_cast<long>(from), t.end());
  };
  size_t mark = rig.event_types().size();
  rig.console.send_data(9, pad(0, 0, 0, 0, 1, 1, 1));  // motion reset only; colour, index, intensities unchanged
  ASSERT_TRUE(wait_until([&] { return since(mark).size() >= 1; }));
  EXPECT_EQ(since(mark), (std::vector<RovendEventType>{ROVEND_EVENT_MOTION_RESET}));

  mark = rig.event_types().size();
  // The reset flag gives an event again although it was already 1 in the message before, while the
  // colour is reported because it changed.
  rig.console.send_data(9, pad(0, 0x10, 0x20, 0x30, 1, 1, 1));  // motion reset, then the colour
  ASSERT_TRUE(wait_until([&] { return since(mark).size() >= 2; }));
  EXPECT_EQ(since(mark), (std::vector<RovendEventType>{ROVEND_EVENT_MOTION_RESET, ROVEND_EVENT_LED_COLOR}));

  mark = rig.event_types().size();
  // Repeats the colour of the message before and leaves the reset byte at 0, so neither may give
  // an event: the three changed values are all that is expected, the intensities before the player
  // index.
  Bytes long_layout(25, 0);
  long_layout[1] = 7;  // answering feedback packet 7
  long_layout[8] = 2;  // player index
  long_layout[9] = 0x10;
  long_layout[10] = 0x20;
  long_layout[11] = 0x30;
  long_layout[20] = 2;  // haptic intensity: medium
  long_layout[21] = 3;  // trigger intensity: weak
  rig.console.send_data(9, long_layout);
  // 20 bytes is 0x14, the size named in the log line awaited below; no event may come of it.
  rig.console.send_data(9, Bytes(20, 0));  // neither layout
  ASSERT_TRUE(wait_until([&] { return since(mark).size() >= 3; }));
  EXPECT_EQ(since(mark), (std::vector<RovendEventType>{ROVEND_EVENT_HAPTIC_INTENSITY, ROVEND_EVENT_TRIGGER_INTENSITY,
                                                       ROVEND_EVENT_PLAYER_INDEX}));
  {
    std::lock_guard<std::mutex> lock(rig.m);
    auto &e = rig.events;
    // Counted from the end, because the events of the connection and of the earlier messages stand
    // in front.
    EXPECT_EQ(e[e.size() - 3].raw.intensity, 2);
    EXPECT_EQ(e[e.size() - 2].raw.intensity, 3);
    EXPECT_EQ(e[e.size() - 1].raw.player_index, 2);
    for (auto &ev : e) {
      if (ev.type == ROVEND_EVENT_LED_COLOR) {
        EXPECT_EQ(ev.raw.led_state.b, 0x30);
      }
    }
  }
  ASSERT_TRUE(wait_until([&] { return rig.ts.log.has("StreamConnection got pad info with size 0x14 not equal to 0x19 or 0x11"); }));
  EXPECT_TRUE(rig.ts.log.has("Set haptic intensity to: Medium"));
  EXPECT_TRUE(rig.ts.log.has("Set adaptive trigger intensity to: Weak"));
  EXPECT_TRUE(rig.ts.log.has("Setting motion control origin to current position"));
  EXPECT_EQ(rig.stop(), ROVEND_ERR_CANCELED);
}

}  // namespace
