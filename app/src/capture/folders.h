// The user's folders that the capture module writes into.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace app {

// Reads one environment variable (nullptr when unset); tests pass their own.
using EnvReader = std::function<const char*(const char*)>;
const char* process_env(const char* name);

// The application's data folder: APPDATA/com.tesmir.pc when APPDATA is set, else $XDG_CONFIG_HOME/com.tesmir.pc,
// else $HOME/.config/com.tesmir.pc; none when none of these is an absolute path.
std::optional<std::filesystem::path> data_dir(const EnvReader& env = process_env);

// The user's Pictures folder: $XDG_PICTURES_DIR, else the XDG_PICTURES_DIR entry of user-dirs.dirs in the user's
// configuration folder; none when neither names an absolute path.
std::optional<std::filesystem::path> pictures_dir(const EnvReader& env = process_env);

// The base folder of the frame saver: <Pictures>/Tesmir/debug-frames, or <data folder>/debug-frames when there is no
// Pictures folder. Never the working directory: none when neither folder is known.
std::optional<std::filesystem::path> frames_dir(const EnvReader& env = process_env);

}  // namespace app
