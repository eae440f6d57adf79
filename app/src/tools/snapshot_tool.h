#pragma once
// The snapshot test: one picture through the whole-screenshot translation, with the settings' snapshot service or
// the one named by "--service", its blocks printed and, with "--json <file>", the result record written.

#include <filesystem>

#include "tools/args.h"
#include "tools/error.h"
#include "tools/print.h"

namespace app {

// Prints "{n} block(s), {ms} ms, service {service}" and one line per block; the picture's decoder, the snapshot
// translation and the JSON file's write end it with their errors.
ToolStatus tool_test_snapshot(const std::filesystem::path& picture, const Args& args, const ToolOutput& io);

}  // namespace app
