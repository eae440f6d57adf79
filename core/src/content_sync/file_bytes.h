#pragma once
// Whole files of the data folder read into memory.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace content_sync {

// The bytes of a regular file; none when it is missing, cannot be read or is larger than `max_bytes`.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace content_sync
