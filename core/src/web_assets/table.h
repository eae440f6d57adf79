// The generated table of packed assets (assets_table.cpp, made at build time by qv_asset_pack).
#pragma once

#include <cstddef>

namespace web_assets::detail {

struct PackedAsset {
  const char* path;        // "/index.html"
  std::size_t offset;      // into kBlob
  std::size_t packed_size;
  std::size_t size;        // after decompression
  const char* script_hashes;  // "'sha256-...' ..." of the page's inline scripts; "" for other files
};

extern const PackedAsset kPacked[];
extern const std::size_t kPackedCount;
extern const unsigned char* const kBlob;

}  // namespace web_assets::detail
