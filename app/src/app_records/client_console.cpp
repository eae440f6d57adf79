/*
 * Turns the linked console of the PS5 settings into the client's record and keeps that record in a
 * file. Saving goes from the record through sealing and JSON text to the file, and loading takes
 * the same way back. Callers handle the two keys in plain form, as sealing and opening happen only
 * at the text boundary.
 */
#include "app_records/client_console.h"

#include <system_error>

#include "base/base64.h"
#include "config/load.h"
#include "config/record_file.h"

namespace tesmir_ps5 {

const json::Record<ClientConsoleRecord>& json_record(const ClientConsoleRecord*) {
  using R = ClientConsoleRecord;
  // Built on the first call and used for both reading and writing, so these names are the file's
  // format: after renaming one, values in existing files would no longer be found.
  static const json::Record<R> r = json::Record<R>("ClientConsoleRecord")
                                       .field("host", &R::host, json::missing_empty)
                                       .field("nickname", &R::nickname, json::missing_empty)
                                       .field("mac", &R::mac, json::missing_empty)
                                       .field("online_id", &R::online_id, json::missing_empty)
                                       .field("regist_key_hex", &R::regist_key_hex, json::missing_empty)
                                       .field("morning", &R::morning, json::missing_empty)
                                       .field("account", &R::account, json::missing_empty);
  return r;
}

namespace {

std::string lower_hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // The high half of the byte comes first: 0xA7 gives 10 and 7, written as "a7".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace

std::optional<ClientConsoleRecord> client_console_from_ps5(const ps5::Ps5Settings& s) {
  if (!s.console) return std::nullopt;
  const ps5::Console& c = *s.console;
  const auto regist_key = base::base64_decode(c.regist_key);
  if (!regist_key) return std::nullopt;
  const auto mac = base::base64_decode(c.mac);
  ClientConsoleRecord r;
  r.host = c.host;
  r.nickname = c.nickname;
  r.mac = mac ? lower_hex(*mac) : std::string();
  r.online_id = s.account_name;
  r.regist_key_hex = lower_hex(*regist_key);
  // Copied in its Base64 form, unlike the registration key, which is decoded and rewritten as hex.
  r.morning = c.rp_key;
  r.account = s.account_id;
  return r;
}

base::Result<std::string> client_console_to_json(const ClientConsoleRecord& r, const data_protect::Vault& vault) {
  // Sealing works on a copy, so the caller's record keeps its plain keys. If either key can't be
  // sealed, no text is made at all.
  ClientConsoleRecord out = r;
  if (auto st = data_protect::seal_field(out.regist_key_hex, vault); !st) return st.error();
  if (auto st = data_protect::seal_field(out.morning, vault); !st) return st.error();
  return json::to_text(out);
}

json::Result<ClientConsoleRecord> read_client_console(std::string_view bytes, const data_protect::Vault& vault) {
  auto r = json::record_of<ClientConsoleRecord>().read_text(bytes);
  // Only a parsed record has keys to open; a parse error is passed on unchanged.
  if (r) {
    r->regist_key_hex = vault.open_or_keep(r->regist_key_hex);
    r->morning = vault.open_or_keep(r->morning);
  }
  return r;
}

std::filesystem::path client_console_path(const std::filesystem::path& data_folder) {
  return data_folder / "tesmir-ps5.json";
}

base::Status save_client_console(const std::filesystem::path& data_folder, const ClientConsoleRecord& r,
                                 const data_protect::Vault& vault) {
  auto text = client_console_to_json(r, vault);
  // Returns before the file is touched, so an earlier file survives a sealing failure.
  if (!text) return text.error();
  return config::save_record_file(client_console_path(data_folder), *text);
}

ClientConsoleRecord load_client_console(const std::filesystem::path& data_folder, const data_protect::Vault& vault) {
  std::string bytes;
  // read_file returns an error value, so a true result means the read failed.
  if (config::read_file(client_console_path(data_folder), bytes)) return {};
  auto r = read_client_console(bytes, vault);
  return r ? std::move(*r) : ClientConsoleRecord{};
}

void forget_client_console(const std::filesystem::path& data_folder) {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, and a missing file is no error to
  // it.
  std::filesystem::remove(client_console_path(data_folder), ignored);
}

}  // namespace tesmir_ps5
