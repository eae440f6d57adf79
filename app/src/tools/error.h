#pragma once
// The error of a developer tool: the program's error (its message and the causes below it: an I/O error, a
// decoder's or recogniser's text), printed as the message and each cause in turn, joined by ": ".

#include "base/result.h"

namespace app {

using ToolError = base::Error;

// What a tool returns: success, or its error.
using ToolStatus = base::Status;

// What a tool step returns: its value, or the tool's error.
template <class T>
using ToolResult = base::Result<T>;

}  // namespace app
