// ps5.json: the PS5 client's account, sound options and linked console.
//
// Pretty JSON (two spaces a level, every key present, no final line break). The console keys `regist_key` and
// `rp_key` are plain (Base64) in memory and sealed by the user's vault in the file; a plain key found in the file is
// taken and sealed at the next save, and one that opens neither way stays as read (the PS5 module then reports the
// keys as damaged).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/load.h"
#include "data_protect/protect.h"
#include "json/record.h"

// In namespace ps5: the PS5 settings file, named as the PS5 side of the program (ps5/ps5_native) names it.
namespace ps5 {

// The linked console.
struct Console {
  std::string host;
  std::string nickname;
  std::string regist_key;  // 16 bytes, standard Base64
  std::string rp_key;      // 16 bytes, standard Base64
  std::string mac;         // 6 bytes, standard Base64
  friend bool operator==(const Console&, const Console&) = default;
};

struct Ps5Settings {
  std::string account_id;    // 8 bytes, standard Base64; empty when no account is set
  std::string account_name;  // the account's online id
  std::optional<Console> console;
  std::uint32_t resolution = 0;
  bool sound_off = false;
  std::optional<std::uint32_t> volume;
  friend bool operator==(const Ps5Settings&, const Ps5Settings&) = default;
};

const json::Record<Console>& json_record(const Console*);
const json::Record<Ps5Settings>& json_record(const Ps5Settings*);

// The whole text is one record (object or array form), white space around it; the console keys are opened.
json::Result<Ps5Settings> read_settings(std::string_view bytes, const data_protect::Vault& vault);
// The pretty text with the console keys sealed; fails only when the vault cannot seal.
base::Result<std::string> settings_to_json(const Ps5Settings& s, const data_protect::Vault& vault);

// One console as its own text, keys opened, and as pretty text with the keys sealed.
json::Result<Console> read_console(std::string_view text, const data_protect::Vault& vault);
base::Result<std::string> console_to_json(const Console& c, const data_protect::Vault& vault);

// ps5.json in the data folder.
std::filesystem::path settings_path(const std::filesystem::path& data_folder);
// The record of the file: the absent values when it is missing, unreadable or refused (the last two set aside with
// a "[ps5]" line).
Ps5Settings load_settings_file(const std::filesystem::path& path, const data_protect::Vault& vault,
                               const config::FileEnv& env = config::default_file_env());
// Writes the record over the file atomically (mode 0600).
base::Status save_settings_file(const std::filesystem::path& path, const Ps5Settings& s,
                                const data_protect::Vault& vault);

}  // namespace ps5
