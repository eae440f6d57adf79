#include "config/load.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "config/atomic.h"
#include "config/defaults.h"
#include "config/migrate.h"
#include "config/normalize.h"
#include "config/records.h"
#include "text/utf8.h"

namespace config {

namespace {

// How many "-1", "-2", ... are tried before setting the file aside counts as failed.
constexpr unsigned kMaxClash = 1000;

std::uint64_t system_unix_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

void log_to_stderr(std::string_view line) {
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

}  // namespace

std::error_code read_file(const std::filesystem::path& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code err;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = last_error();
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return err;
}

namespace {

// Moves `from` to `to` unless `to` exists (then EEXIST). Uses the kernel's no-replace rename; on a file system
// without it, a hard link and an unlink; where links are refused too (a folder, a file system without links), a
// check and a rename.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return last_error();
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) != 0) {
      const std::error_code e = last_error();
      ::unlink(to.c_str());
      return e;
    }
    return {};
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EXDEV) return last_error();
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return std::make_error_code(std::errc::file_exists);
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

}  // namespace

const FileEnv& default_file_env() {
  static const FileEnv env{&system_unix_seconds, &log_to_stderr};
  return env;
}

std::optional<std::size_t> utf8_error_offset(std::string_view bytes) {
  const std::size_t at = ::text::first_invalid_utf8(bytes);
  if (at == bytes.size()) return std::nullopt;
  return at;
}

std::string loggable_read_error(const std::string& text) {
  for (std::string_view prefix : {std::string_view("invalid type: "), std::string_view("invalid value: ")}) {
    if (text.compare(0, prefix.size(), prefix) != 0) continue;
    // The expected texts never hold ", expected ", so the last one ends the description of the value found.
    const std::size_t sep = text.rfind(", expected ");
    if (sep == std::string::npos || sep < prefix.size()) return text;
    std::string_view found(text.data() + prefix.size(), sep - prefix.size());
    const std::size_t cut = std::min(found.find(" `"), found.find(" \""));
    if (cut != std::string_view::npos) found = found.substr(0, cut);
    return std::string(prefix) + std::string(found) + text.substr(sep);
  }
  return text;
}

std::filesystem::path broken_file_path(const std::filesystem::path& path, std::uint64_t seconds, unsigned clash) {
  std::string ext = "broken-" + std::to_string(seconds);
  if (clash != 0) {
    ext += '-';
    ext += std::to_string(clash);
  }
  ext += ".json";
  std::filesystem::path out = path;
  out.replace_extension(ext);
  return out;
}

base::Result<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& path,
                                                               std::uint64_t seconds) {
  std::error_code err;
  for (unsigned clash = 0; clash <= kMaxClash; ++clash) {
    const std::filesystem::path aside = broken_file_path(path, seconds, clash);
    err = rename_no_replace(path, aside);
    if (!err) {
      // The copy may hold keys and tokens: private, whatever mode the file had.
      struct stat st {};
      if (::lstat(aside.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(aside.c_str(), 0600);
      return aside;
    }
    if (err != std::errc::file_exists) break;
  }
  return err;
}

namespace {

// Sets the file aside and returns `c` with set_aside_as naming the copy, or with unreadable_at_start set when it cannot
// be moved. `what` opens the log line (what could not be read, and what became of the settings); `not_aside` joins
// it to the system's error when the file stays where it is.
Config set_aside_with(const std::filesystem::path& path, const std::string& what, std::string_view not_aside, Config c,
                      const FileEnv& env) {
  const std::uint64_t seconds = env.unix_seconds ? env.unix_seconds() : system_unix_seconds();
  auto log = [&](const std::string& line) {
    if (env.log) env.log(line);
    else log_to_stderr(line);
  };
  const auto aside = set_aside(path, seconds);
  if (aside) {
    log("[config] " + what + "; kept as " + aside->string());
    c.set_aside_as = aside->string();  // the main window tells the user, who may never see this line
    return c;
  }
  log("[config] " + what + std::string(not_aside) + " (" + aside.error().message() + "): not saved over this time");
  c.unreadable_at_start = true;
  return c;
}

// A file that reads as JSON but has settings that do not read, or that it gives twice: the first are put back to
// their defaults, the last copy of the others kept, every other setting kept, and the file is set aside as it is.
Config keep_partly_read_file(const std::filesystem::path& path, PartlyRead read, const FileEnv& env) {
  std::string reasons;
  for (std::size_t i = 0; i < read.reset.size(); ++i) {
    if (i > 0) reasons += "; ";
    reasons += read.reset[i] + ": " + read.errors[i];
  }
  for (const std::string& key : read.doubled) {
    if (!reasons.empty()) reasons += "; ";
    reasons += key + ": given more than once, the last copy kept";
  }
  const char* kept = read.reset.empty() ? "): every other setting was kept too"
                                        : "): those settings were reset to their defaults, the others kept";
  read.config.reset_at_start = read.reset;
  read.config.doubled_at_start = read.doubled;
  return set_aside_with(path, path.string() + " could not be read whole (" + reasons + kept,
                        ", and it could not be kept aside", std::move(read.config), env);
}

}  // namespace

Config keep_broken_file(const std::filesystem::path& path, std::string_view reason, const FileEnv& env) {
  return set_aside_with(path, path.string() + " could not be read (" + std::string(reason) + ")", " nor kept aside",
                        default_config(), env);
}

Config load(const std::filesystem::path& path, const FileEnv& env) {
  Config c;
  std::string bytes;
  if (const std::error_code err = read_file(path, bytes)) {
    if (err == std::errc::no_such_file_or_directory) {
      c = default_config();
    } else {
      c = keep_broken_file(path, err.message(), env);
    }
  } else if (const auto bad = utf8_error_offset(bytes)) {
    c = keep_broken_file(path, "invalid UTF-8 sequence from index " + std::to_string(*bad), env);
  } else {
    std::string_view text = bytes;
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto read = config_from_text(text);
    if (read) {
      c = std::move(*read);
    } else if (std::optional<PartlyRead> part = config_from_readable_members(text)) {
      c = keep_partly_read_file(path, std::move(*part), env);
    } else {
      c = keep_broken_file(path, loggable_read_error(read.error().text()), env);
    }
  }

  if (!c.timing_custom) {
    const Config d = default_config();
    c.timing_custom =
        c.interval_ms != d.interval_ms || c.stable_ms != d.stable_ms || c.clear_after_ms != d.clear_after_ms;
  }
  if (!c.phone_bubble) c.phone_bubble = c.phone_text;
  if (!c.unreadable_at_start) c.defaults_migrated = migrate_defaults(c);
  normalize(c);
  return c;
}

base::Status save(const Config& c, const std::filesystem::path& path) {
  if (c.unreadable_at_start) {
    return base::Error(
        "the settings file couldn't be read when the app started: it isn't written over (restart the app)");
  }
  const std::string text = config_to_text(c);
  if (const std::error_code err = write_atomic(path, text)) return base::Error(err.message());
  return {};
}

Config redacted_copy(const Config& c) {
  Config out = clone_settings(c);
  for (std::string* secret : {&out.deepl_key, &out.azure_key, &out.google_key, &out.libre_key, &out.claude_key,
                              &out.openai_key, &out.snap_azure_key, &out.snap_gemini_key, &out.obs_password,
                              &out.install_id}) {
    secret->clear();
  }
  return out;
}

}  // namespace config
