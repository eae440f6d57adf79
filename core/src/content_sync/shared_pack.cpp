#include "content_sync/shared_pack.h"

#include <cstdint>
#include <cstring>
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

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// From `at` (just past an opening quote) to the closing quote, when the string holds no escape and no control
// character: then its value is its bytes, as the strict reader would give it. `at` moves past the closing quote.
std::optional<std::string_view> plain_string(std::string_view s, std::size_t& at) {
  constexpr std::uint64_t ones = 0x0101010101010101ull;
  constexpr std::uint64_t highs = 0x8080808080808080ull;
  std::size_t i = at;
  // Eight bytes at a time: the first byte that is a quote, a backslash or below 0x20.
  for (; s.size() - i >= 8; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    const std::uint64_t quote = w ^ (ones * '"');
    const std::uint64_t slash = w ^ (ones * '\\');
    const std::uint64_t m =
        ((w - ones * 0x20) & ~w & highs) | ((quote - ones) & ~quote & highs) | ((slash - ones) & ~slash & highs);
    if (m != 0) {
      i += static_cast<std::size_t>(__builtin_ctzll(m) >> 3);
      break;
    }
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c < 0x20) break;
  }
  if (i == s.size() || s[i] != '"') return std::nullopt;
  const std::string_view value = s.substr(at, i - at);
  at = i + 1;
  return value;
}

bool skip_literal(std::string_view s, std::size_t& at, std::string_view literal) {
  if (s.substr(at, literal.size()) != literal) return false;
  at += literal.size();
  return true;
}

// The en and ar of a line in the form the store writes for an entry without count or alternatives,
// {"en":"…","ar":"…","source":"…"}, with plain strings; none for any other line (which the record reader reads).
struct PlainEntry {
  std::string_view en;
  std::string_view ar;
};
std::optional<PlainEntry> plain_entry_line(std::string_view line) {
  while (!line.empty() && is_json_space(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_json_space(line.back())) line.remove_suffix(1);
  std::size_t at = 0;
  if (!skip_literal(line, at, "{\"en\":\"")) return std::nullopt;
  const auto en = plain_string(line, at);
  if (!en || !skip_literal(line, at, ",\"ar\":\"")) return std::nullopt;
  const auto ar = plain_string(line, at);
  if (!ar || !skip_literal(line, at, ",\"source\":\"") || !plain_string(line, at)) return std::nullopt;
  if (at + 1 != line.size() || line[at] != '}') return std::nullopt;
  return PlainEntry{*en, *ar};
}

// The entries of the shared pack's lines, read as the lines arrive: each line checked as UTF-8 and, unless it is
// the store's usual form, read by the memory's entry reader.
class SharedPackLines {
 public:
  // False when a line is not UTF-8.
  bool feed(std::string_view piece) {
    std::size_t start = 0;
    if (!partial_.empty()) {
      const std::size_t end = piece.find('\n');
      if (end == std::string_view::npos) {
        partial_.append(piece);
        return true;
      }
      partial_.append(piece.substr(0, end));
      const bool ok = take(partial_);
      partial_.clear();
      if (!ok) return false;
      start = end + 1;
    }
    for (;;) {
      const std::size_t end = piece.find('\n', start);
      if (end == std::string_view::npos) break;
      if (!take(piece.substr(start, end - start))) return false;
      start = end + 1;
    }
    partial_.assign(piece.substr(start));
    return true;
  }

  // The entries once every piece was fed; none when the last line is not UTF-8.
  std::optional<std::vector<memory::Entry>> finish() {
    if (!take(partial_)) return std::nullopt;
    return std::move(out_);
  }

 private:
  bool take(std::string_view line) {
    if (!text::is_valid_utf8(line)) return false;
    if (const auto plain = plain_entry_line(line)) {
      keep(memory::Entry{memory::normalize_key(plain->en), std::string(plain->ar), {}, std::nullopt, {}});
    } else if (auto e = memory::entry_from_line(line)) {
      memory::Entry entry = std::move(e).value();
      entry.en = memory::normalize_key(entry.en);
      keep(std::move(entry));
    }
    return true;
  }

  void keep(memory::Entry entry) {
    if (entry.en.empty() || text::trim(entry.ar).empty()) return;
    entry.source = std::string(memory::engine_id(memory::Engine::reviewed));
    out_.push_back(std::move(entry));
  }

  std::string partial_;  // the start of a line whose end has not arrived
  std::vector<memory::Entry> out_;
};

}  // namespace

std::optional<std::vector<memory::Entry>> read_shared_pack(std::string_view bytes) {
  // Inflated piece by piece and read at once, so that the text never lies in memory whole.
  SharedPackLines lines;
  if (!gunzip_pieces(bytes, kMaxPackBytes, [&lines](std::string_view piece) { return lines.feed(piece); },
                     256 * 1024)) {
    return std::nullopt;
  }
  return lines.finish();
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
  // Everything but the checks against the tables, the tables and the store append is done before the memory's
  // mutex is taken; the file goes only after the append returned.
  if (auto entries = open_shared_pack(folder, game, language)) {
    memory::ReviewedLines ready = memory::prepare_reviewed_lines(language, std::move(*entries));
    auto held = memory.lock();
    (void)memory::keep_reviewed_lines(*held, std::move(ready));
  }
  fs::remove(*path, ec);
}

}  // namespace content_sync
