// Atomic file save: the target is either the old file or the complete new one.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace config {

// Writes `bytes` to a temporary file "{name}.{pid}-{counter}.tmp" beside `target` (created with mode 0600; missing
// parent folders are created with mode 0700), flushes it to disk, renames it over the target and flushes the folder,
// so the new name survives a power cut. On failure the temporary file is removed and the first error is returned; the
// target is left as it was.
std::error_code write_atomic(const std::filesystem::path& target, std::string_view bytes);

// Removes the temporary files that `write_atomic` (or the crash path's "{name}.{pid}-crash.tmp") left in `dir` when
// their process died between writing and renaming: "{name}.{pid}-{suffix}.tmp" whose process no longer runs. Files
// of a running process and any other files stay. Gives the number removed.
std::size_t remove_abandoned_temps(const std::filesystem::path& dir);

}  // namespace config
