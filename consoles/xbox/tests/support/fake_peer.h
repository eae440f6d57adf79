// A peer connection the test scripts: it keeps what the connection sequence asked of it, hands out fake channels,
// reports the candidates it was given (and the end of gathering) when the local description is set, and lets the test
// raise the stack's events through the `PeerEvents` it was made with. A test clock that runs the test's actions at
// their times.
//
//   auto factory = std::make_shared<test_support::FakePeerFactory>();
//   factory->local = {{"candidate:1 1 UDP 1 10.0.0.1 5000 typ host", "0", 0}};
//   ... connect(shared, session, peer, pads, *factory, workers, stop) ...
//   EXPECT_EQ(factory->last()->remote_candidates(), ...);
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.h"
#include "xbox/lib/context.h"
#include "support/fake_channel.h"
#include "support/test_clock.h"
#include "xbox/transport/peer.h"

namespace test_support {

struct AddedCandidate {
  std::string candidate, mid;
  std::uint16_t index = 0;
  friend bool operator==(const AddedCandidate&, const AddedCandidate&) = default;
};

class FakePeer final : public xbox::transport::PeerConnection {
 public:
  struct Script {
    int fail_channel_at = -1;
    std::string offer = "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n";
    std::vector<xbox::transport::LocalCandidate> local;  // reported when the local description is set
    bool gathers = true;                                  // gathering completes then
    std::set<std::string> refused;                        // candidate texts add_ice_candidate refuses
    bool close_hangs = false;                             // close waits until release_close()
  };

  FakePeer(Script script, std::shared_ptr<xbox::transport::PeerEvents> events)
      : script_(std::move(script)), events_(std::move(events)) {}
  ~FakePeer() override { release_close(); }

  base::Result<std::shared_ptr<xbox::transport::DataChannel>> create_channel(
      const xbox::transport::ChannelSpec& spec) override {
    std::lock_guard lock(mu_);
    if (static_cast<int>(specs_.size()) == script_.fail_channel_at) return base::Error("no channel " + spec.label);
    specs_.push_back(spec);
    auto ch = std::make_shared<FakeChannel>(spec.label, xbox::transport::DataChannel::ReadyState::Connecting);
    channels_[spec.label] = ch;
    return std::shared_ptr<xbox::transport::DataChannel>(ch);
  }
  base::Result<std::string> create_offer(std::stop_token) override { return script_.offer; }
  base::Status set_local_description(const std::string& offer, std::stop_token) override {
    {
      std::lock_guard lock(mu_);
      local_description_ = offer;
    }
    for (const auto& c : script_.local) events_->on_ice_candidate(c);
    if (script_.gathers) events_->on_ice_candidate(std::nullopt);
    return {};
  }
  base::Status set_remote_answer(const std::string& answer, std::stop_token) override {
    std::lock_guard lock(mu_);
    remote_description_ = answer;
    return {};
  }
  base::Status add_ice_candidate(const std::string& candidate, const std::string& mid, std::uint16_t index,
                                 std::stop_token) override {
    std::lock_guard lock(mu_);
    if (script_.refused.count(candidate) != 0) return base::Error("refused by the stack");
    added_.push_back({candidate, mid, index});
    return {};
  }
  base::Status request_keyframe(std::uint32_t track_id) override {
    std::lock_guard lock(mu_);
    keyframe_requests_.push_back(track_id);
    return {};
  }
  void close() override {
    std::unique_lock lock(mu_);
    close_calls_++;
    cv_.wait(lock, [&] { return !script_.close_hangs; });
  }

  void release_close() {
    std::lock_guard lock(mu_);
    script_.close_hangs = false;
    cv_.notify_all();
  }
  std::shared_ptr<FakeChannel> fake_channel(const std::string& label) {
    std::lock_guard lock(mu_);
    auto it = channels_.find(label);
    return it == channels_.end() ? nullptr : it->second;
  }
  std::vector<xbox::transport::ChannelSpec> specs() const {
    std::lock_guard lock(mu_);
    return specs_;
  }
  std::string local_description() const {
    std::lock_guard lock(mu_);
    return local_description_;
  }
  std::string remote_description() const {
    std::lock_guard lock(mu_);
    return remote_description_;
  }
  std::vector<AddedCandidate> added() const {
    std::lock_guard lock(mu_);
    return added_;
  }
  std::vector<std::uint32_t> keyframe_requests() const {
    std::lock_guard lock(mu_);
    return keyframe_requests_;
  }
  int close_calls() const {
    std::lock_guard lock(mu_);
    return close_calls_;
  }
  xbox::transport::PeerEvents& events() { return *events_; }

