#include "config/atomic.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

namespace config {

namespace {

std::atomic<std::uint64_t> g_counter{0};

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// Creates the missing folders of `dir` with mode 0700 (existing folders keep their mode).
std::error_code create_folders(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto e = create_folders(dir.parent_path())) return e;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return last_error();
  if (!std::filesystem::is_directory(dir, ec)) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

std::error_code write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::error_code write_atomic(const std::filesystem::path& target, std::string_view bytes) {
  const std::filesystem::path parent = target.parent_path();
  if (auto e = create_folders(parent)) return e;

  const std::uint64_t n = g_counter.fetch_add(1, std::memory_order_relaxed);
  const std::string name = target.filename().string() + "." + std::to_string(::getpid()) + "-" + std::to_string(n) +
                           ".tmp";
  const std::filesystem::path tmp = parent.empty() ? std::filesystem::path(name) : parent / name;

  std::error_code err;
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  // A temporary file left by an earlier crash keeps its mode when it is opened again: make it private either way.
  if (::fchmod(fd, 0600) != 0) err = last_error();
  if (!err) err = write_all(fd, bytes);
  if (!err && ::fsync(fd) != 0) err = last_error();
  if (::close(fd) != 0 && !err) err = last_error();
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = last_error();
  if (err) {
    ::unlink(tmp.c_str());
    return err;
  }
  // The new name survives a power cut once the folder is flushed. The file is in place already, so a folder that
  // cannot be flushed (a file system without it) does not turn the save into a failure.
  const int dfd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

std::size_t remove_abandoned_temps(const std::filesystem::path& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".tmp") || !entry.is_regular_file(ec)) continue;
    // "{name}.{pid}-{suffix}.tmp": the pid is the digits after the last "." before the last "-".
    const std::string stem = name.substr(0, name.size() - 4);
    const auto dash = stem.rfind('-');
    if (dash == std::string::npos) continue;
    const auto dot = stem.rfind('.', dash);
    if (dot == std::string::npos || dot == 0 || dot + 1 == dash) continue;
    const std::string pid_text = stem.substr(dot + 1, dash - dot - 1);
    if (pid_text.size() > 9 || pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(pid_text));
    if (pid <= 0 || pid == ::getpid()) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // still running (or not ours to tell)
    if (std::filesystem::remove(entry.path(), ec)) ++removed;
  }
  return removed;
}

}  // namespace config
