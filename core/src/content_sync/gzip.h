#pragma once
// gzip streams of the packs, decompressed with zlib.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace content_sync {

// The bytes of the gzip stream at the start of `bytes`, decompressed to the stream's end through a buffer of
// `chunk` bytes (bytes after the stream's end are ignored). None when the bytes are no whole gzip stream or the
// result would pass `max_bytes`.
std::optional<std::string> gunzip(std::string_view bytes, std::uint64_t max_bytes, std::size_t chunk = 32 * 1024);

}  // namespace content_sync
