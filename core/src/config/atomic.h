// Atomic file save: the target is either the old file or the complete new one.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace config {

// Writes `bytes` to a temporary file "{name}.{pid}-{counter}.tmp" beside `target` (created with mode 0600; missing
// parent folders are created with mode 0700), flushes it to disk and renames it over the target. On failure the
// temporary file is removed and the first error is returned; the target is left as it was.
std::error_code write_atomic(const std::filesystem::path& target, std::string_view bytes);

}  // namespace config
