// Helpers of the page-script tests: small limits, frames, and scripts loaded or failed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pagescript/limits.h"
#include "pagescript/runtime.h"
#include "shared/captured_frame.h"

namespace pagescript::testing_support {

// Runs a test with short time limits and restores the defaults after it.
class ShortLimits {
 public:
  explicit ShortLimits(std::chrono::milliseconds load = std::chrono::milliseconds(400),
                       std::chrono::milliseconds call = std::chrono::milliseconds(200)) {
    Limits l;
    l.load_time = load;
    l.call_time = call;
    set_limits_for_tests(l);
  }
  ~ShortLimits() { set_limits_for_tests(Limits{}); }
};

// Roomy script time for cases about what a call answers, not about the limits: a loaded machine that leaves a call's
// thread waiting does not turn an answer into a time-out's null. Made before the runtime, which reads them.
class RoomyLimits : public ShortLimits {
 public:
  RoomyLimits() : ShortLimits(std::chrono::seconds(30), std::chrono::seconds(30)) {}
};

inline PageScripts load(std::string_view source) {
  auto r = new_runtime(source);
  if (!r) {
    ADD_FAILURE() << "load failed: " << r.error().text();
    std::abort();
  }
  return std::move(*r);
}

inline capture::CapturedFrame frame(std::uint32_t w, std::uint32_t h, std::uint64_t seq = 1) {
  capture::CapturedFrame f;
  f.w = w;
  f.h = h;
  f.seq = seq;
  f.pixels.assign(std::size_t{w} * h * 4, 0);
  return f;
}

// Sets QUORVEL_DEBUG for one scope.
class DebugLines {
 public:
  DebugLines() { setenv("QUORVEL_DEBUG", "1", 1); }
  ~DebugLines() { unsetenv("QUORVEL_DEBUG"); }
};

}  // namespace pagescript::testing_support
