// Unpacking a downloaded zip from memory into a folder, refusing entries that could write outside it.
#pragma once

#include <filesystem>
#include <span>

#include "base/result.h"

namespace tesmir_ps5 {

// Unpacks every entry of the zip into `target` (which exists). Refused: absolute paths, ".." components, links whose
// target is absolute or holds ".." (so none leads outside `target`), and devices, pipes and sockets. The error names the first refused or broken entry;
// what was written until then stays.
base::Status unpack_zip(std::span<const unsigned char> zip, const std::filesystem::path& target);

}  // namespace tesmir_ps5
