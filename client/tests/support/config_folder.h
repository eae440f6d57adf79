// A test's own settings stores: a fresh temporary folder with "config" (made) and "data" (left for the code under test
// to make) below it, XDG_CONFIG_HOME and XDG_DATA_HOME pointed at them, this process's settings stores (QSettings'
// native user scope) at the configuration folder, and the application's organisation and name "Rovend" as the client
// sets them; the protocol library's network configuration starts from its defaults and is put back to them when the
// folder goes. The folder and everything in it is removed by Remove or at destruction.
// For gtest fixtures: config_folder_test.h.
#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QString>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "rovend/netconfig.h"

namespace client_test {

class ConfigFolder {
 public:
  ConfigFolder() = default;
  ~ConfigFolder() { Remove(); }
  ConfigFolder(const ConfigFolder&) = delete;
  ConfigFolder& operator=(const ConfigFolder&) = delete;

  // Makes the folder <temporary folder>/<prefix>-XXXXXX and points the stores at it (a folder made before is removed
  // first); false when no folder could be made.
  bool Make(const std::string& prefix) {
    Remove();
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) return false;
    root_ = tmpl;
    std::error_code ec;
    std::filesystem::create_directories(config(), ec);
    QCoreApplication::setOrganizationName(QStringLiteral("Rovend"));
    QCoreApplication::setApplicationName(QStringLiteral("Rovend"));
    setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    setenv("XDG_DATA_HOME", data().c_str(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config().string()));
    rovend_net_config_reset();
    return true;
  }

  // Removes the folder with everything in it (nothing when none was made).
  void Remove() {
    if (root_.empty()) return;
    rovend_net_config_reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    root_.clear();
  }

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path config() const { return root_ / "config"; }
  std::filesystem::path data() const { return root_ / "data"; }

 private:
  std::filesystem::path root_;
};

}  // namespace client_test
