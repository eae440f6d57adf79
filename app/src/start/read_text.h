// The whole text of a small file the start code reads (records, logs, system facts).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace app {

// The file's bytes, or "" when it cannot be opened.
inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace app
