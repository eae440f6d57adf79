/*
 * Reads record files whole, moves those that fail aside, and saves new bytes atomically. Read
 * errors and reader refusals meet in one helper that does the move and logs a single line, while a
 * missing file ends quietly as no value.
 */
#include "config/record_file.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "config/atomic.h"

namespace config {

namespace {

// An environment without a log function still reports, on standard error.
void log_line(const FileEnv& env, const std::string& line) {
  if (env.log) {
    env.log(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

std::uint64_t now_seconds(const FileEnv& env) {
  if (env.unix_seconds) return env.unix_seconds();
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned number in the file
  // name.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// The move comes first because the line reports its outcome. The reason is logged as given, so
// callers must pass text free of file content.
void set_aside_logged(const std::filesystem::path& path, std::string_view tag, const std::string& reason,
               const FileEnv& env) {
  const auto aside = set_aside(path, now_seconds(env));
  const std::string head = "[" + std::string(tag) + "] " + path.string() + " could not be read (" + reason + ")";
  if (aside) {
    log_line(env, head + "; kept as " + aside->string());
  } else {
    log_line(env, head + " nor kept aside (" + aside.error().message() + ")");
  }
}

}  // namespace

std::optional<std::string> read_record_file(const std::filesystem::path& path, std::string_view tag,
                                            const FileEnv& env) {
  std::string bytes;
  if (const std::error_code err = read_file(path, bytes)) {
    // Comparing with std::errc matches the platform's own code for a missing file.
    if (err != std::errc::no_such_file_or_directory) set_aside_logged(path, tag, err.message(), env);
    return std::nullopt;
  }
  return bytes;
}

void set_refused_file_aside(const std::filesystem::path& path, std::string_view tag, const json::Error& reason,
                            const FileEnv& env) {
  set_aside_logged(path, tag, loggable_read_error(reason.text()), env);
}

base::Status save_record_file(const std::filesystem::path& path, std::string_view bytes) {
  if (const std::error_code err = write_atomic(path, bytes)) {
    return base::Error("couldn't save " + path.filename().string(), err.message());
  }
  return {};
}

}  // namespace config
