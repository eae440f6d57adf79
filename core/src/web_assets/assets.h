// The web interface built into the program: every file of ui/ (and the fonts from npm) Brotli-packed at build time
// into one table of path -> bytes, decompressed on first use and kept. Served to the program's own windows and by the
// page servers; nothing is read from disk.
//
//   if (auto a = web_assets::find("/index.html")) respond(200, a->type, *a->bytes, web_assets::csp(a->path));
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace web_assets {

struct Asset {
  std::string_view path;        // as stored: "/index.html"
  std::string_view type;        // the content type
  const std::string* bytes;     // the decompressed bytes, alive for the whole run
  std::string_view script_hashes;  // CSP sources of the page's inline scripts ("" for other files)
};

// The asset at a path ("/index.html" or "index.html"); nothing for an unknown path or one with a ".." segment, a
// backslash or a NUL. Thread-safe; each asset is decompressed once.
std::optional<Asset> find(std::string_view path);

// The packed size and the size of an asset without decompressing it (for the benchmarks and the listing).
struct PackedView {
  std::string_view packed;
  std::size_t size;
};
std::optional<PackedView> packed(std::string_view path);

// Decompresses Brotli bytes whose size is known; nothing when the data are damaged or of another size.
std::optional<std::string> brotli_decompress(std::string_view packed, std::size_t size);

// Every stored path, in table order.
std::vector<std::string_view> paths();

// The content type for a path by its extension ("application/octet-stream" when unknown).
std::string_view content_type(std::string_view path);

// The Content-Security-Policy of every page, with the page's inline-script hashes added to script-src.
std::string csp(std::string_view script_hashes);

}  // namespace web_assets
