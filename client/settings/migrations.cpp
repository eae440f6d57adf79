#include "settings/migrations.h"

#include <QCoreApplication>
#include <QMap>
#include <QSettings>
#include <QVariant>

#include "rovend/common.h"
#include "rovend/log.h"
#include "settings/enums.h"

namespace {
constexpr int kSettingsVersion = 2;
}  // namespace

void MigrateSettings(QSettings* settings) {
  const int version = settings->value("version", 0).toInt();
  if (version <= 0 || version == kSettingsVersion) return;
  if (version > kSettingsVersion) {
    rovend_log(nullptr, ROVEND_LOG_ERROR, "Settings version %d is higher than application one (%d)", version,
               kSettingsVersion);
    return;
  }
  rovend_log(nullptr, ROVEND_LOG_INFO, "Migrating settings to 2");
  QList<QMap<QString, QVariant>> hosts;
  const int count = settings->beginReadArray("registered_hosts");
  for (int i = 0; i < count; ++i) {
    settings->setArrayIndex(i);
    QMap<QString, QVariant> host;
    for (const QString& key : settings->allKeys()) host.insert(key, settings->value(key));
    hosts.append(host);
  }
  settings->endArray();
  settings->remove("registered_hosts");
  settings->beginWriteArray("registered_hosts");
  for (int i = 0; i < hosts.size(); ++i) {
    settings->setArrayIndex(i);
    settings->setValue("target", static_cast<int>(ROVEND_TARGET_PS4_10));
    for (auto it = hosts[i].cbegin(); it != hosts[i].cend(); ++it) {
      QString key = it.key();
      if (key == QLatin1String("ps4_nickname"))
        key = QStringLiteral("server_nickname");
      else if (key == QLatin1String("ps4_mac"))
        key = QStringLiteral("server_mac");
      settings->setValue(key, it.value());
    }
  }
  settings->endArray();
  const QString hw_decoder = settings->value("settings/hw_decode_engine").toString();
  settings->remove("settings/hw_decode_engine");
  if (hw_decoder != QLatin1String("none")) settings->setValue("settings/hw_decoder", hw_decoder);
}

void MigrateVideoProfile(QSettings* settings) {
  static const char* const kPairs[][2] = {
      {"settings/resolution", "settings/resolution_local_ps5"},
      {"settings/fps", "settings/fps_local_ps5"},
      {"settings/codec", "settings/codec_local_ps5"},
      {"settings/bitrate", "settings/bitrate_local_ps5"},
  };
  for (const auto& pair : kPairs) {
    if (!settings->contains(pair[0])) continue;
    settings->setValue(pair[1], settings->value(pair[0]));
    settings->remove(pair[0]);
  }
}

void MigrateLegacyFrameMixerSetting(QSettings* settings, QSettings* placebo_settings, const QList<QString>* profiles,
                                    bool force) {
  if (settings->contains(frame_mixer_key) && !force) return;
  placebo_settings->beginGroup("placebo_settings");
  if (!placebo_settings->contains("frame_mixer")) {
    placebo_settings->endGroup();
    return;
  }
  const QString text = placebo_settings->value("frame_mixer").toString().trimmed().toLower();
  if (text.isEmpty() || !placebo_frame_mixer_lookup.contains(text)) {
    placebo_settings->endGroup();
    return;
  }
  const QString stored = placebo_frame_mixer_values.value(placebo_frame_mixer_lookup.value(text));
  if (force || !settings->contains(frame_mixer_key)) settings->setValue(frame_mixer_key, stored);
  if (profiles) {
    for (const QString& name : *profiles) {
      QSettings profile(QCoreApplication::organizationName(),
                        QStringLiteral("%1-%2").arg(QCoreApplication::applicationName(), name));
      if (force || !profile.contains(frame_mixer_key)) profile.setValue(frame_mixer_key, stored);
    }
  }
  placebo_settings->remove("frame_mixer");
  placebo_settings->endGroup();
}

void NormalizeControllerMappings(QSettings* settings) {
  QList<QMap<QString, QString>> elements;
  const int count = settings->beginReadArray("controller_mappings");
  for (int i = 0; i < count; ++i) {
    settings->setArrayIndex(i);
    QMap<QString, QString> element;
    for (const QString& key : settings->allKeys()) element.insert(key, settings->value(key).toString());
    elements.append(element);
  }
  settings->endArray();
  if (elements.isEmpty()) return;

  settings->beginWriteArray("controller_mappings");
  for (int i = 0; i < elements.size(); ++i) {
    settings->setArrayIndex(i);
    QMap<QString, QString>& element = elements[i];
    QString vidpid = element.value("vidpid");
    if (element.contains("guid")) {
      // The guid's value stands for the element's identifier from here on.
      const QString guid = element.value("guid");
      settings->remove("guid");
      if (vidpid.isEmpty()) settings->setValue("vidpid", guid);
      vidpid = guid;
    }
    if (vidpid.contains(u':') && !vidpid.contains(u'x')) {
      const QStringList parts = vidpid.split(u':');
      if (parts.size() == 2) {
        const uint vid = parts[0].toUInt();
        const uint pid = parts[1].toUInt();
        vidpid = QStringLiteral("0x%1:0x%2").arg(vid, 4, 16, QChar(u'0')).arg(pid, 4, 16, QChar(u'0'));
        settings->setValue("vidpid", vidpid);
      }
    }
  }
  settings->endArray();
}

namespace {
struct PlaceboSeed {
  const char* key;
  QVariant value;
};
const QList<PlaceboSeed>& placebo_seed() {
  static const QList<PlaceboSeed> seed = {
      {"upscaler", QStringLiteral("ewa_lanczos")},
      {"deinterlace", QStringLiteral("no")},
      {"deinterlace_preset", QStringLiteral("default")},
      {"deinterlace_algo", QStringLiteral("yadif")},
      {"deinterlace_skip_spatial", QStringLiteral("no")},
      {"deband", QStringLiteral("yes")},
      {"peak_detect_preset", QStringLiteral("high_quality")},
      {"color_map_preset", QStringLiteral("high_quality")},
      {"contrast_recovery", 0.3},
      {"peak_percentile", 99.995},
  };
  return seed;
}
}  // namespace

void SeedPlaceboSettings(QSettings* placebo_settings) {
  placebo_settings->beginGroup("placebo_settings");
  placebo_settings->setValue("version", QStringLiteral("0"));
  for (const PlaceboSeed& s : placebo_seed()) placebo_settings->setValue(s.key, s.value);
  placebo_settings->endGroup();
}

bool IsPlaceboSeedValue(const QString& key, const QString& value) {
  for (const PlaceboSeed& s : placebo_seed())
    if (key == QLatin1String(s.key)) return s.value.toString() == value;
  return false;
}
