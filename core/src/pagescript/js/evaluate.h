// Evaluation helpers shared by the loader and the page calls.
#pragma once

#include <cstdint>
#include <string_view>

#include "pagescript/js/thread.h"

namespace pagescript::sm {

// Evaluates a global (not module) script in strict mode under the file name "eval_script", in the current realm.
bool evaluate(JSContext* cx, std::string_view code, JS::MutableHandleValue out);

// Microseconds since the runtime's start.
std::int64_t elapsed_us(const PageScripts::Impl& rt);

}  // namespace pagescript::sm
