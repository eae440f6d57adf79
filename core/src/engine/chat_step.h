#pragma once
// The chat panel step of the pass (game "gta6", no phone this pass): the panel found, read again only when it moved
// or its picture changed, its message translated and published on "phone" as {"chat": view}; a "phone" value with no
// phone or chat view for more than 300 ms is cleared.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/pass.h"
#include "json/value.h"

namespace engine {

// The "phone" value of a chat panel message's view: {"chat": view}.
json::Value chat_phone_value(json::Value view);

// One pass of the step; `phone_handled`: the phone pass took care of the phone this pass.
void chat_panel_step(PassRun& run, bool phone_handled);

// How long a "phone" value stays without a phone or chat view.
inline constexpr std::chrono::milliseconds kChatKeep{300};

}  // namespace engine
