/*
 * Answers requests for web files from the packed table linked into the program. find and packed
 * share lookup, which strips and checks the path; packed returns a view of the compressed bytes,
 * while find unpacks them into a process-wide cache guarded by a mutex. content_type and csp
 * supply the header values that go with a file.
 */
#include "web_assets/assets.h"

#include <brotli/decode.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/thread_annotations.h"
#include "web_assets/table.h"

namespace web_assets {

namespace {

std::string_view strip(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  return path;
}

// Compares whole segments, so "a/../b" is refused while "a..b" passes.
bool safe_path(std::string_view p) {
  if (p.find('\\') != std::string_view::npos || p.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    if (p.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

const detail::PackedAsset* lookup(std::string_view path) {
  // Built on the first call under the language's thread-safe initialisation of local statics, and
  // only read afterwards. Keys and requests are both stripped, so "/index.html" and "index.html"
  // meet. If two entries strip to the same key, emplace keeps the first.
  static const std::unordered_map<std::string_view, const detail::PackedAsset*> index = [] {
    std::unordered_map<std::string_view, const detail::PackedAsset*> m;
    for (std::size_t i = 0; i < detail::kPackedCount; ++i) m.emplace(strip(detail::kPacked[i].path), &detail::kPacked[i]);
    return m;
  }();
  const std::string_view p = strip(path);
  if (!safe_path(p)) return nullptr;
  auto it = index.find(p);
  return it == index.end() ? nullptr : it->second;
}

// Decompressed bytes, made once per asset; the entries live as long as the process.
struct Cache {
  base::Mutex m;
  std::unordered_map<const detail::PackedAsset*, std::unique_ptr<const std::string>> bytes QV_GUARDED_BY(m);
};
Cache& cache() {
  static auto* c = new Cache;  // never destroyed: threads may serve pages until the process ends
  return *c;
}

}  // namespace

std::optional<std::string> brotli_decompress(std::string_view packed, std::size_t size) {
  std::string out(size, '\0');
  std::size_t n = size;
  // n goes in as the room in out and comes back as the bytes written: longer data fail for lack of
  // room, and shorter data are caught by n != size.
  if (BrotliDecoderDecompress(packed.size(), reinterpret_cast<const uint8_t*>(packed.data()), &n,
                              reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      n != size)
    return std::nullopt;
  return out;
}

std::optional<PackedView> packed(std::string_view path) {
  const auto* a = lookup(path);
  if (!a) return std::nullopt;
  return PackedView{std::string_view(reinterpret_cast<const char*>(detail::kBlob) + a->offset, a->packed_size),
                    a->size};
}

std::optional<Asset> find(std::string_view path) {
  const auto* a = lookup(path);
  if (!a) return std::nullopt;
  Cache& c = cache();
  const std::string* bytes = nullptr;
  {
    base::MutexLock lock(c.m);
    auto it = c.bytes.find(a);
    if (it != c.bytes.end()) bytes = it->second.get();
  }
  // Unpacking runs without the lock, so a large asset does not hold up other requests.
  if (!bytes) {
    auto d = brotli_decompress(
        std::string_view(reinterpret_cast<const char*>(detail::kBlob) + a->offset, a->packed_size), a->size);
    if (!d) return std::nullopt;  // a damaged table: the build made it, so this does not happen
    base::MutexLock lock(c.m);
    // If another thread stored the same asset meanwhile, emplace keeps that entry and this copy is
    // dropped. Entries are never erased and each string has its own heap allocation, so the
    // pointer stays valid after unlocking, even when the map rehashes.
    auto [it, _] = c.bytes.emplace(a, std::make_unique<const std::string>(std::move(*d)));
    bytes = it->second.get();
  }
  return Asset{a->path, content_type(a->path), bytes, a->script_hashes};
}

std::vector<std::string_view> paths() {
  std::vector<std::string_view> out;
  out.reserve(detail::kPackedCount);
  for (std::size_t i = 0; i < detail::kPackedCount; ++i) out.emplace_back(detail::kPacked[i].path);
  return out;
}

std::string_view content_type(std::string_view path) {
  struct Ext {
    std::string_view ext, type;
  };
  static constexpr Ext kTypes[] = {
      {".html", "text/html; charset=utf-8"},       {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},         {".png", "image/png"},
      {".ttf", "font/ttf"},                        {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},       {".json", "application/json"},
      {".svg", "image/svg+xml"},
  };
  // The match is case-sensitive and on the path's end: "x.json" does not match ".js", and "X.PNG"
  // gets the fallback.
  for (const auto& t : kTypes)
    if (path.ends_with(t.ext)) return t.type;
  return "application/octet-stream";
}

std::string csp(std::string_view script_hashes) {
  std::string script_src = "'self'";
  // Added as given, so the sources must come quoted and separated by spaces.
  if (!script_hashes.empty()) script_src += " " + std::string(script_hashes);
  return "default-src 'self'; script-src " + script_src +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: http://tsmap.localhost tsmap:; "
         "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost http://127.0.0.1:* "
         "http://tsmap.localhost tsmap:; media-src 'self' data: blob:; object-src 'none'; frame-src 'self'; "
         "worker-src 'none'; base-uri 'none'; form-action 'none'";
}

}  // namespace web_assets
