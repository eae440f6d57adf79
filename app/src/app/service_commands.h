// The main window's smaller service commands: the map window (tesmir_map_open), the dubbed voices (tesmir_dub_voice,
// their prefetch tesmir_dub_ahead and cache tesmir_dub_kept), the card-sound and frame-saver status (sound_status,
// frame_saver_status) and the developer-report stub (dev_report). The work is the dubbing's, the map's, the card
// sound's and the frame saver's; these bodies copy what they need and shape the replies.
#pragma once

#include <memory>

#include "app/app_state.h"
#include "app/command_table.h"
#include "webview/shell.h"

namespace app {

inline constexpr std::string_view kDevBuildsOnly = "dev builds only";

// `shell` opens the map window; without one tesmir_map_open keeps its "not built yet".
void bind_service_commands(Bindings& b, TaskBindings& t, const AppState& state, std::shared_ptr<shell::Shell> shell);

}  // namespace app
