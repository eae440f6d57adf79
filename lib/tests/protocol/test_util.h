// Helpers shared by the protocol tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rovend_test {

inline std::vector<uint8_t> hex(const std::string &s) {
  std::vector<uint8_t> out;
  auto val = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    if (s[i] == ' ') {
      i--;
      continue;
    }
    out.push_back(static_cast<uint8_t>(val(s[i]) << 4 | val(s[i + 1])));
  }
  return out;
}

inline std::string to_hex(const uint8_t *p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string to_hex(const std::vector<uint8_t> &v) { return to_hex(v.data(), v.size()); }

inline std::string fixture_path(const std::string &name) { return std::string(ROVEND_FIXTURE_DIR) + "/fixtures/" + name; }

inline std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Groups of "name value" lines, each group started by a "case <kind>" line.
struct VectorCase {
  std::string kind;
  std::map<std::string, std::string> values;
  std::vector<uint8_t> bytes(const std::string &k) const { return hex(values.at(k)); }
};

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
