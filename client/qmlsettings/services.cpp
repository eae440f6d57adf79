// The settings page services: decoder and audio device lists, consoles, keyboard map, shortcut texts, profiles, the
// restart, the file dialogs with import and export, the auto-connect console.
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QKeySequence>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

#include "placebo/render_options.h"
#include "qmlsettings/qmlsettings.h"
#include "sessionlog/sessionlog.h"
#include "settings/enums.h"
#include "settings/settings.h"

namespace {

const QString kSettingsFilter = QStringLiteral("Settings files (*.ini)");

QString tr_settings(const char* text) { return QCoreApplication::translate("QmlSettings", text); }

QString download_folder() { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }
QString desktop_folder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

QList<RegisteredHost> hosts_in_mac_order(const Settings& settings) {
  QList<RegisteredHost> hosts = settings.GetRegisteredHosts();
  std::sort(hosts.begin(), hosts.end(),
                   [](const RegisteredHost& a, const RegisteredHost& b) { return a.GetServerMAC() < b.GetServerMAC(); });
  return hosts;
}

QString shortcut_text(const unsigned int (&values)[4]) {
  QStringList names;
  for (unsigned int value : values)
    if (value != 0) names << Settings::GetRovendControllerButtonName(static_cast<int>(1u << ((value - 1) % 32)));
  return names.join(u'+');
}

bool codec_has_cuda_config(const AVCodec* codec) {
  for (int i = 0;; ++i) {
    const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
    if (!config) return false;
    if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) && config->device_type == AV_HWDEVICE_TYPE_CUDA)
      return true;
  }
}

const AVCodec* decoder_by_name(const char* codec) {
  return avcodec_find_decoder(QByteArray(codec) == "hevc" ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
}

}  // namespace

// ---- ports ----

