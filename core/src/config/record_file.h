// Loading and saving the program's record files other than config.json (ps5.json, xbox.json, tesmir-prefs.json,
// tesmir-account.json, …).
//
// A missing file gives nothing, silently. A file that cannot be read or that its reader refuses is set aside like
// config.json (config::set_aside: "<stem>.broken-<seconds>.json", never replacing an existing file) before anything is
// written over it, with one line "[<tag>] <path> could not be read (<reason>); kept as <path>" that names the kind and
// the position of the error but no text of the file. Saving is atomic (config::write_atomic: temporary file of mode
// 0600, flushed, renamed), so a crash leaves the old file or the whole new one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/load.h"
#include "json/error.h"

namespace config {

// Loads a record file through its reader (`read`: bytes -> the record or the reader's error): none when the file is
// missing, cannot be read or is refused (the last two set aside, see above).
template <class T, class Read>
std::optional<T> load_record_file(const std::filesystem::path& path, std::string_view tag, Read&& read,
                                  const FileEnv& env = default_file_env());

// Reads the whole file: none when it is missing (silently) or cannot be read (then set aside).
std::optional<std::string> read_record_file(const std::filesystem::path& path, std::string_view tag,
                                            const FileEnv& env);

// Sets a file the reader refused aside; `reason` is the reader's error, logged without any text of the file.
void set_refused_file_aside(const std::filesystem::path& path, std::string_view tag, const json::Error& reason,
                            const FileEnv& env);

// Writes the bytes over the file atomically; the error names the file.
base::Status save_record_file(const std::filesystem::path& path, std::string_view bytes);

template <class T, class Read>
std::optional<T> load_record_file(const std::filesystem::path& path, std::string_view tag, Read&& read,
                                  const FileEnv& env) {
  const std::optional<std::string> bytes = read_record_file(path, tag, env);
  if (!bytes) return std::nullopt;
  auto r = read(std::string_view(*bytes));
  if (!r) {
    set_refused_file_aside(path, tag, r.error(), env);
    return std::nullopt;
  }
  return std::move(*r);
}

}  // namespace config
