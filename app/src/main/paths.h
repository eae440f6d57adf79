#pragma once
// Where the main program keeps its settings file.

#include <filesystem>

#include "config/folders.h"

namespace app {

// The settings file: config.json in the data folder (config::data_dir), or in "com.tesmir.pc" under the working
// folder when no user folder is known. Every load and save of the settings uses this path.
std::filesystem::path config_path(const config::EnvReader& env = config::process_env);

}  // namespace app
