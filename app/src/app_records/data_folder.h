// The data folder of the main program and the user's vault for the secrets at rest of its record files.
#pragma once

#include <filesystem>

#include "config/folders.h"
#include "data_protect/protect.h"

// In namespace app: one of the main program's own pieces, which name each other without a prefix.
namespace app {

// The data folder of the main program (config::data_dir, else "com.tesmir.pc" under the working folder).
std::filesystem::path data_folder(const config::EnvReader& env = config::process_env);

// The user's vault for the secrets at rest of these files: the key file "user.key" in the data folder.
data_protect::Vault user_vault(const config::EnvReader& env = config::process_env);

}  // namespace app
