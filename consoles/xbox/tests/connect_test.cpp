// The connection sequence on the scripted peer and services: the offer body, the answer's status and sdp rules, the
// candidate exchange (skipped and stripped lines, a refused one logged, none gathered, gathering that never ends),
// the channel table of one or two attempts, a peer that cannot be made, the access key and the session path checks.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "xbox/home/api.h"
#include "json/reader.h"
#include "json/writer.h"
#include "xbox/lib/error.h"
#include "support/fake_peer.h"
#include "support/fake_sink.h"
#include "support/stream_fixture.h"
#include "support/fake_services.h"
#include "xbox/transport/connect.h"
#include "xbox/transport/stream.h"
#include "xbox/transport/workers.h"

namespace {

using namespace std::chrono_literals;
using test_support::AddedCandidate;
using test_support::FakeXbox;
using test_support::Reply;
using xbox::transport::XboxStreamStatus;
using Kind = XboxStreamStatus::Kind;

const std::string kSdp = "/rA/v5/sessions/home/S1/sdp";
const std::string kIce = "/rA/v5/sessions/home/S1/ice";

using test_support::exchange_of;

struct Fixture : test_support::StreamFixture {
  std::optional<xbox::home::HomeApi> session;
  std::shared_ptr<xbox::transport::PeerConnection> peer;

  Fixture() { factory.script.local = {{"candidate:1 1 UDP 2122 10.0.0.7 5000 typ host", "0", 0}}; }
  void make_shared_record() { make_record(); }
  xbox::Status run() {
    make_record();
    return xbox::transport::connect(shared, session, peer, *shared->pad_sender, factory, workers,
                                    shared->stop_token());
  }
  std::string body(const std::string& method_path, std::size_t i = 0) const { return fake.sent(method_path).at(i).body; }
};

// The successful sequence runs into the loop, which gives up after 30 s without a picture on the script clock.
const std::string kNoPicture(xbox::transport::kNoPictureText);

TEST(XboxConnect, OfferBodyCandidatesAndChannels) {
  Fixture f;
  f.factory.script.offer =
      "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 102\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"
      "a=fmtp:111 minptime=10;useinbandfec=1\r\n";
  const auto r = f.run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), kNoPicture);

  // the stack keeps the unedited offer; only the service gets the stereo edit
  const auto pc = f.factory.last();
  EXPECT_EQ(pc->local_description(), f.factory.script.offer);
  EXPECT_EQ(f.body("POST " + kSdp),
            R"({"configuration":{"chat":{"maxVersion":1,"minVersion":1},"chatConfiguration":{"bytesPerSample":2,)"
            R"("expectedClipDurationMs":20,"format":{"codec":"opus","container":"webm"},"numChannels":1,)"
            R"("sampleFrequencyHz":24000},"control":{"maxVersion":3,"minVersion":1},"input":{"maxVersion":8,)"
            R"("minVersion":1},"message":{"maxVersion":1,"minVersion":1}},"messageType":"offer","sdp":"v=0\r\n)"
            R"(m=video 9 UDP/TLS/RTP/SAVPF 102\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n)"
            R"(a=fmtp:111 minptime=10;useinbandfec=1;stereo=1\r\n"})");
  EXPECT_EQ(pc->remote_description(), "v=0 answer");
  EXPECT_EQ(f.body("POST " + kIce),
            R"({"candidate":[{"candidate":"candidate:1 1 UDP 2122 10.0.0.7 5000 typ host","messageType":)"
            R"("iceCandidate","sdpMLineIndex":"0","sdpMid":"0"}],"messageType":"iceCandidate"})");

  ASSERT_EQ(pc->specs().size(), 4u);
  const char* labels[] = {"input", "chat", "control", "message"};
  const char* protocols[] = {"1.0", "chatV1", "controlV1", "messageV1"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(pc->specs()[i].label, labels[i]);
    EXPECT_EQ(pc->specs()[i].protocol, protocols[i]);
    EXPECT_EQ(pc->specs()[i].ordered, i == 0) << labels[i];
  }
  // tests leave the STUN host empty: no server
  ASSERT_EQ(f.factory.configs.size(), 1u);
  EXPECT_TRUE(f.factory.configs[0].stun_urls.empty());
  EXPECT_EQ(f.shared->status().kind, Kind::Connecting);
  // the 30 s rule: the last check at 30 s still waits, the one at 30.5 s ends the loop
  EXPECT_EQ(f.clock->elapsed(), 30500ms);
}

