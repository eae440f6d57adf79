// The page scripts as the engine's pass reaches them (engine::PageScriptHost and engine::PageScripts).
#pragma once

#include <memory>

#include "engine/seams.h"

namespace screens {
class ScreenWords;
}

namespace pagescript {

// Loads games' scripts with load_script; the scripts it gives are pinned to the thread that asked for them, and their
// page calls read the given screen words (the program's one store; none: no word lists and no language).
std::shared_ptr<engine::PageScriptHost> engine_host(std::shared_ptr<const screens::ScreenWords> words = nullptr);

}  // namespace pagescript
