/*
 * Loads a language's memory from its files and moves older stores into the current format.
 * load_files first moves other languages' older files, then merges the language's store, its own
 * older store and, for "ar", the reviewed lines; at equal rank a later source replaces an earlier
 * one. reload and switch_language both go through rebuild, which loads a new memory, replaces the
 * old one with it and then puts the shared lines back. Files are written through append_lines,
 * which adds to the end and leaves existing lines as they are.
 */
#include "memory/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "memory/engines.h"
#include "memory/entry.h"
#include "memory/keys.h"
#include "memory/learn.h"
#include "text/utf8.h"

namespace memory {

namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::optional<std::string> read_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  struct stat st {};
  // The size serves only to reserve space; the loop reads until end of file, so a file that grows
  // or reports no size is still read whole.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal has failed without losing data and is simply tried again.
      // Any other error discards what was read, so callers do not take part of a file for the
      // whole.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

// The whole file as UTF-8 text, or nothing when it cannot be read or is not valid UTF-8.
std::optional<std::string> read_text(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

// Merging into the memory's table: the entry goes under its key unless the held entry ranks higher.
void merge(TranslationMemory& m, Entry e) {
  e.en = normalize_key(e.en);
  // Cached look-alike answers, including "nothing found", may be wrong once an entry is added.
  if (!m.similar_cache.empty()) m.similar_cache.clear();
  m.entries.put_unless_outranked(std::move(e));
}

// Older stores of other languages ("memory-{code}.jsonl") move into their languages' stores.
void move_other_legacy(const fs::path& folder, std::string_view language) {
  // The paths are collected before any file is moved, because moving creates and deletes files in
  // the very folder being listed.
  std::vector<std::pair<fs::path, std::string>> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    constexpr std::string_view prefix = "memory-";
    constexpr std::string_view suffix = ".jsonl";
    // The length test requires at least one character between prefix and suffix, so
    // "memory-.jsonl" is passed over.
    if (!text::is_valid_utf8(name) || name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
      continue;
    }
    const std::string code = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // The current language is left to load_files, which also has to merge its lines into memory.
    if (!valid_language_code(code) || code == language) continue;
    found.emplace_back(it->path(), code);
  }
  for (const auto& [path, code] : found) {
    const auto text = read_text(path);
    if (!text) continue;
    std::vector<std::string_view> lines = split_lines(*text);
    std::erase_if(lines, [](std::string_view line) { return !entry_from_line(line); });
    std::string data;
    join_lines(lines, data);
    // The old file is deleted only after the append has succeeded; after a failure it stays and is
    // tried again at the next load.
    if (!append_lines(folder / ("memory-" + code + ".dat"), data)) fs::remove(path, ec);
  }
}

std::error_code rebuild(TranslationMemory& m, const std::string& language, bool keep_statistics) {
  const bool flag = m.shared_translations;
  // The shared lines are taken out first because replacing m would destroy them; restore_shared
  // puts them into the new memory at the end.
  auto shared = std::move(m.shared);
  m.shared.clear();
  TranslationMemory fresh = load_files(m.folder, language, m.clock);
  fresh.shared_translations = flag;
  if (keep_statistics) {
    fresh.hits = m.hits;
    fresh.misses = m.misses;
    fresh.hit_ms = m.hit_ms;
    fresh.miss_ms = m.miss_ms;
    fresh.failed = m.failed;
  }
  // `language` may refer to m.language itself, as it does when called from reload, so it must not
  // be used after this assignment.
  m = std::move(fresh);
  return restore_shared(m, std::move(shared));
}

}  // namespace

bool valid_language_code(std::string_view code) noexcept {
  if (code.empty()) return false;
  for (char c : code) {
    // Leaves out "/" and ".", so a code cannot name another folder or change the file's extension.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The pieces are views into `bytes`, which must outlive them. "a\r\n\nb" gives "a", an empty line
// and "b"; the line feed that ends a file adds no empty piece.
std::vector<std::string_view> split_lines(std::string_view bytes) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      out.push_back(bytes.substr(start));
      break;
    }
    std::string_view line = bytes.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    start = lf + 1;
  }
  return out;
}

void join_lines(const std::vector<std::string_view>& lines, std::string& out) {
  for (std::string_view line : lines) {
    out.append(line);
    out.push_back('\n');
  }
}

