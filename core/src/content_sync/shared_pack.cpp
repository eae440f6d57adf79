#include "content_sync/shared_pack.h"

#include <string>
#include <system_error>

#include "content_sync/file_bytes.h"
#include "content_sync/gzip.h"
#include "content_sync/packs.h"
#include "memory/engines.h"
#include "memory/keys.h"
#include "memory/learn.h"
#include "text/text.h"
#include "text/utf8.h"

namespace content_sync {

namespace fs = std::filesystem;

std::optional<std::vector<memory::Entry>> read_shared_pack(std::string_view bytes) {
  const std::optional<std::string> plain = gunzip(bytes, kMaxPackBytes);
  if (!plain || !text::is_valid_utf8(*plain)) return std::nullopt;
  const std::string_view all = *plain;
  std::vector<memory::Entry> out;
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    const std::string_view line = all.substr(start, end - start);
    start = end + 1;
    auto e = memory::entry_from_line(line);
    if (!e) continue;
    memory::Entry entry = std::move(e).value();
    entry.en = memory::normalize_key(entry.en);
    if (entry.en.empty() || text::trim(entry.ar).empty()) continue;
    entry.source = std::string(memory::engine_id(memory::Engine::reviewed));
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<fs::path> shared_pack_file(const fs::path& folder, std::string_view game, std::string_view language) {
  if (!safe_file_token(game) || !safe_file_token(language)) return std::nullopt;
  return folder / ("shared-" + std::string(game) + "-" + std::string(language) + ".bin");
}

std::optional<std::vector<memory::Entry>> open_shared_pack(const fs::path& folder, std::string_view game,
                                                           std::string_view language) {
  const auto path = shared_pack_file(folder, game, language);
  if (!path) return std::nullopt;
  const std::optional<std::string> bytes = read_file_bytes(*path, kMaxPackBytes);
  if (!bytes) return std::nullopt;
  return read_shared_pack(*bytes);
}

std::optional<std::vector<memory::Entry>> load_offline_pack(const fs::path& folder, std::string_view game,
                                                            std::string_view language) {
  return open_shared_pack(folder, game, language);
}

void install_shared_pack(memory::MemoryContext& memory, const fs::path& folder, std::string_view game,
                         std::string_view language) {
  const auto path = shared_pack_file(folder, game, language);
  std::error_code ec;
  if (!path || !fs::exists(*path, ec)) return;
  // The file is deleted once read, so its lines are kept in the language's store rather than as a shared list that
  // only lives until the next start (and that would replace the downloaded packs' list of the language).
  if (auto entries = open_shared_pack(folder, game, language)) {
    auto held = memory.lock();
    (void)memory::keep_reviewed_lines(*held, language, std::move(*entries));
  }
  fs::remove(*path, ec);
}

}  // namespace content_sync
