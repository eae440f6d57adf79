#pragma once
// The engine's clock is the program's one clock, injected so that rules of seconds and minutes are tested on the test
// clock.

#include "base/clock.h"

namespace engine {

using Instant = base::Clock::Instant;
using WallTime = base::Clock::WallTime;
using Clocks = base::Clock;

}  // namespace engine
