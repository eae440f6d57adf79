/*
 * Loads the settings and makes the recognisers, either as the system OCR alone or with the model
 * reader behind it, loaded on the calling thread or on a loader thread. Readiness is asked of
 * ocr_paddle as a whole, not of the engines just made, so a reader that is ready already isn't
 * loaded again. A reader that fails to load is tolerated by reading_recognizers but ends
 * tool_recognizers with an error. Without QV_HAVE_MODEL_READER the first falls back to the system
 * OCR, and the second refuses the flag.
 */
#include "tools/setup.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "config/load.h"
#include "tools/args.h"
#include "folders/paths.h"
#include "ocr_system/windows_ocr.h"
#if QV_HAVE_MODEL_READER
#include "ocr_paddle/models.h"
#include "ocr_paddle/recognizer.h"
#endif

namespace app {

config::Config load_tool_settings() { return config::load(config_path()); }

ToolError tool_error(const ocr::OcrError& error) { return ToolError(error.message, error.cause); }

ToolResult<ocr::OcrEngines> system_recognizers() {
  windows_ocr::ro_initialize();  // nothing can fail here on this platform
  auto made = windows_ocr::new_english_engine();
  if (!made.ok()) return tool_error(made.error());
  return std::move(made).value();
}

ToolModelFolder tool_model_folder(const config::EnvReader& env) {
  // A folder named by the environment wins in both builds and is marked as installed.
  if (auto named = named_model_dir(env)) return {*named, true};
#if QV_HAVE_MODEL_READER
  const auto chosen = ocr_paddle::choose_model_folder(installed_model_dirs(ocr_paddle::source_tree_model_dir()),
                                                      ocr_model_dir(env));
  return {chosen.path, chosen.installed};
#else
  return {ocr_model_dir(env), false};
#endif
}

ToolResult<ocr::OcrEngines> reading_recognizers(const ToolOutput& io, const config::EnvReader& env) {
#if QV_HAVE_MODEL_READER
  windows_ocr::ro_initialize();
  auto made = windows_ocr::new_english_engine(ocr_paddle::new_recognizer());
  if (!made.ok()) return tool_error(made.error());
  // Readiness isn't tested again after the load, which is why a failed load still returns the
  // pair.
  if (!ocr_paddle::is_ready()) {
    const ToolModelFolder folder = tool_model_folder(env);
    ocr_paddle::reader_status_thread(ocr_paddle::ModelFolder{folder.path, folder.installed},
                                     [&io](const std::string& text) { io.diag(text); });
  }
  return std::move(made).value();
#else
  (void)io;
  (void)env;
  return system_recognizers();
#endif
}

ToolResult<ocr::OcrEngines> tool_recognizers(const std::vector<std::string>& args, const ToolOutput& io,
                                             const config::EnvReader& env) {
  const auto at = find_arg(args, "--paddle");
  if (!at) return system_recognizers();
  std::filesystem::path folder = ocr_model_dir(env);
  // "--paddle models" loads from models; "--paddle --full", or the flag as the last word, keeps
  // the data folder's.
  if (*at + 1 < args.size() && args[*at + 1].rfind("--", 0) != 0) folder = args[*at + 1];
#if QV_HAVE_MODEL_READER
  windows_ocr::ro_initialize();
  auto made = windows_ocr::new_english_engine(ocr_paddle::new_recognizer());
  if (!made.ok()) return tool_error(made.error());
  if (!ocr_paddle::is_ready()) {
    std::atomic<bool> ended{false};
    // io and ended are captured by reference, so the thread has to be joined before this block
    // ends.
    std::thread loader([folder, &io, &ended] {
      ocr_paddle::reader_status_thread(ocr_paddle::ModelFolder{folder, false},
                                       [&io](const std::string& text) { io.diag(text); });
      ended = true;
    });
    // ended stops the wait when the loader returns with neither of the other two set.
    while (!ocr_paddle::is_ready() && !ocr_paddle::LOAD_FAILED.load() && !ended.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    loader.join();
  }
  if (!ocr_paddle::is_ready()) return ToolError("PaddleOCR isn't available");
  return std::move(made).value();
#else
  (void)io;
  return ToolError("PaddleOCR isn't available");
#endif
}

}  // namespace app
