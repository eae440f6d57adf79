// A data folder of its own per test, its vault, a file environment that keeps the log lines, and the masking of
// sealed values in written texts.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/load.h"
#include "data_protect/protect.h"

namespace records_test {

namespace fs = std::filesystem;

class DataFolder : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(std::getenv("APPDATA")) / testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    env_.unix_seconds = [] { return std::uint64_t{1700000000}; };
    env_.log = [this](std::string_view line) { log_.emplace_back(line); };
  }

  data_protect::Vault vault() const { return data_protect::Vault(dir_ / "user.key"); }

  void write(const fs::path& p, const std::string& bytes) const { std::ofstream(p, std::ios::binary) << bytes; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }
  // The names of the folder's files, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
  config::FileEnv env_;
  std::vector<std::string> log_;
};

// Every sealed value of a written text as "<sealed>".
inline std::string masked(const std::string& text) {
  static const std::regex sealed("sealed:v1:[A-Za-z0-9+/=]+");
  return std::regex_replace(text, sealed, "<sealed>");
}

}  // namespace records_test
