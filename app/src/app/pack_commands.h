// The content-sync thread's start, and the content packs' commands: the download's status that the main window polls
// (tesmir_offline_status) and the request to fetch the packs again in full (tesmir_pack_again); tesmir_pack_now is
// bound with the state commands.
#pragma once

#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "app/command_table.h"
#include "shared/event_sink.h"

namespace app {

// Binds tesmir_offline_status (`bytes` sums the two pack files of "gta6" in `data_folder`) and tesmir_pack_again.
void bind_pack_commands(Bindings& b, const AppState& state, std::filesystem::path data_folder);

// Starts the content-sync thread for the whole process with the state's settings, memory, screen words, phrasebook
// and pack status, the program's paths and the site of this build as the layout base (none while the build keeps
// its placeholder site); nothing without a memory.
void start_content_sync(const AppState& state, std::shared_ptr<capture::EventSink> sink);

}  // namespace app
