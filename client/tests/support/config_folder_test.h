// Gtest fixtures over a ConfigFolder: each test gets fresh settings stores (config_folder.h), made after the base
// fixture's set-up and removed before its tear-down. ConfigFolderTest stands on ::testing::Test; ConfigFolderFixture<Base>
// on a fixture of another kind (the X11 tests' XTest, a fixture with its own controllers); ConfigFolderAppTest also
// makes a QCoreApplication for the program when it has none.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <string>
#include <utility>

#include "support/config_folder.h"

namespace client_test {

// A fixture whose suite makes a QCoreApplication when the program has none yet (it lives for the program).
class CoreApplicationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "client_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
};

template <typename Base>
class ConfigFolderFixture : public Base {
 protected:
  explicit ConfigFolderFixture(std::string prefix = "rovend-test") : prefix_(std::move(prefix)) {}

  void SetUp() override {
    Base::SetUp();
    if (this->HasFatalFailure() || this->IsSkipped()) return;
    ASSERT_TRUE(folder_.Make(prefix_)) << "no temporary folder for " << prefix_;
  }
  void TearDown() override {
    folder_.Remove();
    Base::TearDown();
  }

  const std::filesystem::path& root() const { return folder_.root(); }
  std::filesystem::path config() const { return folder_.config(); }
  std::filesystem::path data() const { return folder_.data(); }

  ConfigFolder folder_;

 private:
  std::string prefix_;
};

class ConfigFolderTest : public ConfigFolderFixture<::testing::Test> {
 protected:
  using ConfigFolderFixture::ConfigFolderFixture;
};

class ConfigFolderAppTest : public ConfigFolderFixture<CoreApplicationTest> {
 protected:
  using ConfigFolderFixture::ConfigFolderFixture;
};

}  // namespace client_test