 private:
  Script script_;
  std::shared_ptr<xbox::transport::PeerEvents> events_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<xbox::transport::ChannelSpec> specs_;
  std::map<std::string, std::shared_ptr<FakeChannel>> channels_;
  std::string local_description_, remote_description_;
  std::vector<AddedCandidate> added_;
  std::vector<std::uint32_t> keyframe_requests_;
  int close_calls_ = 0;
};

class FakePeerFactory final : public xbox::transport::PeerFactory {
 public:
  base::Result<std::shared_ptr<xbox::transport::PeerConnection>> create(
      const xbox::transport::PeerConfig& config, std::shared_ptr<xbox::transport::PeerEvents> events) override {
    std::lock_guard lock(mu_);
    configs.push_back(config);
    if (fail) return base::Error("no engine");
    peers_.push_back(std::make_shared<FakePeer>(script, std::move(events)));
    return std::shared_ptr<xbox::transport::PeerConnection>(peers_.back());
  }
  std::shared_ptr<FakePeer> last() const {
    std::lock_guard lock(mu_);
    return peers_.empty() ? nullptr : peers_.back();
  }
  std::size_t made() const {
    std::lock_guard lock(mu_);
    return peers_.size();
  }

  FakePeer::Script script;
  bool fail = false;
  std::vector<xbox::transport::PeerConfig> configs;  // read once the connection sequence is done

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<FakePeer>> peers_;
};

// The test clock with the test's actions: they run in the first wait that passes their times, and every wait's
// length is kept. A wait that `patient` accepts first waits in real time (up to 20 s) for its token, as a hung call
// would be waited for. Made with `std::make_shared`; `clock()` keeps it alive.
class ScriptClock final : public std::enable_shared_from_this<ScriptClock> {
 public:
  ScriptClock() { time_.keep_sleeps(); }

  base::Clock clock() {
    return TestClock::routed(std::shared_ptr<TestClock>(shared_from_this(), &time_),
                             [self = shared_from_this()](std::chrono::nanoseconds d, std::stop_token stop) {
                               return self->wait(d, std::move(stop));
                             });
  }
  // Moves the clock by `d` (after the patient wait) and runs the actions it passed; false when `stop` came first.
  bool wait(std::chrono::nanoseconds d, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    if (patient && patient(d) && stop.stop_possible()) {
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      cv.wait_for(lock, stop, std::chrono::seconds(20), [] { return false; });
      if (stop.stop_requested()) return false;
    }
    std::vector<std::function<void()>> due;
    {
      std::lock_guard lock(mu_);
      moves_.sleep(d);
      const TestClock::Instant now = time_.now();
      for (auto it = actions_.begin(); it != actions_.end() && it->first <= now;) {
        due.push_back(std::move(it->second));
        it = actions_.erase(it);
      }
    }
    for (auto& f : due) f();
    return true;
  }
  // `f` runs in the first wait that reaches `at` after the clock's start.
  void at(std::chrono::nanoseconds at, std::function<void()> f) {
    std::lock_guard lock(mu_);
    actions_.emplace(TestClock::kStart + at, std::move(f));
  }
  std::chrono::nanoseconds elapsed() const { return time_.now() - TestClock::kStart; }
  std::vector<std::chrono::nanoseconds> sleeps() const { return time_.sleeps(); }

  std::function<bool(std::chrono::nanoseconds)> patient;

 private:
  TestClock time_;
  base::Clock moves_ = time_.clock();
  std::mutex mu_;
  std::multimap<TestClock::Instant, std::function<void()>> actions_;
};

}  // namespace test_support
