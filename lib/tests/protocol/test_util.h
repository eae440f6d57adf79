// Helpers shared by the protocol tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/hex.h"

namespace rovend_test {

using test_support::hex;
using test_support::to_hex;

inline std::string fixture_path(const std::string &name) { return std::string(ROVEND_FIXTURE_DIR) + "/fixtures/" + name; }

using test_support::read_file;

// Groups of "name value" lines, each group started by a "case <kind>" line.
struct VectorCase {
  // What follows "case " on the group's opening line, spaces included.
  std::string kind;
  std::map<std::string, std::string> values;
  // A name the group lacks makes at() throw std::out_of_range, so a missing line fails the test
  // instead of giving empty bytes.
  std::vector<uint8_t> bytes(const std::string &k) const { return hex(values.at(k)); }
};

// Splits at the first space, so values may hold spaces. Without a space, find gives npos and sp +
// 1 wraps to 0, making name and value both the whole line. Pairs before the first case are
// dropped, and a repeated name keeps its last value.
inline std::vector<VectorCase> read_vectors(const std::string &path) {
  std::vector<VectorCase> cases;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t sp = line.find(' ');
    std::string k = line.substr(0, sp), v = line.substr(sp + 1);
    if (k == "case")
      cases.push_back({v, {}});
    else if (!cases.empty())
      cases.back().values[k] = v;
  }
  return cases;
}

}  // namespace rovend_test
