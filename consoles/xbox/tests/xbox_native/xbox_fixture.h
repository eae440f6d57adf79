// The Xbox tests' state over a data folder of the test's own and the scripted services, on a clock whose waits the
// test lets pass one at a time; events and ended poll tasks recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "data_protect/protect.h"
#include "json/value.h"
#include "json/writer.h"
#include "support/fake_services.h"
#include "support/files.h"
#include "support/test_clock.h"
#include "xbox/records/settings.h"
#include "xbox/xbox_native/state.h"

namespace xbox_test {

using namespace std::chrono_literals;

// The test clock behind a gate: it moves by hand, and each wait blocks until the test lets it pass (the clock then
// moves on by the wait) or its stop token is triggered. Made with `std::make_shared`; `clock()` keeps it alive.
class GateClock final : public std::enable_shared_from_this<GateClock> {
 public:
  base::Clock clock() {
    return test_support::TestClock::routed(
        std::shared_ptr<test_support::TestClock>(shared_from_this(), &time_),
        [self = shared_from_this()](std::chrono::nanoseconds d, std::stop_token stop) { return self->wait(d, stop); });
  }
  xbox::Instant now() const { return time_.now(); }
  void advance(std::chrono::steady_clock::duration d) { time_.advance(d); }
  // Lets one wait pass, once one is waiting; false when none came within a few seconds.
  bool pass() {
    std::unique_lock g(m_);
    if (!cv_.wait_for(g, 10s, [&] { return waiting_ > 0; })) return false;
    permits_++;
    cv_.notify_all();
    return cv_.wait_for(g, 10s, [&] { return permits_ == 0; });
  }
  std::vector<std::chrono::steady_clock::duration> waits() const {
    std::lock_guard g(m_);
    return waits_;
  }

 private:
  bool wait(std::chrono::steady_clock::duration d, std::stop_token stop) {
    std::unique_lock g(m_);
    waits_.push_back(d);
    waiting_++;
    cv_.notify_all();
    cv_.wait(g, stop, [&] { return permits_ > 0; });
    waiting_--;
    if (stop.stop_requested()) return false;
    permits_--;
    time_.advance(d);
    cv_.notify_all();
    return true;
  }

  test_support::TestClock time_;
  mutable std::mutex m_;
  std::condition_variable_any cv_;
  std::vector<std::chrono::steady_clock::duration> waits_;
  int waiting_ = 0;
  int permits_ = 0;
};

inline constexpr const char* kLoginPage = "https://login.account.test/link";

struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<json::Value> events;
  std::vector<std::uint64_t> ended;
  std::vector<std::string> opened;
  bool open_fails = false;

  std::size_t event_count() {
    std::lock_guard g(m);
    return events.size();
  }
  json::Value last_event() {
    std::lock_guard g(m);
    return events.empty() ? json::Value() : events.back();
  }
  // Waits for the poll task of that generation to end.
  bool wait_ended(std::uint64_t generation) {
    std::unique_lock g(m);
    return cv.wait_for(g, 20s, [&] { return std::find(ended.begin(), ended.end(), generation) != ended.end(); });
  }
};

struct Env {
  explicit Env(std::string_view name)
      : dir(test_support::appdata_dir(std::string("xbox_native_") + std::string(name))) {
    ctx->services.device_login_page = kLoginPage;
    ctx->services.trusted_account_domains = {"account.test", "accountsignin.test"};
  }

  xbox_native::XboxPorts ports() {
    xbox_native::XboxPorts p;
    auto rec = recorder;
    p.emit = [rec](const json::Value& v) {
      std::lock_guard g(rec->m);
      rec->events.push_back(v);
    };
    p.open = [rec](const std::string& a) -> base::Status {
      std::lock_guard g(rec->m);
      rec->opened.push_back(a);
      if (rec->open_fails) return base::Error("no browser");
      return {};
    };
    p.log_line = [](std::string_view) {};
    p.poll_ended = [rec](std::uint64_t g) {
      {
        std::lock_guard l(rec->m);
        rec->ended.push_back(g);
      }
      rec->cv.notify_all();
    };
    return p;
  }
  std::shared_ptr<xbox_native::XboxState> make() {
    auto st = std::make_shared<xbox_native::XboxState>();
    st->init(dir, ports(), ctx);
    return st;
  }
  void write(std::string_view text) { test_support::write_file(dir / "xbox.json", std::string(text)); }
  // xbox.json as it is on disk, and read back with the refresh token opened.
  std::string file_text() const { return test_support::read_file(dir / "xbox.json"); }
  xbox_native::XboxSettings file() const {
    auto r = xbox_native::read_settings(file_text(), data_protect::Vault(dir / "user.key"));
    EXPECT_TRUE(r.ok()) << file_text();
    return r.ok() ? *r : xbox_native::XboxSettings{};
  }

  std::filesystem::path dir;
  std::shared_ptr<GateClock> clock = std::make_shared<GateClock>();
  test_support::FakeXbox fake;
  std::shared_ptr<xbox::Context> ctx = fake.context(clock->clock());
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

}  // namespace xbox_test
