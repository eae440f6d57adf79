// The content packs' commands: the download's status that the main window polls (tesmir_offline_status) and the
// request to fetch the packs again in full (tesmir_pack_again); tesmir_pack_now is bound with the state commands.
#pragma once

#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "app/command_table.h"

namespace app {

// Binds tesmir_offline_status (`bytes` sums the two pack files of "gta6" in `data_folder`) and tesmir_pack_again.
void bind_pack_commands(Bindings& b, const AppState& state, std::filesystem::path data_folder);

}  // namespace app
