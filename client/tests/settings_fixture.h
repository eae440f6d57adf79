// Each test gets its own settings stores (support/config_folder_test.h), with readers and writers of their INI files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "settings/settings.h"
#include "support/config_folder_test.h"

// Counts the emissions of one signal.
struct SignalCount {
  template <typename Signal>
  SignalCount(Settings* s, Signal signal) {
    QObject::connect(s, signal, [this] { ++n; });
  }
  int count() const { return n; }
  int n = 0;
};

class SettingsTest : public client_test::ConfigFolderTest {
 protected:
  // The INI file of a store ("Rovend", "Rovend-tesmir", "pl_render_params").
  std::filesystem::path conf(const std::string& application) const {
    return config() / "Rovend" / (application + ".conf");
  }

  std::string read_conf(const std::string& application) const {
    std::ifstream in(conf(application));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void write_conf(const std::string& application, const std::string& text) const {
    std::filesystem::create_directories(config() / "Rovend");
    std::ofstream(conf(application), std::ios::trunc) << text;
  }

  // A store of this process opened beside the Settings object (as another reader or writer of the same file).
  std::unique_ptr<QSettings> store(const QString& application) const {
    return std::make_unique<QSettings>(QStringLiteral("Rovend"), application);
  }
};
