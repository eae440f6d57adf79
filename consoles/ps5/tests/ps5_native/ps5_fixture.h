// The PS5 tests' state over a data folder of the test's own, with its events, log-ring and standard-error lines
// recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "json/value.h"
#include "ps5/ps5_native/state.h"
#include "support/files.h"

namespace ps5_test {

struct Seen {
  std::mutex m;
  std::vector<json::Value> events;
  std::vector<std::string> log;
  std::vector<std::string> err;
  bool debug = false;
  std::size_t event_count() {
    std::lock_guard<std::mutex> g(m);
    return events.size();
  }
  std::vector<std::string> log_lines() {
    std::lock_guard<std::mutex> g(m);
    return log;
  }
};

inline ps5::Ps5Ports recording_ports(const std::shared_ptr<Seen>& seen) {
  ps5::Ps5Ports p;
  p.emit = [seen](const json::Value& v) {
    std::lock_guard<std::mutex> g(seen->m);
    seen->events.push_back(v);
  };
  p.log_line = [seen](std::string_view l) {
    std::lock_guard<std::mutex> g(seen->m);
    seen->log.emplace_back(l);
  };
  p.error_line = [seen](std::string_view l) {
    std::lock_guard<std::mutex> g(seen->m);
    seen->err.emplace_back(l);
  };
  p.debug = [seen] { return seen->debug; };
  return p;
}

class Ps5Test : public ::testing::Test {
 protected:
  std::shared_ptr<ps5::Ps5State> make(ps5::Ps5Ports p) { return std::make_shared<ps5::Ps5State>(dir, std::move(p)); }
  std::shared_ptr<ps5::Ps5State> make() { return make(recording_ports(seen)); }
  void write_settings(std::string_view text) { test_support::write_file(dir / "ps5.json", text); }
  std::string status_text(const ps5::Ps5State& s) { return json::to_text(s.status()); }

  std::filesystem::path dir = test_support::appdata_dir("ps5");
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

// Valid account ids: the Base64 of 8 bytes.
inline constexpr const char* kAccount = "AQIDBAUGBwg=";  // bytes 1..8
inline constexpr const char* kOtherAccount = "CAcGBQQDAgE=";

}  // namespace ps5_test
