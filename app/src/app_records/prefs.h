// tesmir-prefs.json and tesmir-account.json: a few user choices kept apart from the settings record, and the
// signed-in account's display name. Both are compact JSON with every key present.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/load.h"
#include "json/record.h"

// In namespace tesmir: the preferences and account files, named as its owner app/src/account names it.
namespace tesmir {

struct Prefs {
  bool auto_update = true;
  std::uint32_t ps5_resolution = 1080;
  std::uint32_t ps5_fps = 30;
  bool fps30_done = true;  // the one-time change to 1080 lines at 30 frames per second has been made
  std::string ps5_app = "tesmir";
  friend bool operator==(const Prefs&, const Prefs&) = default;
};

const json::Record<Prefs>& json_record(const Prefs*);

json::Result<Prefs> read_prefs(std::string_view bytes);
std::string prefs_to_json(const Prefs& p);

// tesmir-prefs.json in the data folder.
std::filesystem::path prefs_path(const std::filesystem::path& data_folder);
// Writes the record over the file atomically; gives the write error.
base::Status write_prefs(const std::filesystem::path& data_folder, const Prefs& p);
// Never fails: a missing, unreadable or refused file gives the defaults and writes nothing (the last two are set
// aside with a "[prefs]" line). A file read with `fps30_done` false is changed to 1080 lines at 30 frames per second
// with `fps30_done` true and written back at once (a failed write ignored).
Prefs load_prefs(const std::filesystem::path& data_folder, const config::FileEnv& env = config::default_file_env());

struct Account {
  std::string name;
  friend bool operator==(const Account&, const Account&) = default;
};

const json::Record<Account>& json_record(const Account*);

json::Result<Account> read_account(std::string_view bytes);
std::string account_to_json(const Account& a);

// tesmir-account.json in the data folder.
std::filesystem::path account_path(const std::filesystem::path& data_folder);
// Writes the record over the file atomically; gives the write error.
base::Status write_account(const std::filesystem::path& data_folder, const Account& a);
// The stored name: empty when the file is missing, unreadable or refused (the last two set aside with an
// "[account]" line).
std::string stored_account_name(const std::filesystem::path& data_folder,
                                const config::FileEnv& env = config::default_file_env());
// Deletes the file; a failure (no file) is ignored.
void forget_account(const std::filesystem::path& data_folder);

}  // namespace tesmir
