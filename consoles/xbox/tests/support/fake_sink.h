// A media sink that keeps what the stream hands it (access units, Opus payloads, vibration commands, log lines as
// "{kind} {text}"), from any thread, and a wait for a condition the stream's threads bring about.
//
//   auto sink = std::make_shared<test_support::RecordingSink>();
//   ASSERT_TRUE(test_support::eventually([&] { return sink->read([](auto& k) { return k.rumbles.size(); }) == 1; }));
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "xbox/transport/stream.h"

namespace test_support {

class RecordingSink : public xbox::transport::MediaSink {
 public:
  void video(std::vector<std::uint8_t> unit) override {
    std::lock_guard lock(mu_);
    units.push_back(std::move(unit));
  }
  void audio(std::span<const std::uint8_t> p) override {
    std::lock_guard lock(mu_);
    packets.emplace_back(p.begin(), p.end());
  }
  void rumble(std::uint32_t c) override {
    std::lock_guard lock(mu_);
    rumbles.push_back(c);
  }
  void log(std::uint8_t kind, std::string_view text) override {
    std::lock_guard lock(mu_);
    lines.push_back(std::to_string(kind) + " " + std::string(text));
  }
  // `f` over the sink under its lock.
  template <class F>
  auto read(F f) {
    std::lock_guard lock(mu_);
    return f(*this);
  }
  std::vector<std::string> log_lines() {
    std::lock_guard lock(mu_);
    return lines;
  }

  std::vector<std::vector<std::uint8_t>> units, packets;  // under the lock
  std::vector<std::uint32_t> rumbles;
  std::vector<std::string> lines;

 protected:
  std::mutex mu_;
};

// Whether `f` became true within `limit`, asked every 10 ms.
template <class F>
bool eventually(F f, std::chrono::steady_clock::duration limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return f();
}

}  // namespace test_support
