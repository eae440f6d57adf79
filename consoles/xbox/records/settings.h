// xbox.json: the Xbox sign-in, the chosen console and the stream options; and the chosen console's form in the status
// view (the console list's records are `xbox::home::HomeConsole`'s, in home/console.h).
//
// Pretty JSON (two spaces a level, every key present, no final line break). The refresh token is plain in memory and
// sealed by the user's vault in the file; a plain token found in the file is taken and sealed at the next save, and
// one that opens neither way stays as read (the service then refuses it like any stale token).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/load.h"
#include "data_protect/protect.h"
#include "xbox/home/console.h"
#include "json/record.h"

// In namespace xbox_native: the Xbox settings file, named as its owner xbox/xbox_native names it.
namespace xbox_native {

struct Console {
  std::string id;
  std::string name;
  std::string kind;
  friend bool operator==(const Console&, const Console&) = default;
};

struct XboxSettings {
  std::string refresh;  // the refresh token; empty when nobody is signed in
  std::string gamertag;
  std::optional<Console> console;
  std::uint32_t resolution = 0;
  bool sound_off = false;
  std::optional<std::uint32_t> volume;
  bool controllers_off = false;
  friend bool operator==(const XboxSettings&, const XboxSettings&) = default;
};

const json::Record<Console>& json_record(const Console*);
const json::Record<XboxSettings>& json_record(const XboxSettings*);

// The whole text is one record (object or array form), white space around it; the refresh token is opened.
json::Result<XboxSettings> read_settings(std::string_view bytes, const data_protect::Vault& vault);
// The pretty text with the refresh token sealed; fails only when the vault cannot seal.
base::Result<std::string> settings_to_json(const XboxSettings& s, const data_protect::Vault& vault);

// One console from its own text, or from an already parsed value (the `console` argument of xbox_choose; anything
// but an object or an array is an invalid-type error naming "struct Console").
json::Result<Console> read_console(std::string_view text);
json::Result<Console> read_console_value(const json::Value& v);
// One console as a nested pretty object of xbox.json, and as the value {"id", "name", "kind"} of the status view.
std::string console_to_json(const Console& c);
json::Value console_to_value(const Console& c);

// xbox.json in the data folder.
std::filesystem::path settings_path(const std::filesystem::path& data_folder);
// The record of the file: the absent values when it is missing, unreadable or refused (the last two set aside with
// an "[xbox]" line).
XboxSettings load_settings_file(const std::filesystem::path& path, const data_protect::Vault& vault,
                                const config::FileEnv& env = config::default_file_env());
// Writes the record over the file atomically (mode 0600).
base::Status save_settings_file(const std::filesystem::path& path, const XboxSettings& s,
                                const data_protect::Vault& vault);

}  // namespace xbox_native
