/*
 * Derives the data folder from the settings file's path, so the vault's key lies beside the
 * settings.
 */
#include "app_records/data_folder.h"

#include "folders/paths.h"

namespace app {

std::filesystem::path data_folder(const config::EnvReader& env) { return app::config_path(env).parent_path(); }

data_protect::Vault user_vault(const config::EnvReader& env) {
  return data_protect::Vault(data_folder(env) / "user.key");
}

}  // namespace app