std::vector<std::string> remove_text(std::vector<std::string> list, std::string_view text) {
  std::erase_if(list, [&](const std::string& s) { return s == text; });
  return list;
}

std::error_code append_lines(const fs::path& file, std::string_view data) {
  std::error_code ec;
  if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec) return ec;
  }
  // Opened for reading as well, because the last byte is checked below; O_APPEND makes each write
  // land at the current end of the file. A new file is readable and writable by its owner only.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  std::string joined;
  if (!data.empty()) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ec = last_error();
      ::close(fd);
      return ec;
    }
    // Starts as a line feed so that an empty file, where nothing is read, gets no blank first
    // line.
    char last = '\n';
    if (st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1) {
      ec = last_error();
      ::close(fd);
      return ec;
    }
    if (last != '\n') {
      joined.reserve(data.size() + 1);
      joined.push_back('\n');
      joined.append(data);
      // `data` now views `joined`, which is declared outside this block so that it lives until the
      // writing is done.
      data = joined;
    }
  }
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      ::close(fd);
      return ec;
    }
    // A write may take only part of the data; the loop continues with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only at close, and callers delete the older store on
  // the strength of this result.
  if (::close(fd) != 0) return last_error();
  return {};
}

TranslationMemory load_files(const fs::path& folder, std::string_view language, base::Clock clock) {
  TranslationMemory m(std::move(clock));
  m.folder = folder;
  m.language = std::string(language);
  // Returns with store_path still empty, which is how reload knows that there is no store to
  // delete.
  if (!valid_language_code(language)) return m;
  m.store_path = folder / ("memory-" + m.language + ".dat");

  move_other_legacy(folder, language);

  // A line that cannot be read is skipped, and counted for the Translator tab.
  const auto unreadable = [&m](std::string_view line) {
    // Blank lines are not counted as unreadable.
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) ++m.skipped_lines;
  };
  // Read as raw bytes, so one invalid byte does not reject the whole store. The older store below
  // goes through read_text, which refuses a file that is not valid UTF-8 and so leaves it in
  // place.
  if (const auto bytes = read_file(m.store_path)) {
    m.entries.reserve(bytes->size() / 96);
    m.entries.begin_bulk();
    try {
      for (std::string_view line : split_lines(*bytes)) {
        if (auto e = entry_from_line(line)) merge(m, std::move(*e));
        else unreadable(line);
      }
    } catch (...) {
      // Bulk mode has to be ended on both ways out, so an exception ends it here before passing
      // on.
      m.entries.end_bulk();
      throw;
    }
    m.entries.end_bulk();
  }

  const fs::path legacy = folder / (language == "ar" ? std::string("memory.jsonl") : "memory-" + m.language + ".jsonl");
  if (const auto text = read_text(legacy)) {
    std::vector<Entry> moved;
    for (std::string_view line : split_lines(*text)) {
      if (auto e = entry_from_line(line)) moved.push_back(std::move(*e));
      else unreadable(line);
    }
    std::string data;
    for (const Entry& e : moved) {
      write_entry_line(data, e);
      data.push_back('\n');
    }
    if (!append_lines(m.store_path, data)) {
      std::error_code ec;
      fs::remove(legacy, ec);
    }
    // Merged last because merge takes the entries over, and they were still needed for the lines
    // written above. This happens even if the append failed, so the lines are available in this
    // session.
    for (Entry& e : moved) merge(m, std::move(e));
  }

  if (language == "ar") {
    if (const auto bytes = read_file(folder / "reviewed.jsonl")) {
      for (std::string_view line : split_lines(*bytes)) {
        auto e = entry_from_line(line);
        if (!e) {
          unreadable(line);
          continue;
        }
        // Set before the merge, so the entry counts as reviewed whatever source its line names.
        e->source = engine_id(Engine::reviewed);
        merge(m, std::move(*e));
      }
    }
  }
  return m;
}

std::error_code reload(TranslationMemory& m) {
  if (!m.store_path.empty()) {
    std::error_code ec;
    fs::remove(m.store_path, ec);
  }
  return rebuild(m, m.language, false);
}

std::error_code switch_language(TranslationMemory& m, std::string_view language) {
  // Checked before rebuild touches anything, so a refused code leaves m unchanged.
  if (!valid_language_code(language)) return std::make_error_code(std::errc::invalid_argument);
  return rebuild(m, std::string(language), true);
}

}  // namespace memory
