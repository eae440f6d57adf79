// The user's folders that the capture module writes into.
#pragma once

#include <filesystem>
#include <optional>

#include "config/folders.h"

// In namespace app: one of the main program's own pieces, which name each other without a prefix.
namespace app {

// The environment reader and the data folder (APPDATA/com.tesmir.pc, else <XDG config folder>/com.tesmir.pc) are the
// settings module's: one resolver for the whole program.
using config::data_dir;
using config::EnvReader;
using config::process_env;

// The user's Pictures folder: $XDG_PICTURES_DIR, else the XDG_PICTURES_DIR entry of user-dirs.dirs in the user's
// configuration folder; none when neither names an absolute path.
std::optional<std::filesystem::path> pictures_dir(const EnvReader& env = process_env);

// The base folder of the frame saver: <Pictures>/Tesmir/debug-frames, or <data folder>/debug-frames when there is no
// Pictures folder. Never the working directory: none when neither folder is known.
std::optional<std::filesystem::path> frames_dir(const EnvReader& env = process_env);

}  // namespace app
