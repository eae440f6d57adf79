/*
 * Maps the Xbox settings and the chosen console to and from JSON through one static field table
 * per type. Reading opens the refresh token after the parse and writing seals it before the text
 * is made, so callers handle only the plain form. The file functions pass these two conversions to
 * the shared console_records code, which does the file work.
 */
#include "xbox/records/settings.h"

#include "console_records/settings_file.h"

namespace xbox_native {

// The pointer argument only selects the overload and isn't read. The table is built on the first
// call and shared afterwards. A console without `id` or `name` is refused, while a missing `kind`
// reads as empty.
const json::Record<Console>& json_record(const Console*) {
  static const json::Record<Console> r = json::Record<Console>("Console")
                                             .field("id", &Console::id, json::required)
                                             .field("name", &Console::name, json::required)
                                             .field("kind", &Console::kind, json::missing_empty);
  return r;
}

// No key is required, so a file that lacks some of them still loads.
const json::Record<XboxSettings>& json_record(const XboxSettings*) {
  using S = XboxSettings;
  static const json::Record<S> r = json::Record<S>("XboxSettings")
                                       .field("refresh", &S::refresh, json::missing_empty)
                                       .field("gamertag", &S::gamertag, json::missing_empty)
                                       .field("console", &S::console, json::missing_empty)
                                       .field("resolution", &S::resolution, json::missing_empty)
                                       .field("sound_off", &S::sound_off, json::missing_empty)
                                       .field("volume", &S::volume, json::missing_empty)
                                       .field("controllers_off", &S::controllers_off, json::missing_empty);
  return r;
}

json::Result<XboxSettings> read_settings(std::string_view bytes, const data_protect::Vault& vault) {
  auto r = json::record_of<XboxSettings>().read_text(bytes);
  // Only a parsed record has a token to open; a parse error is passed on unchanged.
  if (r) r->refresh = vault.open_or_keep(r->refresh);
  return r;
}

base::Result<std::string> settings_to_json(const XboxSettings& s, const data_protect::Vault& vault) {
  // Sealing changes the field in place, so it works on a copy and the caller's record keeps its
  // plain token.
  XboxSettings out = s;
  // A failed seal returns before any text exists, so the plain token can't reach the file as a
  // fallback.
  if (auto st = data_protect::seal_field(out.refresh, vault); !st) return st.error();
  return json::to_pretty_text(out);
}

json::Result<Console> read_console(std::string_view text) { return json::record_of<Console>().read_text(text); }

json::Result<Console> read_console_value(const json::Value& v) { return json::record_of<Console>().from_value(v); }

std::string console_to_json(const Console& c) { return json::to_pretty_text(c); }

json::Value console_to_value(const Console& c) { return json::to_value(c); }

std::filesystem::path settings_path(const std::filesystem::path& data_folder) { return data_folder / "xbox.json"; }

XboxSettings load_settings_file(const std::filesystem::path& path, const data_protect::Vault& vault,
                                const config::FileEnv& env) {
  return console_records::load_settings_file<XboxSettings>(
      path, "xbox", [&](std::string_view bytes) { return read_settings(bytes, vault); }, env);
}

base::Status save_settings_file(const std::filesystem::path& path, const XboxSettings& s,
                                const data_protect::Vault& vault) {
  // Sealing happens inside the callback, so the record handed over here still holds the plain
  // token.
  return console_records::save_settings_file(path, s,
                                             [&](const XboxSettings& r) { return settings_to_json(r, vault); });
}

}  // namespace xbox_native
