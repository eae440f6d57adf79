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
  // The per-area values of the engine, by area key. Written by the engine's reader thread; read by the frame saver.
  Guarded<std::map<std::string, json::Value>> area_values;
  // The last "screen" layout (what get_screen reports), none before the first recognised screen. Written by the
  // reader thread; read by the get_screen command and the frame saver.
  Guarded<std::optional<json::Value>> screen_layout;
  // The reason given beside that layout. Written by the reader thread with screen_layout; read with it.
  Guarded<json::Value> screen_reason;
};

}  // namespace capture
