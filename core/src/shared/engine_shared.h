// The record that the engine and the application share; it lives inside CaptureState. The engine's own members are
// added by their owners; the members here are the ones the frame saver reads.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "shared/guarded.h"
#include "json/value.h"

namespace capture {

struct EngineShared {
  // The per-area values of the engine, by area key.
  Guarded<std::map<std::string, json::Value>> area_values;
  // The last "screen" layout (what get_screen reports), none before the first recognised screen.
  Guarded<std::optional<json::Value>> screen_layout;
  // The reason given beside that layout.
  Guarded<json::Value> screen_reason;
};

}  // namespace capture
