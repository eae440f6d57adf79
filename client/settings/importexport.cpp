// Import and export of a profile's settings and of the shared render parameters as INI files.
//
// An import file is outside input: it is read and checked before any store is touched, and the profile it names
// passes the profile-name rule before a store of that name is opened. An export is written into a temporary file
// beside the target and renamed over it, so the file holds exactly what this export wrote.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>

#include "settings/migrations.h"
#include "settings/settings.h"

namespace {

QString with_ini_suffix(const QString& path) {
  return QFileInfo(path).suffix().isEmpty() ? path + QStringLiteral(".ini") : path;
}

void copy_keys(const QSettings& from, QSettings* to) {
  const QStringList keys = from.allKeys();
  for (const QString& key : keys) to->setValue(key, from.value(key));
}

// Writes the INI file at `path` whole: `fill` writes the keys into a store over a temporary file in the same folder,
// which then replaces the file. Returns false (and leaves any earlier file as it was) when writing fails.
template <typename Fill>
bool write_whole(const QString& path, Fill fill) {
  const QFileInfo info(path);
  QTemporaryFile temp(QDir(info.absolutePath()).filePath(info.fileName() + QStringLiteral(".XXXXXX")));
  if (!temp.open()) {
    qWarning("Cannot write the settings file %s", qUtf8Printable(path));
    return false;
  }
  const QString temp_path = temp.fileName();
  temp.close();
  {
    QSettings file(temp_path, QSettings::IniFormat);
    fill(&file);
    file.sync();
    if (file.status() != QSettings::NoError) {
      qWarning("Cannot write the settings file %s", qUtf8Printable(path));
      return false;
    }
  }
  if (std::rename(QFile::encodeName(temp_path).constData(), QFile::encodeName(info.absoluteFilePath()).constData()) !=
      0) {
    qWarning("Cannot write the settings file %s", qUtf8Printable(path));
    return false;
  }
  temp.setAutoRemove(false);
  return true;
}

// The INI store of an import file, or null (with a warning) when the file cannot be read as one.
std::unique_ptr<QSettings> open_import(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile() || !info.isReadable()) {
    qWarning("Refusing to import %s: the file cannot be read", qUtf8Printable(path));
    return nullptr;
  }
  auto file = std::make_unique<QSettings>(path, QSettings::IniFormat);
  if (file->status() != QSettings::NoError) {
    qWarning("Refusing to import %s: the file is not a settings file", qUtf8Printable(path));
    return nullptr;
  }
  return file;
}

bool has_profile_keys(const QSettings& file) {
  const QStringList keys = file.allKeys();
  for (const QString& key : keys) {
    if (key.startsWith(QLatin1String("settings/")) || key.startsWith(QLatin1String("registered_hosts/")) ||
        key.startsWith(QLatin1String("hidden_hosts/")) || key.startsWith(QLatin1String("manual_hosts/")) ||
        key.startsWith(QLatin1String("controller_mappings/")))
      return true;
  }
  return false;
}

bool has_placebo_keys(const QSettings& file) {
  const QStringList keys = file.allKeys();
  for (const QString& key : keys)
    if (key.startsWith(QLatin1String("placebo_settings/"))) return true;
  return false;
}

}  // namespace

void Settings::ExportSettings(QString path) {
  path = with_ini_suffix(path);
  // The profile store and the default store may be one file (the default profile): both caches are merged first so
  // the export sees the profile list and the current profile as they are now.
  settings_.sync();
  default_settings_.sync();
  settings_.sync();
  const QString this_profile = default_settings_.value("settings/current_profile").toString();
  write_whole(path, [&](QSettings* file) {
    SaveRegisteredHosts(file);
    SaveHiddenHosts(file);
    SaveManualHosts(file);
    SaveControllerMappings(file);
    copy_keys(settings_, file);
    file->setValue("settings/hw_decoder", QStringLiteral("auto"));
    file->setValue("settings/this_profile", this_profile);
  });
}

void Settings::ImportSettings(QString path) {
  const std::unique_ptr<QSettings> file = open_import(path);
  if (!file) return;
  if (!has_profile_keys(*file)) {
    qWarning("Refusing to import %s: it holds no profile settings", qUtf8Printable(path));
    return;
  }
  const QString profile = file->value("settings/this_profile").toString();
  if (!IsValidProfileName(profile)) {
    qWarning("Refusing to import %s: it names the invalid profile \"%s\"", qUtf8Printable(path),
             qUtf8Printable(profile));
    return;
  }

  LoadRegisteredHosts(file.get());
  LoadHiddenHosts(file.get());
  LoadManualHosts(file.get());
  LoadControllerMappings(file.get());

  std::unique_ptr<QSettings> other;
  QSettings* target = &settings_;
  if (profile != profile_) {
    other = std::make_unique<QSettings>(QCoreApplication::organizationName(), ProfileApplicationName(profile));
    other->setFallbacksEnabled(false);
    target = other.get();
  }
  target->clear();
  SaveRegisteredHosts(target);
  SaveHiddenHosts(target);
  SaveManualHosts(target);
  SaveControllerMappings(target);
  copy_keys(*file, target);
  MigrateLegacyFrameMixerSetting(target, &PlaceboWrite(), nullptr, true);
  target->sync();
  // The default profile's store is also the default store: its profile list and current profile may have changed.
  settings_.sync();
  default_settings_.sync();
  LoadProfiles();
  if (target == &settings_) RebuildRenderSnapshot();
  SetCurrentProfile(profile);
}

void Settings::ExportPlaceboSettings(QString path) {
  path = with_ini_suffix(path);
  PlaceboWrite().sync();
  write_whole(path, [&](QSettings* file) { copy_keys(PlaceboRead(), file); });
}

void Settings::ImportPlaceboSettings(QString path) {
  const std::unique_ptr<QSettings> file = open_import(path);
  if (!file) return;
  if (!has_placebo_keys(*file)) {
    qWarning("Refusing to import %s: it holds no render parameters", qUtf8Printable(path));
    return;
  }
  PlaceboWrite().clear();
  copy_keys(*file, &PlaceboWrite());
  MigrateLegacyFrameMixerSetting(&settings_, &PlaceboWrite(), nullptr, true);
  PlaceboWrite().sync();
  RebuildRenderSnapshot();
}
