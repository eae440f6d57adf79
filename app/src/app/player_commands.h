// The video player's commands: a command for the player (video_control), its status (video_state) and the
// recordings that can be played (list_recordings).
#pragma once

#include "app/app_state.h"
#include "app/command_table.h"

namespace app {

void bind_player_commands(Bindings& b, const AppState& state);

}  // namespace app
