// Each test gets its own configuration and data folders: XDG_CONFIG_HOME and XDG_DATA_HOME point at fresh temporary
// folders, and the settings stores of this process are pointed at the same configuration folder.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "settings/settings.h"

// Counts the emissions of one signal.
struct SignalCount {
  template <typename Signal>
  SignalCount(Settings* s, Signal signal) {
    QObject::connect(s, signal, [this] { ++n; });
  }
  int count() const { return n; }
  int n = 0;
};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QCoreApplication::setOrganizationName("Rovend");
    QCoreApplication::setApplicationName("Rovend");
    std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    config_ = root_ / "config";
    data_ = root_ / "data";
    std::filesystem::create_directories(config_);
    setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config_.string()));
  }

  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // The INI file of a store ("Rovend", "Rovend-tesmir", "pl_render_params").
  std::filesystem::path conf(const std::string& application) const {
    return config_ / "Rovend" / (application + ".conf");
  }

  std::string read_conf(const std::string& application) const {
    std::ifstream in(conf(application));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void write_conf(const std::string& application, const std::string& text) const {
    std::filesystem::create_directories(config_ / "Rovend");
    std::ofstream(conf(application), std::ios::trunc) << text;
  }

  // A store of this process opened beside the Settings object (as another reader or writer of the same file).
  std::unique_ptr<QSettings> store(const QString& application) const {
    return std::make_unique<QSettings>(QStringLiteral("Rovend"), application);
  }

  std::filesystem::path root_, config_, data_;
};
