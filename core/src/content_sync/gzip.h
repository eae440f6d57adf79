#pragma once
// gzip streams of the packs, decompressed with zlib.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace content_sync {

// The bytes of the gzip stream at the start of `bytes`, decompressed to the stream's end through a buffer of
// `chunk` bytes (bytes after the stream's end are ignored). None when the bytes are no whole gzip stream or the
// result would pass `max_bytes`.
std::optional<std::string> gunzip(std::string_view bytes, std::uint64_t max_bytes, std::size_t chunk = 32 * 1024);

// The decompressed length that the stream's trailer gives, modulo 2^32 (its last four bytes; 0 for bytes too short
// to be a gzip stream). Only a guess: the bytes may end with anything.
std::uint64_t gzip_announced_size(std::string_view bytes);

// The same stream handed to `take` piece by piece as it decompresses (each piece at most `chunk` bytes, valid only
// during the call) instead of kept whole. `take` returns false to stop early. True when the whole stream was
// handed on; false when `take` stopped, the bytes are no whole gzip stream or the output would pass `max_bytes`
// (the pieces before that point have been handed on).
bool gunzip_pieces(std::string_view bytes, std::uint64_t max_bytes, const std::function<bool(std::string_view)>& take,
                   std::size_t chunk = 32 * 1024);

}  // namespace content_sync
