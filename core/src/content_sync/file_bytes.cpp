/*
 * Reads a whole file into a string, with a size limit.
 */
#include "content_sync/file_bytes.h"

#include <fstream>
#include <system_error>

namespace content_sync {

std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  // Checked before the buffer is allocated, so an oversized file costs no memory. A file of
  // exactly max_bytes is accepted, and an empty one gives an empty string, not nothing.
  if (ec || size > max_bytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));  // a file that shrank meanwhile gives what was there
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace content_sync
