// The stream loop on the script clock (keep-alives, timing reports with their keyframe requests, gamepad reports,
// Playing, the 30 s rule, a final status from a callback) and the session with its teardown (a stop in the loop and
// while waking, a stop before the start, a failed connect, a close that hangs, a DELETE that is never answered).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "xbox/home/api.h"
#include "json/writer.h"
#include "xbox/lib/error.h"
#include "support/fake_channel.h"
#include "support/fake_peer.h"
#include "support/fake_sink.h"
#include "support/stream_fixture.h"
#include "support/fake_services.h"
#include "xbox/transport/connect.h"
#include "xbox/transport/events.h"
#include "xbox/transport/messages.h"
#include "xbox/transport/run.h"
#include "xbox/transport/stream.h"
#include "xbox/transport/workers.h"

namespace {

using namespace std::chrono_literals;
using test_support::FakeChannel;
using test_support::FakeXbox;
using test_support::Recorded;
using xbox::transport::DataChannel;
using xbox::transport::XboxStreamStatus;
using Kind = XboxStreamStatus::Kind;
using Duration = std::chrono::steady_clock::duration;

const std::string kKeepAlive = "POST /rA/v5/sessions/home/S1/keepalive";
const std::string kDelete = "DELETE /rA/v5/sessions/home/S1";

using Sink = test_support::RecordingSink;

// An input report's type and its timestamp in seconds since the stream started.
std::pair<std::uint16_t, double> report(const std::vector<std::uint8_t>& r) {
  double ms = 0;
  std::memcpy(&ms, r.data() + 6, sizeof ms);
  return {static_cast<std::uint16_t>(r[0] | r[1] << 8), ms / 1000.0};
}

std::vector<double> times_of(const std::vector<std::vector<std::uint8_t>>& reports, std::uint16_t type) {
  std::vector<double> out;
  for (const auto& r : reports) {
    if (report(r).first == type) out.push_back(report(r).second);
  }
  return out;
}

struct Loop {
  std::shared_ptr<test_support::ScriptClock> clock = std::make_shared<test_support::ScriptClock>();
  FakeXbox fake;
  std::shared_ptr<xbox::Context> ctx = fake.context(clock->clock());
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();
  std::shared_ptr<xbox::transport::XboxStreamShared> shared =
      std::make_shared<xbox::transport::XboxStreamShared>("F1", nullptr, sink, clock->clock());
  std::shared_ptr<FakeChannel> input = std::make_shared<FakeChannel>("input");
  std::shared_ptr<FakeChannel> control = std::make_shared<FakeChannel>("control");
  std::optional<xbox::home::HomeApi> session;
  std::mutex mu;
  std::vector<double> keep_alives;  // seconds since the start

  Loop() {
    xbox::transport::register_channel(*shared, input);
    xbox::transport::register_channel(*shared, control);
    session = xbox::home::HomeApi::make(ctx, {"GS", {fake.origin() + "/rA"}}, 1080).value();
    session->session_path = "v5/sessions/home/S1";
    fake.script(kKeepAlive, {{.status = 200, .body = "{}"}});
    fake.on_request([this](const Recorded& r) {
      if (r.method + " " + r.path != kKeepAlive) return;
      std::lock_guard lock(mu);
      keep_alives.push_back(std::chrono::duration<double>(clock->elapsed()).count());
    });
  }
  xbox::Status run(std::uint32_t keep_alive_s) {
    return xbox::transport::stream_loop(*shared, *session, keep_alive_s, *shared->pad_sender, shared->stop_token());
  }
  // `pictures` goes up by one every second from `from` to `to`.
  void pictures_between(int from, int to) {
    for (int s = from; s <= to; ++s) clock->at(std::chrono::seconds(s), [this] { shared->counters->pictures++; });
  }
  void end_at(Duration t) {
    clock->at(t, [this] { xbox::transport::set_status(*shared, {Kind::Ended, "The Xbox ended the stream."}); });
  }
  std::size_t keyframe_requests() const {
    std::size_t n = 0;
    for (const std::string& t : control->texts()) n += t == xbox::transport::keyframe_request_message() ? 1 : 0;
    return n;
  }
};

TEST(XboxStreamLoop, NoPictureEndsItAfterThirtySeconds) {
  Loop l;
  const auto r = l.run(5);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), xbox::transport::kNoPictureText);
  EXPECT_EQ(l.clock->elapsed(), 30500ms);
  EXPECT_EQ(l.keep_alives, (std::vector<double>{5, 10, 15, 20, 25, 30}));
  EXPECT_EQ(times_of(l.input->binaries(), 1), (std::vector<double>{2, 12, 22}));
  // no picture before any report tick: a request at each
  EXPECT_EQ(l.keyframe_requests(), 3u);
  EXPECT_EQ(l.shared->status().kind, Kind::Starting);
}

