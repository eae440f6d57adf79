// Where the program keeps its data: the one resolver of the data folder, shared by every module that needs it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace config {

// Reads one environment variable (nullptr when unset); tests pass their own.
using EnvReader = std::function<const char*(const char*)>;
const char* process_env(const char* name);

// The value of one environment variable as a path: none when it is unset, empty or not an absolute path.
std::optional<std::filesystem::path> absolute_env(const EnvReader& env, const char* name);

// The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config; none when neither is an absolute path.
std::optional<std::filesystem::path> config_home(const EnvReader& env = process_env);

// One of the user's XDG folders ("XDG_PICTURES_DIR", "XDG_DOCUMENTS_DIR"): the environment variable of that name,
// else its entry in user-dirs.dirs of the configuration folder (a quoted path, absolute or under "$HOME/"); none
// when neither names an absolute path.
std::optional<std::filesystem::path> user_dir(const char* key, const EnvReader& env = process_env);

// The application's data folder: APPDATA/com.tesmir.pc when APPDATA is set, else <config_home>/com.tesmir.pc;
// none when none of these is an absolute path. Files written into it through `write_atomic` create it with mode 0700.
std::optional<std::filesystem::path> data_dir(const EnvReader& env = process_env);

}  // namespace config
