// The stream record: the final-status rule, the session start's phases and notes, the channel table's lookups of
// open channels only, text and input sends that drop silently, a replaced entry released, and the WebRTC error text.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/fake_channel.h"
#include "support/fake_services.h"
#include "support/test_clock.h"
#include "xbox/transport/input.h"
#include "xbox/transport/stream.h"
#include "xbox/transport/waits.h"

namespace {

using test_support::FakeChannel;
using xbox::transport::DataChannel;
using xbox::transport::XboxStreamShared;
using xbox::transport::XboxStreamStatus;
using Kind = XboxStreamStatus::Kind;
using State = DataChannel::ReadyState;

// Keeps log lines as kind and text and drops the media calls. There is no lock, so it suits tests
// that log from a single thread.
class LogSink final : public xbox::transport::MediaSink {
 public:
  void video(std::vector<std::uint8_t>) override {}
  void audio(std::span<const std::uint8_t>) override {}
  void rumble(std::uint32_t) override {}
  void log(std::uint8_t kind, std::string_view text) override {
    lines.push_back(std::to_string(kind) + " " + std::string(text));
  }
  std::vector<std::string> lines;
};

// Each stream gets a test clock of its own, and no sink unless the test passes one.
std::shared_ptr<XboxStreamShared> make_stream(std::shared_ptr<xbox::transport::MediaSink> sink = nullptr) {
  return std::make_shared<XboxStreamShared>(
      "F1", nullptr, std::move(sink), test_support::TestClock::shared(std::make_shared<test_support::TestClock>()));
}

TEST(XboxStreamStatus, AFinalStatusStays) {
  struct Case {
    const char* name;
    std::vector<XboxStreamStatus> writes;
    XboxStreamStatus result;
  };
  const XboxStreamStatus failed{Kind::Failed, "no picture"};
  const XboxStreamStatus ended{Kind::Ended, "closed"};
  // Failed and Ended are final, while the other states replace each other freely, even backwards.
  // The first final status wins together with its text: after ended, failed and starting, the
  // result is still Ended with "closed".
  const Case cases[] = {
      {"nothing written", {}, {Kind::Starting, ""}},
      {"plain states in any order", {{Kind::Playing}, {Kind::Waking}, {Kind::Connecting}}, {Kind::Connecting, ""}},
      {"playing after failed", {{Kind::Connecting}, failed, {Kind::Playing}}, failed},
      {"failed twice keeps the first text", {failed, {Kind::Failed, "later"}}, failed},
      {"failed after ended", {ended, failed, {Kind::Starting}}, ended},
  };
  for (const Case& c : cases) {
    auto s = make_stream();
    for (const XboxStreamStatus& w : c.writes) xbox::transport::set_status(*s, w);
    EXPECT_EQ(s->status(), c.result) << c.name;
  }
}

TEST(XboxStreamStatus, PhasesAndNotesOfTheSessionStart) {
  auto sink = std::make_shared<LogSink>();
  auto s = make_stream(sink);
  // Goes through the interface that the session start is given, so the calls below take the same
  // way as those of a real start.
  xbox::session::SessionProgress& progress = *s;
  progress.phase(0);
  EXPECT_EQ(s->status().kind, Kind::Waking);
  progress.phase(1);
  EXPECT_EQ(s->status().kind, Kind::WaitingForConsole);
  progress.note(2, "wake: HTTP 403 from h: no");
  s->log(4, "trace");
  // Notes of the session start and the stream's own log lines reach the sink by the same call,
  // with kind and text unchanged and in the order they were made.
  EXPECT_EQ(sink->lines, (std::vector<std::string>{"2 wake: HTTP 403 from h: no", "4 trace"}));
  xbox::transport::set_status(*s, {Kind::Failed, "stopped"});
  // A phase reported late must not bring a failed stream back to Waking.
  progress.phase(0);
  EXPECT_EQ(s->status(), (XboxStreamStatus{Kind::Failed, "stopped"}));

  EXPECT_EQ(xbox::transport::webrtc_error("ICE failed").text(), "WebRTC: ICE failed");
}

TEST(XboxStreamChannels, OnlyOpenChannelsAreFound) {
  auto s = make_stream();
  std::vector<std::shared_ptr<FakeChannel>> chans;
  for (const auto& [label, state] : {std::pair<const char*, State>{"input", State::Open},
                                     {"control", State::Connecting},
                                     {"chat", State::Closing},
                                     {"message", State::Closed}}) {
    // Channels are registered whatever their state; the state is looked at on each lookup, which
    // is why one entry can be missing now and found later.
    chans.push_back(std::make_shared<FakeChannel>(label, state));
    xbox::transport::register_channel(*s, chans.back());
  }
  EXPECT_EQ(xbox::transport::channel(*s, "input"), chans[0]);
  for (const char* label : {"control", "chat", "message", "video"}) {
    // A label that was never registered, such as "video", gives the same null as a channel that
    // isn't open, so callers need a single check.
    EXPECT_EQ(xbox::transport::channel(*s, label), nullptr) << label;
    xbox::transport::send_text(*s, label, "{}");  // dropped without a word
  }
  for (const auto& c : chans) EXPECT_TRUE(c->texts().empty()) << c->label();

  // the console closes "input": no lookups, nothing sent, but the entry stays (it answers again once open)
  chans[0]->set_state(State::Closed);
  EXPECT_EQ(xbox::transport::channel(*s, "input"), nullptr);
  // Sent while the channel is closed, this report is lost and not queued: the list of binaries is
  // still empty after the channel opens again.
  xbox::transport::send_input(*s, {1, 2, 3});
  chans[0]->set_state(State::Open);
  EXPECT_EQ(xbox::transport::channel(*s, "input"), chans[0]);
  EXPECT_TRUE(chans[0]->binaries().empty());

  // An empty text is a message like any other and must arrive, so emptiness is no reason to skip
  // the send.
  xbox::transport::send_text(*s, "input", "");
  xbox::transport::send_input(*s, {1, 2, 3});
  EXPECT_EQ(chans[0]->texts(), (std::vector<std::string>{""}));
  EXPECT_EQ(chans[0]->binaries(), (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}}));
  // The channel is open but its sends fail. Both calls must come back without an error, and the
  // count of binaries stays at the one sent before.
  chans[0]->fail_sends = true;
  xbox::transport::send_text(*s, "input", "lost");
  xbox::transport::send_input(*s, {4});
  EXPECT_EQ(chans[0]->binaries().size(), 1u);
}