TEST(XboxConnect, TheStunServersAreTriedRelayFirst) {
  struct Case {
    const char *relay, *public1, *public2;
    std::vector<std::string> urls;
  } cases[] = {
      {"relay.test", "stun1.test", "stun2.test",
       {"stun:relay.test:3478", "stun:stun1.test:19302", "stun:stun2.test:19302"}},
      {"", "stun1.test", "stun2.test", {"stun:stun1.test:19302", "stun:stun2.test:19302"}},
      {"relay.test", "", "stun2.test", {"stun:relay.test:3478", "stun:stun2.test:19302"}},
      {"", "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.relay) + "," + c.public1 + "," + c.public2);
    Fixture f;
    f.ctx->services.stun_host = c.relay;
    f.ctx->services.stun_public_host1 = c.public1;
    f.ctx->services.stun_public_host2 = c.public2;
    EXPECT_EQ(xbox::transport::stun_urls(f.ctx->services), c.urls);
    (void)f.run();
    ASSERT_EQ(f.factory.configs.size(), 1u);
    EXPECT_EQ(f.factory.configs[0].stun_urls, c.urls) << "the connection is made with all of them, in order";
  }
}

TEST(XboxConnect, TheConsolesAnswer) {
  struct Case {
    const char* name;
    std::string answer;  // the exchange's content
    std::string error;   // connect's error ("" the loop's)
  };
  const Case cases[] = {
      {"no status is accepted", R"({"sdp":"v=0 answer"})", ""},
      {"an empty status is accepted", R"({"sdp":"v=0 answer","status":""})", ""},
      {"a status of another kind is accepted", R"({"sdp":"v=0 answer","status":5})", ""},
      {"letter case counts", R"({"sdp":"v=0 answer","status":"Success"})",
       "the console refused the stream: Success"},
      {"another status", R"({"sdp":"v=0 answer","status":"noCapacity"})",
       "the console refused the stream: noCapacity"},
      {"no sdp", R"({"status":"success"})", "the console sent no answer"},
      {"an sdp that is no text", R"({"sdp":7})", "the console sent no answer"},
      {"not JSON", "v=0", "unexpected answer: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.fake.script("GET " + kSdp, {{.body = exchange_of(c.answer)}});
    const auto r = f.run();
    ASSERT_FALSE(r.ok());
    if (c.error.empty()) {
      EXPECT_EQ(r.error().text(), kNoPicture);
    } else {
      EXPECT_EQ(r.error().text().substr(0, c.error.size()), c.error);
      EXPECT_EQ(f.fake.count("POST " + kIce), 0u);
      EXPECT_EQ(f.factory.last()->remote_description(), "");
    }
  }
}

TEST(XboxConnect, RemoteCandidates) {
  Fixture f;
  f.factory.script.local.clear();  // none gathered: the list goes out empty
  f.factory.script.refused = {"candidate:2 1 UDP 1 10.0.0.9 6000 typ host"};
  f.fake.script("GET " + kIce,
                {{.body = exchange_of(R"([{"candidate":"a=candidate:1 1 UDP 1 10.0.0.8 5000 typ host","sdpMid":"0",)"
                                   R"("sdpMLineIndex":0},)"
                                   R"({"candidate":"a=a=candidate:2 1 UDP 1 10.0.0.9 6000 typ host","sdpMid":"0",)"
                                   R"("sdpMLineIndex":"1"},)"
                                   R"({"candidate":"a=end-of-candidates","sdpMid":"0","sdpMLineIndex":0},)"
                                   R"({"candidate":"candidate:3 1 UDP 1 10.0.0.10 7000 typ host","sdpMid":"1",)"
                                   R"("sdpMLineIndex":2}])")}});
  const auto r = f.run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), kNoPicture);
  EXPECT_EQ(f.body("POST " + kIce), R"({"candidate":[],"messageType":"iceCandidate"})");
  EXPECT_EQ(f.factory.last()->added(),
            (std::vector<AddedCandidate>{{"candidate:1 1 UDP 1 10.0.0.8 5000 typ host", "0", 0},
                                         {"candidate:3 1 UDP 1 10.0.0.10 7000 typ host", "1", 2}}));
  // the log names the text as received
  const auto lines = f.sink->log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "3 candidate a=a=candidate:2 1 UDP 1 10.0.0.9 6000 typ host: refused by the stack"),
            lines.end());
}

