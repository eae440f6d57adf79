// The live view document: what the TV page and the stream-recording page draw the translation overlay from. Built
// afresh from the live settings and the engine's shared values on every request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/clock.h"
#include "config/types.h"
#include "json/value.h"
#include "shared/engine_shared.h"
#include "shared/guarded.h"

namespace live {

// The run stamp: the wall clock in milliseconds since the Unix epoch, read the first time anyone asks and never again
// (0 for a clock before 1970). A page that sees it change knows the program was restarted. The application makes one
// for the whole run; the clock (its wall time) is given so tests can move it.
class RunStamp {
 public:
  using Clock = base::Clock;
  explicit RunStamp(Clock clock = {});
  std::uint64_t value();

 private:
  Clock clock_;
  std::once_flag once_;
  std::uint64_t value_ = 0;
};

// The document: "build", "areas", "style", "profile_opts", "overlays", "lang", "shown", "covers", "phone", "help",
// "buttons", "area_fx", "screen", "reason", "legacy_page". Each value is copied under its own lock, one lock at a time
// except the shown map's, which is held while the cover map is copied (the cover worker's order).
json::Value build_view(const capture::Guarded<config::Config>& settings, const capture::EngineShared& shared,
                       RunStamp& stamp);

}  // namespace live
