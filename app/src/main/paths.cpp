/*
 * Appends config.json to whichever folder applies; the fallback stays a relative path.
 */
#include "main/paths.h"

namespace app {

std::filesystem::path config_path(const config::EnvReader& env) {
  const auto dir = config::data_dir(env).value_or(std::filesystem::path(".") / "com.tesmir.pc");
  return dir / "config.json";
}

}  // namespace app
