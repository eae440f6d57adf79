#include "config/folders.h"

#include <cstdlib>

namespace config {

const char* process_env(const char* name) { return std::getenv(name); }

std::optional<std::filesystem::path> absolute_env(const EnvReader& env, const char* name) {
  const char* v = env(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  std::filesystem::path p(v);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

std::optional<std::filesystem::path> config_home(const EnvReader& env) {
  if (auto p = absolute_env(env, "XDG_CONFIG_HOME")) return p;
  if (auto home = absolute_env(env, "HOME")) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> data_dir(const EnvReader& env) {
  if (auto p = absolute_env(env, "APPDATA")) return *p / "com.tesmir.pc";
  if (auto conf = config_home(env)) return *conf / "com.tesmir.pc";
  return std::nullopt;
}

}  // namespace config
