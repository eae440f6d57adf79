// Each test gets its own configuration folder: XDG_CONFIG_HOME and this process's settings stores point at a fresh
// temporary folder, removed after the test; the network configuration starts from its defaults and is reset after.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "rovend/netconfig.h"

class ConfigFolderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_client_discovery";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }
  void SetUp() override {
    QCoreApplication::setOrganizationName("Rovend");
    QCoreApplication::setApplicationName("Rovend");
    std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-discovery-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(root_.string()));
    rovend_net_config_reset();
  }
  void TearDown() override {
    rovend_net_config_reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path root_;
};
