#pragma once
// The memory's files in the translation database folder:
//   "memory-{lang}.dat"    the language's store (learned and installed lines), one entry line each;
//   "memory.jsonl" ("ar") / "memory-{lang}.jsonl"   older stores, moved into the store at load and then deleted;
//   "reviewed.jsonl"       reviewed translations, read only for "ar".
// Missing or unreadable files count as empty and bad lines are left out one by one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "memory/memory.h"

namespace memory {

// A language code that may become part of a file name: ASCII letters, digits and "-", at least one character.
bool valid_language_code(std::string_view code) noexcept;

// The memory of a language built from its files (moving older stores into their languages' stores on the way).
// A refused language code gives an empty memory that reads and writes no file.
TranslationMemory load_files(const std::filesystem::path& folder, std::string_view language, base::Clock clock = {});

// memory_clear: deletes the language's store and rebuilds the memory from the remaining files; shared lines and the
// shared_translations flag carry over, the statistics start again at 0. Returns the error of reinstalling the shared
// lines' store rewrite, if any.
std::error_code reload(TranslationMemory& m);

// Rebuilds the memory for a language, keeping the shared lines, the flag and the statistics. A refused language
// code leaves the memory as it is and gives std::errc::invalid_argument.
std::error_code switch_language(TranslationMemory& m, std::string_view language);

// The whole file, or nothing when it cannot be opened or read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The lines of a file's bytes: split at line feeds, a carriage return before a line feed dropped, a last piece
// without a line feed kept when not empty.
std::vector<std::string_view> split_lines(std::string_view bytes);
// Appends each line followed by a line feed to `out`, in order.
void join_lines(const std::vector<std::string_view>& lines, std::string& out);
// The list without the elements equal to `text`, the others in their order.
std::vector<std::string> remove_text(std::vector<std::string> list, std::string_view text);

// Appends `data` (whole lines) to a file, creating it and its folders; when the file's last line lacks its line
// feed, one is written first so that the new lines stay apart.
std::error_code append_lines(const std::filesystem::path& file, std::string_view data);

}  // namespace memory