TEST(XboxStreamLoop, PicturesPlayingAndKeyframeRequests) {
  struct Case {
    const char* name;
    int pictures_from, pictures_to;
    std::size_t requests;
  };
  const Case cases[] = {
      {"pictures all along: Playing, no request", 1, 45, 0},
      {"pictures stop after 5 s: a request at 22, 32 and 42 s, no end by the 30 s rule", 1, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Loop l;
    // probes run inside the waits: the one at 0.9 s before the check at 1 s, the one at 1.1 s after it
    std::vector<Kind> seen;
    l.clock->at(900ms, [&] { seen.push_back(l.shared->status().kind); });
    l.pictures_between(c.pictures_from, c.pictures_to);
    l.clock->at(1100ms, [&] { seen.push_back(l.shared->status().kind); });
    l.end_at(45200ms);
    const auto r = l.run(60);
    ASSERT_TRUE(r.ok()) << r.error().text();
    // the first check after the first picture (1 s) is the one at 1 s itself
    EXPECT_EQ(seen, (std::vector<Kind>{Kind::Starting, Kind::Playing}));
    EXPECT_EQ(l.clock->elapsed(), 45500ms);  // the next check tick
    EXPECT_EQ(l.shared->status(), (XboxStreamStatus{Kind::Ended, "The Xbox ended the stream."}));
    EXPECT_EQ(l.keyframe_requests(), c.requests);
    EXPECT_EQ(l.keep_alives, std::vector<double>{});
  }
}

TEST(XboxStreamLoop, ClosedControlChannelAtAReportTickStillMovesTheCount) {
  Loop l;
  l.clock->at(1s, [&] { l.shared->counters->pictures = 1; });
  l.clock->at(11s, [&] {
    l.shared->counters->pictures = 2;
    l.control->set_state(DataChannel::ReadyState::Closing);
  });
  l.clock->at(12500ms, [&] { l.control->set_state(DataChannel::ReadyState::Open); });
  l.end_at(23s);
  ASSERT_TRUE(l.run(60).ok());
  // 2 s: 1 against 0; 12 s: 2 against 1 (closed anyway); 22 s: 2 against 2, a request
  EXPECT_EQ(l.keyframe_requests(), 1u);
}

TEST(XboxStreamLoop, GamepadReportsUntilTheQueueCloses) {
  Loop l;
  l.fake.script(kKeepAlive, {{.status = 503, .body = "busy"}});
  xbox::transport::PadQueue& pads = *l.shared->pad_sender;
  l.clock->at(1s, [&] {
    pads.push({.buttons = 1 << 4});
    pads.push({.buttons = 1 << 5, .lx = -200});
  });
  l.clock->at(3s, [&] {
    pads.push({.rt = 900});
    pads.close();
    pads.push({.buttons = 2});  // after the close: dropped
  });
  l.shared->counters->pictures = 1;
  l.end_at(25s);
  ASSERT_TRUE(l.run(10).ok());
  EXPECT_EQ(times_of(l.input->binaries(), 2), (std::vector<double>{1, 1, 3}));
  EXPECT_EQ(times_of(l.input->binaries(), 1), (std::vector<double>{2, 12, 22}));
  EXPECT_EQ(l.keep_alives, (std::vector<double>{10, 20}));
  // sequence numbers in sending order
  std::uint32_t expected = 0;
  for (const auto& r : l.input->binaries()) {
    std::uint32_t seq = 0;
    std::memcpy(&seq, r.data() + 2, 4);
    EXPECT_EQ(seq, expected++);
  }
  const auto lines = l.sink->log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("2 keep-alive: HTTP 503 from 127.0.0.1", 0), 0u) << lines[0];
}

TEST(XboxStreamLoop, NoSessionPathFailsEachKeepAliveOnly) {
  Loop l;
  l.session->session_path.reset();
  l.shared->counters->pictures = 1;
  l.end_at(21s);
  ASSERT_TRUE(l.run(10).ok());
  EXPECT_EQ(l.sink->log_lines(), (std::vector<std::string>{"2 keep-alive: no session", "2 keep-alive: no session"}));
}

// The whole session on the scripted services and peer.
struct Session : test_support::StreamFixture {
  Session() {
    // the teardown's limits are waited for in real time, as a hung call would be
    clock->patient = [](Duration d) { return d == 3s || d == 5s; };
    make_record();
  }
  void run() { xbox::transport::run_stream(shared, *shared->pad_sender, factory, workers); }
};

TEST(XboxRunStream, StopInTheLoopTearsDownInOrder) {
  Session s;
  s.clock->at(2s, [&] {
    s.shared->counters->pictures = 1;
    for (const char* label : {"input", "control"}) s.factory.last()->fake_channel(label)->set_state(DataChannel::ReadyState::Open);
  });
  s.clock->at(4s, [&] { s.shared->request_stop(); });
  s.run();
  EXPECT_EQ(s.shared->status().kind, Kind::Playing);  // a stop leaves the status as it was
  EXPECT_EQ(s.factory.last()->close_calls(), 1);
  EXPECT_FALSE(xbox::transport::channel(*s.shared, "input"));
  EXPECT_EQ(s.fake.count(kDelete), 1u);
  EXPECT_EQ(s.fake.paths().back(), kDelete);
  for (const std::string& line : s.sink->log_lines()) EXPECT_NE(line.rfind("1 ", 0), 0u) << line;
}

