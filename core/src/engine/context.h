#pragma once
// The engine's process-wide records, made once by the application and handed to the engine.

#include "engine/area_reading.h"
#include "engine/clock.h"
#include "engine/perf.h"

namespace engine {

struct EngineContext {
  explicit EngineContext(Clocks c = {}) : clocks(std::move(c)), perf(clocks.steady) {}
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  Clocks clocks;
  perf::PerfCounters perf;
  AreaReadingCache area_cache;  // the last reading of each area, behind its own lock
};

}  // namespace engine
