// The web runtime the windows are drawn with (WebKitGTK): its version, which the error reports name.
#pragma once

#include <string>

#include "base/result.h"

namespace desktop {

// "2.44.3"; WebKitGTK is linked into the program, so it is never missing once loaded.
base::Result<std::string> web_runtime_version();

}  // namespace desktop
