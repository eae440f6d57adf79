// tesmir-ps5.json: the linked console as the client program's start needs it, derived from the PS5 settings.
//
// Compact JSON, seven texts, every key present. `regist_key_hex` and `morning` are sealed in the file like the keys of
// ps5.json; the reader opens them and also takes them plain.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "data_protect/protect.h"
#include "json/record.h"
#include "ps5/records/settings.h"

// In namespace tesmir_ps5: the client's console file, named as its owner app/src/tesmir_ps5 names it.
namespace tesmir_ps5 {

struct ClientConsoleRecord {
  std::string host;
  std::string nickname;
  std::string mac;  // 12 lower-case hex digits, or empty
  std::string online_id;
  std::string regist_key_hex;  // 32 lower-case hex digits; empty means no usable console
  std::string morning;         // the remote-play key, standard Base64
  std::string account;         // the account id, standard Base64
  friend bool operator==(const ClientConsoleRecord&, const ClientConsoleRecord&) = default;
};

const json::Record<ClientConsoleRecord>& json_record(const ClientConsoleRecord*);

// None when the settings hold no console or its `regist_key` is not valid Base64. A `mac` that is not valid Base64 or
// decodes to no bytes gives an empty `mac`. The settings' key fields are plain.
std::optional<ClientConsoleRecord> client_console_from_ps5(const ps5::Ps5Settings& s);

// The compact text with the two keys sealed; fails only when the vault cannot seal.
base::Result<std::string> client_console_to_json(const ClientConsoleRecord& r, const data_protect::Vault& vault);
json::Result<ClientConsoleRecord> read_client_console(std::string_view bytes, const data_protect::Vault& vault);

// tesmir-ps5.json in the data folder.
std::filesystem::path client_console_path(const std::filesystem::path& data_folder);
// Writes the file whole, atomically (mode 0600).
base::Status save_client_console(const std::filesystem::path& data_folder, const ClientConsoleRecord& r,
                                 const data_protect::Vault& vault);
// The record read back from the file; every field empty when the file is missing, unreadable or refused.
ClientConsoleRecord load_client_console(const std::filesystem::path& data_folder, const data_protect::Vault& vault);
// Deletes the file; a failure (no file) is ignored.
void forget_client_console(const std::filesystem::path& data_folder);

}  // namespace tesmir_ps5
