#pragma once
// Where the main program keeps its settings file.

#include <filesystem>
#include <optional>
#include <vector>

#include "config/folders.h"

namespace app {

// The settings file: config.json in the data folder (config::data_dir), or in "com.tesmir.pc" under the working
// folder when no user folder is known. Every load and save of the settings uses this path.
std::filesystem::path config_path(const config::EnvReader& env = config::process_env);

// The folder of the running program's executable; empty when it cannot be read.
std::filesystem::path program_dir();

// The model reader's folder in the data folder: ocr-models/pp-ocrv6-medium (under "com.tesmir.pc" of the working
// folder when no user folder is known). Missing model files are downloaded there.
std::filesystem::path ocr_model_dir(const config::EnvReader& env = config::process_env);

// The model folder the user named with QUORVEL_OCR_MODELS (an absolute path); none when it is not set.
std::optional<std::filesystem::path> named_model_dir(const config::EnvReader& env = config::process_env);

// The folders that may hold an installed copy of the model reader's files, in the order they are tried:
// ocr-models/pp-ocrv6-medium beside the program, then `source_tree_models` (the models the set-up installed into the
// source tree) when not empty.
std::vector<std::filesystem::path> installed_model_dirs(const std::filesystem::path& source_tree_models,
                                                        const std::filesystem::path& exe_dir = program_dir());

}  // namespace app
