#pragma once
// The engine's two clocks, injected so that rules of seconds and minutes are tested on a fake clock.

#include <chrono>
#include <functional>

namespace engine {

using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

struct Clocks {
  std::function<Instant()> steady = [] { return std::chrono::steady_clock::now(); };
  std::function<WallTime()> wall = [] { return std::chrono::system_clock::now(); };
};

}  // namespace engine
