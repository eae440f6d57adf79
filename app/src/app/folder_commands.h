// open_frames_folder, open_previews_folder, open_snapshots_folder, snapshots_folder, debug_folders, open_lan_page and
// lan_info: main window only.
#pragma once

#include <vector>

#include "app/app_state.h"
#include "app/command_table.h"

namespace app {

void add_folder_commands(Bindings& b, const AppState& state);

}  // namespace app
