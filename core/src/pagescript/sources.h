// Where a game's page script comes from: the built-in script (game "gta6") or a signed download kept in the data
// folder as "pages-{game}.js" and "pages-{game}.js.sig"; the version and requirement header lines; the installation
// of the scripts of a layout update; and the process-wide counter of installed-script changes.
//
// Only game ids of letters, digits, "_" and "-" name files: any other id has no downloaded script and installs none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"
#include "pagescript/runtime.h"

namespace pagescript {

inline constexpr std::string_view kAppVersion = "1.5.1";
inline constexpr std::uint32_t kBuiltinVersion = 42;

// Whether the game id may name script files ([A-Za-z0-9_-], not empty, at most 64 bytes).
bool valid_game_id(std::string_view game_id);

std::pair<std::filesystem::path, std::filesystem::path> script_paths(const std::filesystem::path& folder,
                                                                     std::string_view game_id);
std::uint32_t script_version(std::string_view text);
std::optional<std::vector<std::uint64_t>> required_app_version(std::string_view text);
bool meets_required_app(std::string_view text);
std::string install_hash(std::string_view installation_id);
bool entry_applies(std::string_view installation_id, const json::Value& entry);

// The game's script loaded, with its source text set; none when it has none or none loads.
std::optional<PageScripts> load_script(std::string_view game_id, const std::filesystem::path& folder);

// Installs or removes the game's downloaded script from a layout update; true when files were written or removed.
bool install_downloaded(const std::filesystem::path& folder, std::string_view game_id, const json::Value& update,
                        std::string_view installation_id);

// Moves each time install_downloaded writes or removes a game's files.
std::uint64_t script_generation();

// The built-in script of "gta6", and the public key downloaded scripts are checked against.
std::string_view builtin_script();
std::string page_script_public_key();
void set_public_key_for_tests(std::string key);  // empty: the built-in key again

}  // namespace pagescript
