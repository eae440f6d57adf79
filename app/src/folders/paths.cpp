/*
 * Locates the settings file and the folders that may hold the OCR models, from the environment and
 * the place of the running executable.
 */
#include "folders/paths.h"

#include <system_error>

namespace app {

std::filesystem::path config_path(const config::EnvReader& env) {
  const auto dir = config::data_dir(env).value_or(std::filesystem::path(".") / "com.tesmir.pc");
  return dir / "config.json";
}

std::filesystem::path program_dir() {
  std::error_code ec;
  // On Linux this link leads to the running executable, whatever the working folder is.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

std::filesystem::path ocr_model_dir(const config::EnvReader& env) {
  const auto dir = config::data_dir(env).value_or(std::filesystem::path(".") / "com.tesmir.pc");
  return dir / "ocr-models" / "pp-ocrv6-medium";
}

std::optional<std::filesystem::path> named_model_dir(const config::EnvReader& env) {
  return config::absolute_env(env, "QUORVEL_OCR_MODELS");
}

std::vector<std::filesystem::path> installed_model_dirs(const std::filesystem::path& source_tree_models,
                                                        const std::filesystem::path& exe_dir) {
  std::vector<std::filesystem::path> dirs;
  // An empty exe_dir, which program_dir gives on failure, must be left out: joined with the names
  // it would become a path relative to the working folder.
  if (!exe_dir.empty()) dirs.push_back(exe_dir / "ocr-models" / "pp-ocrv6-medium");
  if (!source_tree_models.empty()) dirs.push_back(source_tree_models);
  return dirs;
}

}  // namespace app
