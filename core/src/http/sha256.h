// SHA-256 digests of downloaded bytes and files, as 64 lower-case hex characters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace http {

std::string sha256_hex(std::span<const std::uint8_t> bytes);
// The digest of a file's content; empty when the file cannot be read.
std::string sha256_file_hex(const std::filesystem::path& path);

}  // namespace http
