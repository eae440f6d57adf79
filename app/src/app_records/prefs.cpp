/*
 * Stores the preferences and the account name as two separate JSON files in the data folder. Each
 * has a record, a reader, a writer and a path function, which the load and write functions
 * combine. Loading preferences can also change and rewrite them once, through the fps30_done mark.
 */
#include "app_records/prefs.h"

#include <system_error>

#include "config/record_file.h"

namespace tesmir {

namespace {
// Supplies the record's default values from the struct's own initialisers, the same values
// load_prefs returns when it gets no record.
Prefs default_prefs() { return Prefs{}; }
}  // namespace

const json::Record<Prefs>& json_record(const Prefs*) {
  static const json::Record<Prefs> r = json::Record<Prefs>("Prefs", &default_prefs)
                                           .field("auto_update", &Prefs::auto_update)
                                           .field("ps5_resolution", &Prefs::ps5_resolution)
                                           .field("ps5_fps", &Prefs::ps5_fps)
                                           .field("fps30_done", &Prefs::fps30_done)
                                           .field("ps5_app", &Prefs::ps5_app);
  return r;
}

json::Result<Prefs> read_prefs(std::string_view bytes) { return json::record_of<Prefs>().read_text(bytes); }

std::string prefs_to_json(const Prefs& p) { return json::to_text(p); }

std::filesystem::path prefs_path(const std::filesystem::path& data_folder) { return data_folder / "tesmir-prefs.json"; }

base::Status write_prefs(const std::filesystem::path& data_folder, const Prefs& p) {
  return config::save_record_file(prefs_path(data_folder), prefs_to_json(p));
}

Prefs load_prefs(const std::filesystem::path& data_folder, const config::FileEnv& env) {
  auto p = config::load_record_file<Prefs>(prefs_path(data_folder), "prefs", &read_prefs, env);
  if (!p) return Prefs{};
  // A one-time step: a file with 2160 and 60 and no mark set comes back as 1080 and 30. A later
  // choice of 60 then stays, because the mark is already true.
  if (!p->fps30_done) {
    p->ps5_resolution = 1080;
    p->ps5_fps = 30;
    // Set before the write, so the mark is stored together with the new values. If the write
    // fails, this run still gets them and the next load repeats the step.
    p->fps30_done = true;
    (void)write_prefs(data_folder, *p);
  }
  return std::move(*p);
}

const json::Record<Account>& json_record(const Account*) {
  static const json::Record<Account> r =
      json::Record<Account>("Account").field("name", &Account::name, json::missing_empty);
  return r;
}

json::Result<Account> read_account(std::string_view bytes) { return json::record_of<Account>().read_text(bytes); }

std::string account_to_json(const Account& a) { return json::to_text(a); }

std::filesystem::path account_path(const std::filesystem::path& data_folder) {
  return data_folder / "tesmir-account.json";
}

base::Status write_account(const std::filesystem::path& data_folder, const Account& a) {
  return config::save_record_file(account_path(data_folder), account_to_json(a));
}

std::string stored_account_name(const std::filesystem::path& data_folder, const config::FileEnv& env) {
  auto a = config::load_record_file<Account>(account_path(data_folder), "account", &read_account, env);
  // An empty result can mean either that no record was loaded or that the stored name is empty.
  return a ? std::move(a->name) : std::string();
}

void forget_account(const std::filesystem::path& data_folder) {
  // Taking the error code keeps remove from throwing, so forgetting an account that was never
  // stored is harmless.
  std::error_code ignored;
  std::filesystem::remove(account_path(data_folder), ignored);
}

}  // namespace tesmir