TEST(XboxRunStream, StopsBeforeAndDuringTheStart) {
  {
    SCOPED_TRACE("a stop before the session starts: nothing is sent");
    Session s;
    s.shared->request_stop();
    s.run();
    EXPECT_TRUE(s.fake.paths().empty());
    EXPECT_EQ(s.shared->status().kind, Kind::Starting);
  }
  {
    SCOPED_TRACE("a stop while the console wakes: the status stays, there is no session to end");
    Session s;
    s.fake.script("GET /rA/v6/servers/home", {{.body = R"({"results":[{"serverId":"F1","powerState":"Off"}]})"}});
    s.fake.script("POST /cmd/commands", {{.status = 200}});
    s.clock->patient = nullptr;  // the start's waits of 3 s pass at once
    s.clock->at(1s, [&] { s.shared->request_stop(); });
    s.run();
    EXPECT_EQ(s.shared->status().kind, Kind::Waking);
    EXPECT_EQ(s.fake.count("POST /rA/v5/sessions/home/play"), 0u);
    EXPECT_EQ(s.fake.count(kDelete), 0u);
    EXPECT_EQ(s.factory.made(), 0u);
  }
}

TEST(XboxRunStream, StopDuringTheAnswerPollStillClosesAndEnds) {
  Session s;
  s.fake.script("GET /rA/v5/sessions/home/S1/sdp", {{.body = ""}});  // no answer yet: the poll waits 1 s each time
  s.clock->at(5s, [&] { s.shared->request_stop(); });
  s.run();
  EXPECT_EQ(s.shared->status().kind, Kind::Connecting);
  EXPECT_LE(s.fake.count("GET /rA/v5/sessions/home/S1/sdp"), 6u);
  EXPECT_EQ(s.factory.last()->close_calls(), 1);
  EXPECT_EQ(s.fake.paths().back(), kDelete);
  EXPECT_TRUE(s.sink->log_lines().empty());
}

TEST(XboxRunStream, FailuresBecomeTheFailedStatus) {
  {
    SCOPED_TRACE("no session path: the connection is closed, no DELETE");
    Session s;
    s.fake.script("POST /rA/v5/sessions/home/play", {{.body = R"({"sessionPath":""})"}});
    s.fake.script("GET /rA//state", {{.body = R"({"state":"Provisioned"})"}});
    s.fake.script("GET /rA//configuration", {{.body = "{}"}});
    s.run();
    EXPECT_EQ(s.shared->status(), (XboxStreamStatus{Kind::Failed, "no session"}));
    EXPECT_EQ(s.sink->log_lines().back(), "1 no session");
    EXPECT_EQ(s.factory.last()->close_calls(), 1);
    EXPECT_EQ(s.fake.paths().back(), "GET /rA//configuration");
  }
  {
    SCOPED_TRACE("a refused sign-in gets the user text");
    Session s;
    s.fake.script("POST /gs/v2/login/user", {{.status = 403, .body = "{}"}});
    s.run();
    EXPECT_EQ(s.shared->status(),
              (XboxStreamStatus{Kind::Failed, "Microsoft refused the sign-in for Remote Play. Sign in again in Source."}));
  }
  {
    SCOPED_TRACE("a final status set by a callback stays over the error that follows");
    Session s;
    s.clock->at(1s, [&] { xbox::transport::on_peer_state(*s.shared, xbox::transport::PeerState::Failed); });
    s.run();
    EXPECT_EQ(s.shared->status().kind, Kind::Failed);
    EXPECT_EQ(s.shared->status().text, xbox::transport::kUnreachableText);
  }
}

TEST(XboxRunStream, HungCloseAndSilentDeleteAreLeftBehind) {
  Session s;
  s.factory.script.close_hangs = true;
  s.fake.script(kDelete, {{.status = 200, .stall = 60s}});
  s.clock->patient = nullptr;  // neither will answer: the limits pass at once on the script clock
  s.clock->at(1s, [&] { s.shared->request_stop(); });
  s.run();
  // the run returned while the close still hangs and the DELETE is still unanswered
  const auto pc = s.factory.last();
  for (int i = 0; i < 2000 && pc->close_calls() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(pc->close_calls(), 1);
  const auto sleeps = s.clock->sleeps();
  ASSERT_GE(sleeps.size(), 2u);
  EXPECT_EQ(sleeps[sleeps.size() - 2], 3s);
  EXPECT_EQ(sleeps.back(), 5s);
  EXPECT_FALSE(xbox::transport::channel(*s.shared, "input"));
  pc->release_close();
}

TEST(XboxRunStream, ADeleteSlowerThanItsLimitStillReachesTheService) {
  // a stalled machine: the teardown's 5 s pass on the script clock before the DELETE is out
  Session s;
  s.clock->patient = nullptr;
  s.clock->at(1s, [&] { s.shared->request_stop(); });
  s.run();
  // the teardown moved on, and the session end goes out behind it: once, and last
  ASSERT_TRUE(test_support::eventually([&] { return s.fake.count(kDelete) > 0; }));
  EXPECT_EQ(s.fake.count(kDelete), 1u);
  EXPECT_EQ(s.fake.paths().back(), kDelete);
}

}  // namespace
