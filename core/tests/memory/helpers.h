// Shared pieces of the memory tests: a temporary folder, a hand-driven clock, file helpers, store lines and the
// invariant check.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "memory/entry.h"
#include "memory/memory.h"
#include "support/files.h"
#include "support/test_clock.h"

namespace memtest {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::write_file;

// A new temporary folder (qv-memory-XXXXXX), removed with everything in it at the end of the scope.
class TempDir {
 public:
  TempDir() {
    if (dir_.path.empty()) throw std::runtime_error("mkdtemp failed");
  }
  const fs::path& path() const { return dir_.path; }
  fs::path operator/(const std::string& name) const { return dir_.path / name; }

 private:
  test_support::TempDir dir_{"qv-memory"};
};

using FakeClock = test_support::TestClock;

// One line of a store file: the entry with no context.
inline std::string line(const std::string& en, const std::string& ar, const std::string& source) {
  return memory::entry_to_line(memory::Entry{en, ar, source, std::nullopt, {}});
}

// The translation of a key held in the memory and its source ("ar/source"), or "-".
inline std::string held(const memory::TranslationMemory& m, const std::string& key) {
  const memory::Entry* e = m.entries.find(key);
  return e ? e->ar + "/" + e->source : "-";
}

// A text of one plain segment.
inline std::vector<memory::Segment> plain(const std::string& t) { return {memory::Segment{t, std::nullopt}}; }

// Fails the test when the memory breaks one of its invariants.
inline void expect_sound(const memory::TranslationMemory& m) {
  const auto problems = memory::check_memory(m);
  for (const auto& p : problems) ADD_FAILURE() << p;
}

}  // namespace memtest
