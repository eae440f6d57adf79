#include "capture/folders.h"

#include <fstream>
#include <string>

namespace app {

namespace {

using config::absolute_env;

// The value of XDG_PICTURES_DIR in user-dirs.dirs: a quoted path, absolute or starting with "$HOME/".
std::optional<std::filesystem::path> pictures_from_user_dirs(const EnvReader& env) {
  const auto conf = config::config_home(env);
  if (!conf) return std::nullopt;
  std::ifstream in(*conf / "user-dirs.dirs");
  std::string line;
  for (int lines = 0; lines < 1000 && std::getline(in, line); ++lines) {
    const std::string key = "XDG_PICTURES_DIR=\"";
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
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

}  // namespace

std::optional<std::filesystem::path> pictures_dir(const EnvReader& env) {
  if (auto p = absolute_env(env, "XDG_PICTURES_DIR")) return p;
  return pictures_from_user_dirs(env);
}

std::optional<std::filesystem::path> frames_dir(const EnvReader& env) {
  if (auto p = pictures_dir(env)) return *p / "Tesmir" / "debug-frames";
  if (auto d = data_dir(env)) return *d / "debug-frames";
  return std::nullopt;
}

}  // namespace app
