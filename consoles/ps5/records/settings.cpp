#include "ps5/records/settings.h"

#include "console_records/settings_file.h"

namespace ps5 {

const json::Record<Console>& json_record(const Console*) {
  static const json::Record<Console> r = json::Record<Console>("Console")
                                             .field("host", &Console::host, json::required)
                                             .field("nickname", &Console::nickname, json::missing_empty)
                                             .field("regist_key", &Console::regist_key, json::required)
                                             .field("rp_key", &Console::rp_key, json::required)
                                             .field("mac", &Console::mac, json::required);
  return r;
}

const json::Record<Ps5Settings>& json_record(const Ps5Settings*) {
  static const json::Record<Ps5Settings> r = json::Record<Ps5Settings>("Ps5Settings")
                                                 .field("account_id", &Ps5Settings::account_id, json::missing_empty)
                                                 .field("account_name", &Ps5Settings::account_name, json::missing_empty)
                                                 .field("console", &Ps5Settings::console, json::missing_empty)
                                                 .field("resolution", &Ps5Settings::resolution, json::missing_empty)
                                                 .field("sound_off", &Ps5Settings::sound_off, json::missing_empty)
                                                 .field("volume", &Ps5Settings::volume, json::missing_empty);
  return r;
}

namespace {

void open_keys(Console& c, const data_protect::Vault& vault) {
  c.regist_key = vault.open_or_keep(c.regist_key);
  c.rp_key = vault.open_or_keep(c.rp_key);
}

base::Status seal_keys(Console& c, const data_protect::Vault& vault) {
  if (auto s = data_protect::seal_field(c.regist_key, vault); !s) return s;
  return data_protect::seal_field(c.rp_key, vault);
}

}  // namespace

json::Result<Ps5Settings> read_settings(std::string_view bytes, const data_protect::Vault& vault) {
  auto r = json::record_of<Ps5Settings>().read_text(bytes);
  if (r && r->console) open_keys(*r->console, vault);
  return r;
}

base::Result<std::string> settings_to_json(const Ps5Settings& s, const data_protect::Vault& vault) {
  Ps5Settings out = s;
  if (out.console) {
    if (auto st = seal_keys(*out.console, vault); !st) return st.error();
  }
  return json::to_pretty_text(out);
}

json::Result<Console> read_console(std::string_view text, const data_protect::Vault& vault) {
  auto r = json::record_of<Console>().read_text(text);
  if (r) open_keys(*r, vault);
  return r;
}

base::Result<std::string> console_to_json(const Console& c, const data_protect::Vault& vault) {
  Console out = c;
  if (auto st = seal_keys(out, vault); !st) return st.error();
  return json::to_pretty_text(out);
}

std::filesystem::path settings_path(const std::filesystem::path& data_folder) { return data_folder / "ps5.json"; }

Ps5Settings load_settings_file(const std::filesystem::path& path, const data_protect::Vault& vault,
                               const config::FileEnv& env) {
  return console_records::load_settings_file<Ps5Settings>(
      path, "ps5", [&](std::string_view bytes) { return read_settings(bytes, vault); }, env);
}

base::Status save_settings_file(const std::filesystem::path& path, const Ps5Settings& s,
                                const data_protect::Vault& vault) {
  return console_records::save_settings_file(path, s, [&](const Ps5Settings& r) { return settings_to_json(r, vault); });
}

}  // namespace ps5
