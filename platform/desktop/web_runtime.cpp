#include "desktop/web_runtime.h"

#include <webkit2/webkit2.h>

namespace desktop {

base::Result<std::string> web_runtime_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace desktop
