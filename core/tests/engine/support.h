#pragma once
// Test support of the engine tests: a fake clock pair and a sink that records every event.

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "json/value.h"
#include "shared/event_sink.h"

namespace engine_test {

struct FakeClock {
  engine::Instant steady{std::chrono::hours(1000)};
  engine::WallTime wall{std::chrono::milliseconds(1'700'000'000'000)};
  void advance(std::chrono::nanoseconds d) {
    steady += d;
    wall += std::chrono::duration_cast<engine::WallTime::duration>(d);
  }
  engine::Clocks clocks() {
    return {[this] { return steady; }, [this] { return wall; }};
  }
};

struct RecordingSink final : capture::EventSink {
  void emit(std::string name, json::Value payload) override {
    std::lock_guard lock(m);
    events.emplace_back(std::move(name), std::move(payload));
  }
  std::vector<std::pair<std::string, json::Value>> take() {
    std::lock_guard lock(m);
    return std::exchange(events, {});
  }
  std::mutex m;
  std::vector<std::pair<std::string, json::Value>> events;
};

}  // namespace engine_test
