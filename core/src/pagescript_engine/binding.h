// The page scripts as the engine's pass reaches them (engine::PageScriptHost and engine::PageScripts).
#pragma once

#include <memory>

#include "engine/seams.h"

namespace pagescript {

// Loads games' scripts with load_script; the scripts it gives are pinned to the thread that asked for them.
std::shared_ptr<engine::PageScriptHost> engine_host();

}  // namespace pagescript
