#include "tools/setup.h"

#include "config/load.h"
#include "main/paths.h"
#include "ocr_system/windows_ocr.h"

namespace app {

config::Config load_tool_settings() { return config::load(config_path()); }

ToolError tool_error(const ocr::OcrError& error) {
  ToolError e(error.message);
  if (!error.cause.empty()) e.causes.push_back(error.cause);
  return e;
}

std::variant<ocr::OcrEngines, ToolError> system_recognizers() {
  windows_ocr::ro_initialize();  // nothing can fail here on this platform
  auto made = windows_ocr::new_english_engine();
  if (!made.ok()) return tool_error(made.error());
  return std::move(made).value();
}

}  // namespace app
