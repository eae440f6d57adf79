// The settings file config.json: loading it at start, setting an unreadable one aside, saving it atomically, and
// the copy of the settings that may leave the main window.
//
//   config::Config c = config::load(path);          // never fails: defaults when the file is missing or unreadable
//   if (c.defaults_migrated) config::save(c, path);
//   if (auto saved = config::save(c, path); !saved) report(saved.error().text());
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "config/types.h"

namespace config {

// What loading needs from the world, replaceable in tests: the clock of set-aside names and the diagnostic line
// sink. The default clock is the system clock (0 before 1970); the default sink writes the line and a line break to
// the standard error stream.
struct FileEnv {
  std::function<std::uint64_t()> unix_seconds;
  std::function<void(std::string_view)> log;
};
const FileEnv& default_file_env();

// Reads the settings file: a missing file gives the defaults; a file that cannot be read, is not UTF-8 or is not a
// settings record is set aside (keep_broken_file) and the defaults are used. A file that is a JSON object with
// settings that do not read (a wrong type, a number out of range) is set aside as well, but only those settings take
// their defaults: every other one is kept, and reset_at_start names the ones reset. So is a file that gives a setting
// more than once: its last copy is kept (as JSON readers do), and doubled_at_start names it. Leading byte-order marks
// are skipped.
// Then: timing_custom and phone_bubble are derived when unset, the one-shot upgrades run (unless the file could not
// be set aside; defaults_migrated tells whether they changed anything) and the record is normalised.
Config load(const std::filesystem::path& path, const FileEnv& env = default_file_env());

// Sets an unreadable settings file aside as "<stem>.broken-<seconds>.json" beside it, never replacing an existing
// file ("-1", "-2", ... are added to the seconds on a clash), makes the copy private (mode 0600) and returns the
// defaults with set_aside_as naming the copy. When the file cannot be moved, the defaults come back with
// unreadable_at_start set, so that no save writes over it in this run. One "[config] " line tells what happened;
// `reason` must carry no text of the file.
Config keep_broken_file(const std::filesystem::path& path, std::string_view reason,
                        const FileEnv& env = default_file_env());

// Moves an unreadable file to its set-aside name (broken_file_path with the given seconds, "-1", "-2", ... added on a
// clash), never replacing an existing file, and makes the copy private (mode 0600). Gives the new path, or the error
// of the move. keep_broken_file uses it, and so do the loaders of the program's other JSON files.
base::Result<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& path,
                                                               std::uint64_t seconds);

// Reads the whole file into `out`; the error of the open or of a read otherwise.
std::error_code read_file(const std::filesystem::path& path, std::string& out);

// The set-aside name for the given seconds and clash number (0: none): config.json -> config.broken-<s>.json,
// config.broken-<s>-<n>.json; a name without extension gets ".broken-<s>.json" appended.
std::filesystem::path broken_file_path(const std::filesystem::path& path, std::uint64_t seconds,
                                       unsigned clash = 0);

// Writes the record's config.json text atomically (write_atomic). The error's message is the text to show (the
// system's error text for a failed write). Refused, writing nothing, while unreadable_at_start is set.
base::Status save(const Config& c, const std::filesystem::path& path);

// A deep copy with every secret emptied (the service keys, the account token, the stream-recording password and the
// installation id): what windows other than "main" and the event "config" get.
Config redacted_copy(const Config& c);

// The first byte that starts no valid UTF-8 sequence (overlong forms, surrogates and values above U+10FFFF are
// invalid), or none when the whole text is UTF-8.
std::optional<std::size_t> utf8_error_offset(std::string_view bytes);

// A reader error as it may be logged: the found value is named by its kind only (`invalid type: string, expected
// u16 at line 3 column 20`), so that no text of the file (a key, a token) reaches a log.
std::string loggable_read_error(const std::string& error_text);

}  // namespace config