QString QtFileChooser::OpenFile(QWidget* parent, const QString& title, const QString& folder, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, folder, filter, nullptr, QFileDialog::DontUseNativeDialog);
}
QString QtFileChooser::SaveFile(QWidget* parent, const QString& title, const QString& proposed, const QString& filter) {
  return QFileDialog::getSaveFileName(parent, title, proposed, filter, nullptr,
                                      QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
}
QString QtFileChooser::ExistingFolder(QWidget* parent, const QString& title, const QString& folder) {
  return QFileDialog::getExistingDirectory(
      parent, title, folder,
      QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

DecoderQueries FfmpegDecoderQueries() {
  DecoderQueries q;
  q.next_type = [](int type) { return static_cast<int>(av_hwdevice_iterate_types(static_cast<AVHWDeviceType>(type))); };
  q.type_name = [](int type) {
    const char* name = av_hwdevice_get_type_name(static_cast<AVHWDeviceType>(type));
    return name ? QString::fromUtf8(name) : QString();
  };
  q.type_by_name = [](const QString& name) {
    return static_cast<int>(av_hwdevice_find_type_by_name(name.toUtf8().constData()));
  };
  q.create_cuda_device = [] {
    AVBufferRef* device = nullptr;
    const int result = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_CUDA, nullptr, nullptr, 0);
    av_buffer_unref(&device);
    return result;
  };
  q.find_decoder = [](const char* codec) { return decoder_by_name(codec) != nullptr; };
  q.has_cuda_device_config = [](const char* codec) {
    const AVCodec* decoder = decoder_by_name(codec);
    return decoder && codec_has_cuda_config(decoder);
  };
  return q;
}

std::pair<QStringList, QStringList> SdlAudioDevices() {
  std::pair<QStringList, QStringList> lists;
  for (int capture : {1, 0}) {
    QStringList& names = capture ? lists.first : lists.second;
    const int count = SDL_GetNumAudioDevices(capture);
    for (int i = 0; i < count; ++i) {
      const char* name = SDL_GetAudioDeviceName(i, capture);
      names << (name ? QString::fromUtf8(name) : QString());
    }
  }
  return lists;
}

QStringList AvailableDecoders(const DecoderQueries& q) {
  static const std::set<QString> allowed{QStringLiteral("vulkan"), QStringLiteral("d3d11va"), QStringLiteral("cuda")};
  QStringList result{QStringLiteral("none")};
  for (int type = q.next_type(AV_HWDEVICE_TYPE_NONE); type != AV_HWDEVICE_TYPE_NONE; type = q.next_type(type)) {
    const QString name = q.type_name(type);
    if (!allowed.count(name)) continue;
    if (q.type_by_name(name) == AV_HWDEVICE_TYPE_NONE) continue;
    if (type != AV_HWDEVICE_TYPE_CUDA) {
      result << name;
      continue;
    }
    if (q.create_cuda_device() >= 0 && q.find_decoder("h264") && q.has_cuda_device_config("h264") &&
        q.find_decoder("hevc") && q.has_cuda_device_config("hevc"))
      result << name;
  }
  result << QStringLiteral("auto");
  return result;
}

// ---- read-only lists ----

QString QmlSettings::logDirectory() const { return GetLogBaseDir(); }

QStringList QmlSettings::availableDecoders() const { return AvailableDecoders(FfmpegDecoderQueries()); }

QVariantList QmlSettings::unavailableUpscalers() const {
  QVariantList out;
  for (int v : UnavailableUpscalers()) out << v;
  return out;
}

QVariantList QmlSettings::unavailablePresets() const {
  QVariantList out;
  for (int v : UnavailableVideoPresets()) out << v;
  return out;
}

QStringList QmlSettings::unavailableRenderControls() const {
  QStringList out;
  const auto add = [&](const char* qml, const char* key) {
    if (placebo_compat::option_unsupported(key)) out << QLatin1String(qml);
  };
#define ROVEND_UNAVAILABLE_SWITCH(Name, qml, key, fallback, lower_case) add(#qml, key);
#define ROVEND_UNAVAILABLE_DECIMAL(Name, qml, key, fallback, decimals) add(#qml, key);
#define ROVEND_UNAVAILABLE_INTEGER(Name, qml, key, fallback) add(#qml, key);
#define ROVEND_UNAVAILABLE_CHOICE(Name, qml, Enum, table, key, fallback, form) add(#qml, key);
  ROVEND_PLACEBO_SWITCHES(ROVEND_UNAVAILABLE_SWITCH)
  ROVEND_PLACEBO_DECIMALS(ROVEND_UNAVAILABLE_DECIMAL)
  ROVEND_PLACEBO_INTEGERS(ROVEND_UNAVAILABLE_INTEGER)
  ROVEND_PLACEBO_CHOICES(ROVEND_UNAVAILABLE_CHOICE)
#undef ROVEND_UNAVAILABLE_CHOICE
#undef ROVEND_UNAVAILABLE_INTEGER
#undef ROVEND_UNAVAILABLE_DECIMAL
#undef ROVEND_UNAVAILABLE_SWITCH
  // The two deinterlace choices whose accessors are their own.
  add("placeboDeinterlacePreset", "deinterlace_preset");
  add("placeboDeinterlaceAlgorithm", "deinterlace_algo");
  return out;
}

QVariantMap QmlSettings::unavailableRenderChoices() const {
  QVariantMap out;
  // An entry the option reader refuses on its own is one this libplacebo lacks. The shader upscalers are the window's
  // own, not libplacebo's: their availability is unavailableUpscalers'.
  const auto add = [&](const char* qml, const char* key, const auto& table) {
    if (placebo_compat::option_unsupported(key)) return;
    const bool upscaler = std::string_view(key) == "upscaler";
    QVariantList lacking;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
      const int value = static_cast<int>(it.key());
      if (it.value().isEmpty() || (upscaler && value >= Fsr)) continue;
      const QByteArray text = it.value().toUtf8();
      placebo_compat::RenderOptions options;
      if (!options.set(key, std::string_view(text.constData(), text.size()))) lacking << value;
    }
    if (!lacking.isEmpty()) out.insert(QLatin1String(qml), lacking);
  };
#define ROVEND_UNAVAILABLE_CHOICE(Name, qml, Enum, table, key, fallback, form) add(#qml, key, table);
  ROVEND_PLACEBO_CHOICES(ROVEND_UNAVAILABLE_CHOICE)
#undef ROVEND_UNAVAILABLE_CHOICE
  return out;
}

QStringList QmlSettings::availableAudioInDevices() const { return audio_in_devices_; }
QStringList QmlSettings::availableAudioOutDevices() const { return audio_out_devices_; }

QVariantList QmlSettings::registeredHosts() const {
  QVariantList list;
  for (const RegisteredHost& host : hosts_in_mac_order(*settings_)) {
    QVariantMap entry;
    entry.insert(QStringLiteral("name"), host.GetServerNickname());
    entry.insert(QStringLiteral("mac"), host.GetServerMAC().ToString());
    entry.insert(QStringLiteral("ps5"), host.GetTarget() > 999999);
    list << entry;
  }
  return list;
}

QStringList QmlSettings::profiles() const {
  QStringList list{QStringLiteral("default")};
  list << settings_->GetProfiles();
  list << QStringLiteral("create new profile");
  return list;
}

QVariantList QmlSettings::controllerMapping() const {
  QVariantList list;
  const QMap<int, Qt::Key> mapping = settings_->GetControllerMapping();
  for (auto it = mapping.cbegin(); it != mapping.cend(); ++it) {
    QVariantMap entry;
    entry.insert(QStringLiteral("buttonName"), Settings::GetRovendControllerButtonName(it.key()));
    entry.insert(QStringLiteral("buttonValue"), it.key());
    entry.insert(QStringLiteral("keyName"), QKeySequence(it.value()).toString(QKeySequence::PortableText));
    list << entry;
  }
  return list;
}

// ---- invokables ----

bool QmlSettings::restartApplication() {
  settings_->Sync();
  QStringList arguments = QCoreApplication::arguments();
  if (!arguments.isEmpty()) arguments.removeFirst();
  // A fallback to OpenGL was meant for the run that asked for it: the new instance chooses its renderer afresh.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("ROVEND_FORCE_VULKAN_FALLBACK"));
  environment.remove(QStringLiteral("ROVEND_FORCE_VULKAN_FALLBACK_REASON"));
  QProcess process;
  process.setProgram(QCoreApplication::applicationFilePath());
  process.setArguments(arguments);
  process.setProcessEnvironment(environment);
  const bool started = process.startDetached();
  if (!started) qWarning("Failed to relaunch application");
  return started;
}

void QmlSettings::deleteRegisteredHost(int index) {
  const QList<RegisteredHost> hosts = hosts_in_mac_order(*settings_);
  // An index outside the list removes nothing (a console stored under the zero MAC stays).
  if (index < 0 || index >= hosts.size()) return;
  settings_->RemoveRegisteredHost(hosts[index].GetServerMAC());
}

void QmlSettings::refreshAudioDevices() {
  using Lists = std::pair<QStringList, QStringList>;
  auto* watcher = new QFutureWatcher<Lists>(this);
  connect(watcher, &QFutureWatcher<Lists>::finished, this, [this, watcher] {
    watcher->deleteLater();
    const Lists lists = watcher->result();
    audio_in_devices_ = lists.first;
    audio_out_devices_ = lists.second;
    emit audioDevicesChanged();
  });
  watcher->setFuture(QtConcurrent::run(audio_lister_ ? audio_lister_ : AudioLister(SdlAudioDevices)));
}

QString QmlSettings::changeControllerKey(int button, int key) {
  settings_->SetControllerButtonMapping(button, static_cast<Qt::Key>(key));
  emit controllerMappingChanged();
  return QKeySequence(key).toString(QKeySequence::PortableText);
}

void QmlSettings::clearKeyMapping() {
  settings_->ClearKeyMapping();
  emit controllerMappingChanged();
}

void QmlSettings::exportSettings() {
  QString profile = settings_->GetCurrentProfile();
  if (profile.isEmpty()) profile = QStringLiteral("Default");
  const QString path = chooser_->SaveFile(QApplication::focusWidget(), tr_settings("Export %1 Profile To File").arg(profile),
                                          desktop_folder() + QStringLiteral("/rovend-ng-") + profile, kSettingsFilter);
  if (path.isEmpty()) return;
  settings_->ExportSettings(path);
}

QString QmlSettings::chooseSteamBasePath() {
  const QString folder =
      chooser_->ExistingFolder(QApplication::focusWidget(), tr_settings("Choose Steam Base Path"), download_folder());
  std::printf("Chosen filename: %s", folder.toUtf8().constData());
  std::fflush(stdout);
  return folder;
}

void QmlSettings::exportPlaceboSettings() {
  const QString path =
      chooser_->SaveFile(QApplication::focusWidget(), tr_settings("Export Placebo Renderer Settings To File"),
                         desktop_folder() + QStringLiteral("/rovend-ng-placebo"), kSettingsFilter);
  if (path.isEmpty()) return;
  settings_->ExportPlaceboSettings(path);
}

void QmlSettings::importSettings() {
  const QString path = chooser_->OpenFile(QApplication::focusWidget(), tr_settings("Import Profile From File"),
                                          download_folder(), kSettingsFilter);
  if (path.isEmpty()) return;
  settings_->ImportSettings(path);
  refreshAllKeys();
}

void QmlSettings::importPlaceboSettings() {
  const QString path =
      chooser_->OpenFile(QApplication::focusWidget(), tr_settings("Import Placebo Renderer Settings From File"),
                         download_folder(), kSettingsFilter);
  if (path.isEmpty()) return;
  settings_->ImportPlaceboSettings(path);
  refreshAllPlaceboKeys();
}

void QmlSettings::deleteProfile(QString profile) {
  if (profile.isEmpty()) return;
  settings_->DeleteProfile(profile);
}

QString QmlSettings::stringForDpadShortcut() const {
  const unsigned int values[4] = {settings_->GetDpadTouchShortcut1(), settings_->GetDpadTouchShortcut2(),
                                  settings_->GetDpadTouchShortcut3(), settings_->GetDpadTouchShortcut4()};
  return shortcut_text(values);
}

QString QmlSettings::stringForStreamMenuShortcut() const {
  const unsigned int values[4] = {settings_->GetStreamMenuShortcut1(), settings_->GetStreamMenuShortcut2(),
                                  settings_->GetStreamMenuShortcut3(), settings_->GetStreamMenuShortcut4()};
  return shortcut_text(values);
}

// ---- auto-connect console ----

QString QmlSettings::autoConnectMac() const { return settings_->GetAutoConnectHost().GetServerMAC().ToString(); }

void QmlSettings::setAutoConnectMac(const QString& value) {
  settings_->SetAutoConnectHost(QByteArray::fromHex(value.toUtf8()));
  emit autoConnectMacChanged();
}
