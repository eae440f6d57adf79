// Where the main program keeps its files, and the routines that open, copy and move its folders.
//
// The data folder is the settings module's (config::data_dir: APPDATA/com.tesmir.pc, else the XDG configuration
// folder's com.tesmir.pc, else com.tesmir.pc under the working folder). Pictures and Documents are the user's XDG
// folders; every folder under them falls back to the data folder. The path routines never create folders: whoever
// writes into a folder creates it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "base/result.h"
#include "config/folders.h"
#include "desktop/open.h"

// In namespace app: one of the main program's own pieces, which name each other without a prefix.
namespace app {

enum class KnownFolder { Pictures, Documents };

// The user's Pictures or Documents folder; none when it is not known.
std::optional<std::filesystem::path> known_folder(KnownFolder which, const config::EnvReader& env = config::process_env);

// The application-data folder (APPDATA, else the XDG configuration folder, else ".").
std::filesystem::path appdata_dir(const config::EnvReader& env = config::process_env);
// appdata_dir/com.tesmir.pc.
std::filesystem::path data_dir(const config::EnvReader& env = config::process_env);
// Pictures/Tesmir/debug-frames, else the data folder's debug-frames (the capture's frames_dir with the data folder's
// working-folder fallback).
std::filesystem::path frames_folder(const config::EnvReader& env = config::process_env);
std::filesystem::path snapshots_dir(const config::EnvReader& env = config::process_env);
std::filesystem::path previews_dir(const config::EnvReader& env = config::process_env);
std::filesystem::path translation_db_dir(const config::EnvReader& env = config::process_env);
std::filesystem::path local_model_dir(const config::EnvReader& env = config::process_env);

struct AppPaths {
  std::filesystem::path data;
  std::filesystem::path translation_db;
  std::filesystem::path config;
};
AppPaths app_paths(const config::EnvReader& env = config::process_env);

// Copies the tree under `source` into `target` (made with its parents); files replace existing ones. The first error
// ends the copy; what was copied stays.
std::error_code copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target);

// The desktop's "open" (desktop/open.h), under the names the main program's pieces use.
using desktop::Launcher;
using desktop::open_folder;
using desktop::shell_open;
using desktop::spawn_detached;

// The data of the program's two earlier names moves to the current folders where those do not exist yet: the data
// folder, then Documents/Tesmir and Pictures/Tesmir, for "com.velbrook.app"/"Velbrook" and then
// "com.dunmarra.app"/"Dunmarra". A move that cannot rename copies; a failed copy prints
// "could not copy {source} to {destination}: {error}" to `err` and the start goes on.
struct MigrationFolders {
  std::filesystem::path appdata;
  std::filesystem::path data;
  std::optional<std::filesystem::path> documents;
  std::optional<std::filesystem::path> pictures;
};
MigrationFolders migration_folders(const config::EnvReader& env = config::process_env);
void migrate_old_folders(const MigrationFolders& folders,
                         const std::function<void(const std::string&)>& err,
                         const std::function<std::error_code(const std::filesystem::path&,
                                                             const std::filesystem::path&)>& rename = nullptr);

}  // namespace app