TEST(XboxStreamChannels, AReplacedEntryIsReleased) {
  auto s = make_stream();
  auto first = std::make_shared<FakeChannel>("message");
  // Watches the channel without keeping it alive. With first moved into the table below, the table
  // holds the only strong reference, so expiry proves that the replacement let go of it.
  std::weak_ptr<FakeChannel> watch = first;
  xbox::transport::register_channel(*s, std::move(first));
  auto second = std::make_shared<FakeChannel>("message");
  xbox::transport::register_channel(*s, second);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(xbox::transport::channel(*s, "message"), second);
}

TEST(XboxStreamChannels, InputBeforeAnyChannelIsDropped) {
  auto s = make_stream();
  xbox::transport::send_input(*s, xbox::transport::build_metadata_report(*s));
  // The sequence number is taken when the report is built, not when it is sent, so it moves to 1
  // although the report went nowhere.
  EXPECT_EQ(s->input_seq.load(), 1u);
}

TEST(XboxStreamStop, StopWakesWaitsOnThePadQueue) {
  auto s = make_stream();
  // Pushed before the pop, so the pop finds an entry and has no need to wait. It also leaves the
  // queue empty for the second pop.
  s->pad_sender->push({.buttons = 0x10});
  auto got = s->pad_sender->pop(std::chrono::seconds(5), s->stop_token());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->buttons, 0x10);
  EXPECT_FALSE(s->stopping());
  s->request_stop();
  EXPECT_TRUE(s->stopping());
  const auto t0 = std::chrono::steady_clock::now();
  // The queue is empty and the stop already requested, so the pop has to notice a token triggered
  // before it was called and return nothing.
  EXPECT_FALSE(s->pad_sender->pop(std::chrono::seconds(20), s->stop_token()).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));  // not the wait's 20 s
}

// The teardown's limited steps: a work that returns, one that outlives its limit (its token triggered), and one whose
// thread the system refuses, which ends the step with an error instead of the program.
TEST(XboxStreamWaits, ALimitedRunReturnsTimesOutOrCannotStart) {
  const base::Clock clock;  // the steady clock: the work runs in real time
  // Shared and captured by value, because a work that outlives its limit can still be running
  // after run_limited has returned.
  auto ran = std::make_shared<std::atomic<int>>(0);

  auto quick = xbox::transport::run_limited(clock, std::chrono::seconds(3), [ran](std::stop_token) { ++*ran; });
  ASSERT_TRUE(quick.ok());
  // The result has two layers: ok says that the work could be started, and the value says whether
  // it returned within the limit.
  EXPECT_TRUE(*quick);
  EXPECT_EQ(ran->load(), 1);

  auto cut = std::make_shared<std::atomic<bool>>(false);
  // This work ends only when its token is triggered, so it exceeds the 100 ms. Running out of time
  // is reported as false and not as an error.
  auto slow = xbox::transport::run_limited(clock, std::chrono::milliseconds(100), [cut](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cut->store(true);
  });
  ASSERT_TRUE(slow.ok());
  EXPECT_FALSE(*slow);
  // The work may still be on its way out when the call returns, so the flag is polled and not read
  // once.
  EXPECT_TRUE(test_support::eventually([&] { return cut->load(); }, std::chrono::seconds(10)));

  // The last argument stands in for the starting of a thread; its false means that no thread could
  // be had. The counter must then stay at 1, from the first run.
  auto refused = xbox::transport::run_limited(
      clock, std::chrono::seconds(3), [ran](std::stop_token) { ++*ran; },
      [](std::function<void()>) { return false; });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "failed to spawn thread");
  EXPECT_EQ(ran->load(), 1) << "the work is not run in the caller's place";
}

}  // namespace
