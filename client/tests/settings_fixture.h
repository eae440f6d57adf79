// Each test gets its own settings stores (support/config_folder_test.h), with readers and writers of their INI files.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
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

  // Each write gets a modification time of its own, a second past the last one: QSettings keeps its copy of a file
  // whose size and time are unchanged, and two texts of one length written within a second would look the same to it.
  void write_conf(const std::string& application, const std::string& text) const {
    std::filesystem::create_directories(config() / "Rovend");
    const std::filesystem::path path = conf(application);
    std::ofstream(path, std::ios::trunc) << text;
    std::filesystem::last_write_time(path,
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++writes_));
  }

  // A store of this process opened beside the Settings object (as another reader or writer of the same file).
  std::unique_ptr<QSettings> store(const QString& application) const {
    return std::make_unique<QSettings>(QStringLiteral("Rovend"), application);
  }

 private:
  mutable int writes_ = 0;  // the conf files written by this test, for their modification times
};
