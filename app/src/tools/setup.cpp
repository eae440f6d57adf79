#include "tools/setup.h"

#include "config/load.h"
#include "main/paths.h"
#include "ocr_system/windows_ocr.h"

namespace app {

config::Config load_tool_settings() { return config::load(config_path()); }

std::variant<ocr::OcrEngines, ToolError> system_recognizers() {
  windows_ocr::ro_initialize();  // nothing can fail here on this platform
  auto made = windows_ocr::new_english_engine();
  if (!made.ok()) {
    const auto& e = made.error();
    ToolError err(e.message);
    if (!e.cause.empty()) err.causes.push_back(e.cause);
    return err;
  }
  return std::move(made).value();
}

}  // namespace app
