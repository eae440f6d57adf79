/*
 * Works out paths only, creating no folder itself; both places tried are looked up through the
 * same environment reader.
 */
#include "capture/folders.h"

namespace app {

std::optional<std::filesystem::path> pictures_dir(const EnvReader& env) {
  return config::user_dir("XDG_PICTURES_DIR", env);
}

std::optional<std::filesystem::path> frames_dir(const EnvReader& env) {
  if (auto p = pictures_dir(env)) return *p / "Tesmir" / "debug-frames";
  if (auto d = data_dir(env)) return *d / "debug-frames";
  return std::nullopt;
}

}  // namespace app
