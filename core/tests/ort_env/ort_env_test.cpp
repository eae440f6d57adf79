// The program's runtime environment: made once and shared, and made without the runtime's usage reporter.
#include "ort_env/ort_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What is in the folder besides the test program's own folders (named "qv-...").
std::vector<std::string> others_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (!name.starts_with("qv-")) names.push_back(std::move(name));
  }
  return names;
}

TEST(OrtEnvironment, MadeOnceAndSharedWithoutTheUsageReporter) {
  const auto first = translate::ort_environment();
  ASSERT_TRUE(first) << first.error;
  const auto again = translate::ort_environment();
  ASSERT_TRUE(again) << again.error;
  EXPECT_EQ(again.env, first.env);
  EXPECT_EQ(&first.env->api(), translate::ort_api());

  // The reporter, started with the runtime's first environment, would have left its log and session files in the
  // temporary folder, which the test program made for itself; its thread can crash the program at exit.
  EXPECT_EQ(others_in(fs::temp_directory_path()), std::vector<std::string>{});
}

}  // namespace
