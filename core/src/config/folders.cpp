/*
 * Finds the user's folders from environment values, read through an EnvReader the caller can
 * replace. Each value passes absolute_env, so a relative one counts as unset and the next source
 * is tried. Nothing here creates a folder or checks that it exists.
 */
#include "config/folders.h"

#include <cstdlib>
#include <fstream>
#include <string>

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

std::optional<std::filesystem::path> user_dir(const char* key, const EnvReader& env) {
  if (auto p = absolute_env(env, key)) return p;
  const auto conf = config_home(env);
  if (!conf) return std::nullopt;
  std::ifstream in(*conf / "user-dirs.dirs");
  const std::string prefix = std::string(key) + "=\"";
  std::string line;
  // A file that cannot be opened ends the loop at once, giving none; the limit bounds the work on
  // a huge file.
  for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
    if (line.rfind(prefix, 0) != 0 || line.size() < prefix.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // "$HOME/Pictures" becomes Pictures under HOME. No other variable is expanded, so such a value
    // is not absolute and gives none.
    if (value.rfind("$HOME/", 0) == 0) {
      const auto home = absolute_env(env, "HOME");
      if (!home) return std::nullopt;
      return *home / value.substr(6);
    }
    std::filesystem::path p(value);
    if (p.is_absolute()) return p;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> data_dir(const EnvReader& env) {
  if (auto p = absolute_env(env, "APPDATA")) return *p / "com.tesmir.pc";
  if (auto conf = config_home(env)) return *conf / "com.tesmir.pc";
  return std::nullopt;
}

}  // namespace config
