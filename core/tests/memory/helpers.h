// Shared pieces of the memory tests: a temporary folder, a hand-driven clock, file helpers and the invariant check.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "memory/memory.h"

namespace memtest {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qv-memory-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct FakeClock {
  memory::Instant now = memory::Instant{} + std::chrono::hours(1);
  memory::MemoryClock fn() {
    return [this] { return now; };
  }
};

inline void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

inline std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Fails the test when the memory breaks one of its invariants.
inline void expect_sound(const memory::TranslationMemory& m) {
  const auto problems = memory::check_memory(m);
  for (const auto& p : problems) ADD_FAILURE() << p;
}

}  // namespace memtest