TEST(XboxConnect, GatheringThatNeverEndsIsWaitedForFiveSeconds) {
  Fixture f;
  f.factory.script.gathers = false;
  const auto r = f.run();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), kNoPicture);
  ASSERT_FALSE(f.clock->sleeps().empty());
  EXPECT_EQ(f.clock->sleeps().front(), 5s);
  EXPECT_EQ(f.fake.count("POST " + kIce), 1u);
}

TEST(XboxConnect, FailuresBeforeTheExchange) {
  {
    SCOPED_TRACE("an empty access key: nothing is asked of any service");
    Fixture f;
    f.ctx->services.access_key.clear();
    const auto r = f.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "the Xbox access key is not set");
    EXPECT_TRUE(f.fake.paths().empty());
    EXPECT_EQ(f.factory.made(), 0u);
  }
  {
    SCOPED_TRACE("the stack cannot make the connection");
    Fixture f;
    f.factory.fail = true;
    const auto r = f.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "WebRTC: no engine");
    EXPECT_FALSE(f.peer);
    EXPECT_EQ(f.shared->status().kind, Kind::Connecting);
  }
  {
    SCOPED_TRACE("the session has no path");
    Fixture f;
    f.fake.script("POST /rA/v5/sessions/home/play", {{.body = R"({"sessionPath":""})"}});
    f.fake.script("GET /rA//state", {{.body = R"({"state":"Provisioned"})"}});
    f.fake.script("GET /rA//configuration", {{.body = R"({"keepAlivePulseInSeconds":60})"}});
    const auto r = f.run();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "no session");
    EXPECT_TRUE(f.peer);  // left for the teardown to close
    EXPECT_EQ(f.fake.count("POST " + kSdp), 0u);
  }
}

TEST(XboxOpenChannels, SecondAttemptReplacesEveryEntryAndAFailureKeepsTheFirstOnes) {
  Fixture f;
  f.make_shared_record();
  auto first = xbox::transport::open_channels(f.shared, f.factory, f.workers);
  ASSERT_TRUE(first.ok());
  auto first_peer = f.factory.last();
  auto second = xbox::transport::open_channels(f.shared, f.factory, f.workers);
  ASSERT_TRUE(second.ok());
  auto second_peer = f.factory.last();
  for (const char* label : {"input", "chat", "control", "message"}) {
    second_peer->fake_channel(label)->set_state(xbox::transport::DataChannel::ReadyState::Open);
    first_peer->fake_channel(label)->set_state(xbox::transport::DataChannel::ReadyState::Open);
    EXPECT_EQ(xbox::transport::channel(*f.shared, label), second_peer->fake_channel(label)) << label;
  }

  Fixture g;
  g.make_shared_record();
  g.factory.script.fail_channel_at = 2;
  auto failed = xbox::transport::open_channels(g.shared, g.factory, g.workers);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "WebRTC: no channel control");
  auto pc = g.factory.last();
  for (const char* label : {"input", "chat"}) pc->fake_channel(label)->set_state(xbox::transport::DataChannel::ReadyState::Open);
  EXPECT_TRUE(xbox::transport::channel(*g.shared, "input"));
  EXPECT_TRUE(xbox::transport::channel(*g.shared, "chat"));
  EXPECT_FALSE(pc->fake_channel("control"));
  EXPECT_EQ(pc->close_calls(), 1);
}

}  // namespace
