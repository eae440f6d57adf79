#pragma once
// Test support of the engine tests: a sink that records every event (the clock is the tests' one test clock).

#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "support/test_clock.h"
#include "json/value.h"
#include "shared/event_sink.h"

namespace engine_test {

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
