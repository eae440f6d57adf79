// Files and folders of a test: whole-file reads and writes, permission bits, and fresh folders.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

namespace test_support {

// The bytes of a file ("" when it cannot be opened).
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();  // in blocks: a character at a time is slow on large files under the sanitizers
  return std::move(out).str();
}

// Replaces the file's content with `bytes`.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The permission bits of a file or folder (a failed stat fails the test).
inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// An empty folder at `dir`: whatever was there is removed first.
inline std::filesystem::path fresh_dir(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// An empty folder of this test process in the system's temporary folder: <prefix>-<pid>-<name>.
inline std::filesystem::path temp_dir(std::string_view prefix, std::string_view name) {
  std::string leaf(prefix);
  leaf += "-" + std::to_string(::getpid()) + "-";
  leaf += name;
  return fresh_dir(std::filesystem::temp_directory_path() / leaf);
}

// An empty folder in the application-data folder that the test entry gives each test process (APPDATA; the
// system's temporary folder when it is unset).
inline std::filesystem::path appdata_dir(std::string_view name) {
  const char* base = std::getenv("APPDATA");
  return fresh_dir(std::filesystem::path(base ? base : std::filesystem::temp_directory_path().c_str()) / name);
}

// A new folder in the system's temporary folder (<prefix>-XXXXXX), removed with everything in it at the end of the
// scope, also when a test has taken its permissions away.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(std::string_view prefix) {
    std::string t = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(t.data()) != nullptr) path = t;
    EXPECT_FALSE(path.empty()) << "no temporary folder for " << prefix;
  }
  ~TempDir() {
    if (path.empty()) return;
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

}  // namespace test_support
