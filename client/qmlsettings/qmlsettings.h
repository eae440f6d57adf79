// The settings pages' view of one `Settings` object: every option the pages edit as a Qt property with a change signal,
// the lists they choose from and the services they call (restart, file dialogs, keyboard map, profiles).
//
// Nothing is cached: a getter reads `Settings` or its profile store on every call, a setter writes at once and then
// emits the property's change signal, also when the value is unchanged (except `directFrameMapping` and
// `rendererBackend`). Every render-parameter setter emits its own signal and then `placeboChanged`. The only state of
// the facade's own is the pair of audio device lists of the last enumeration.
//
// Lives on the GUI thread; the back-end owns it and the `Settings` object it shows (replaced by `setSettings` on a
// profile switch). The audio devices are enumerated on a task of Qt's global pool.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <utility>

#include "qmlsettings/ports.h"
#include "settings/options.h"

// The option list's rows as rows (QmlType, property, setter suffix, `Settings` name, render) of ROVEND_QML_ROW, which
// each use defines: the properties' declarations here, their getters and setters in qmlsettings.cpp.
#define ROVEND_QML_STORE(Name, Type, key, fallback, republish, QmlType, qml, QmlName) \
  ROVEND_QML_ROW(QmlType, qml, QmlName, Name, false)
#define ROVEND_QML_CHOICE(Name, Enum, key, table, fallback, qml) ROVEND_QML_ROW(int, qml, Name, Name, false)
#define ROVEND_QML_SWITCH(Name, qml, ...) ROVEND_QML_ROW(bool, qml, Name, Name, true)
#define ROVEND_QML_DECIMAL(Name, qml, ...) ROVEND_QML_ROW(float, qml, Name, Name, true)
#define ROVEND_QML_INTEGER(Name, qml, ...) ROVEND_QML_ROW(int, qml, Name, Name, true)
#define ROVEND_QML_OPTIONS                    \
  ROVEND_STORE_OPTIONS(ROVEND_QML_STORE)      \
  ROVEND_CHOICE_OPTIONS(ROVEND_QML_CHOICE)    \
  ROVEND_FORWARDED_OPTIONS(ROVEND_QML_ROW)    \
  ROVEND_PLACEBO_SWITCHES(ROVEND_QML_SWITCH)  \
  ROVEND_PLACEBO_DECIMALS(ROVEND_QML_DECIMAL) \
  ROVEND_PLACEBO_INTEGERS(ROVEND_QML_INTEGER) \
  ROVEND_PLACEBO_CHOICES(ROVEND_QML_INTEGER)

class QSettings;
class Settings;

class QmlSettings : public QObject {
  Q_OBJECT
  // Read-write properties: getter `p`, setter `setP`, change signal `pChanged`; those of the option list
  // (settings/options.h) first, each a row (QmlType, p, P, Settings name, render) of ROVEND_QML_ROW.
#define ROVEND_QML_ROW(Type, qml, QmlName, ...) Q_PROPERTY(Type qml READ qml WRITE set##QmlName NOTIFY qml##Changed)
  ROVEND_QML_OPTIONS
#undef ROVEND_QML_ROW
  // Read-write properties of their own code.
  Q_PROPERTY(int rendererBackend READ rendererBackend WRITE setRendererBackend NOTIFY rendererBackendChanged)
  Q_PROPERTY(int packetLossReportedMax READ packetLossReportedMax WRITE setPacketLossReportedMax NOTIFY packetLossReportedMaxChanged)
  Q_PROPERTY(QString autoConnectMac READ autoConnectMac WRITE setAutoConnectMac NOTIFY autoConnectMacChanged)
  Q_PROPERTY(int audioBufferSize READ audioBufferSize WRITE setAudioBufferSize NOTIFY audioBufferSizeChanged)
  Q_PROPERTY(QString currentProfile READ currentProfile WRITE setCurrentProfile NOTIFY currentProfileChanged)
  Q_PROPERTY(bool logVerbose READ logVerbose WRITE setLogVerbose NOTIFY logVerboseChanged)
  Q_PROPERTY(bool directFrameMapping READ directFrameMapping WRITE setDirectFrameMapping NOTIFY directFrameMappingChanged)
  // Read-only lists and texts of the settings pages (services.cpp).
  Q_PROPERTY(QString logDirectory READ logDirectory CONSTANT)
  Q_PROPERTY(QStringList availableDecoders READ availableDecoders CONSTANT)
  // Upscaler values and render presets whose shaders this build lacks: shown, never offered.
  Q_PROPERTY(QVariantList unavailableUpscalers READ unavailableUpscalers CONSTANT)
  Q_PROPERTY(QVariantList unavailablePresets READ unavailablePresets CONSTANT)
  // Render controls whose option this build's libplacebo lacks (their QML names), and for each choice the entries it
  // lacks (QML name to a list of values): shown as unavailable, never offered.
  Q_PROPERTY(QStringList unavailableRenderControls READ unavailableRenderControls CONSTANT)
  Q_PROPERTY(QVariantMap unavailableRenderChoices READ unavailableRenderChoices CONSTANT)
  Q_PROPERTY(QStringList availableAudioInDevices READ availableAudioInDevices NOTIFY audioDevicesChanged)
  Q_PROPERTY(QStringList availableAudioOutDevices READ availableAudioOutDevices NOTIFY audioDevicesChanged)
  Q_PROPERTY(QVariantList registeredHosts READ registeredHosts NOTIFY registeredHostsChanged)
  Q_PROPERTY(QStringList profiles READ profiles NOTIFY profilesChanged)
  Q_PROPERTY(QVariantList controllerMapping READ controllerMapping NOTIFY controllerMappingChanged)

 public:
#define ROVEND_QML_ROW(Type, qml, QmlName, ...) \
  Type qml() const;                             \
  void set##QmlName(OptionArg<Type> value);
  ROVEND_QML_OPTIONS
#undef ROVEND_QML_ROW
  int rendererBackend() const;
  void setRendererBackend(int value);
  int packetLossReportedMax() const;
  void setPacketLossReportedMax(int value);
  QString autoConnectMac() const;
  void setAutoConnectMac(const QString& value);
  int audioBufferSize() const;
  void setAudioBufferSize(int value);
  QString currentProfile() const;
  void setCurrentProfile(const QString& value);
  bool logVerbose() const;
  void setLogVerbose(bool value);
  bool directFrameMapping() const;
  void setDirectFrameMapping(bool value);
  QString logDirectory() const;
  QStringList availableDecoders() const;
  QVariantList unavailableUpscalers() const;
  QVariantList unavailablePresets() const;
  QStringList unavailableRenderControls() const;
  QVariantMap unavailableRenderChoices() const;
  QStringList availableAudioInDevices() const;
  QStringList availableAudioOutDevices() const;
  QVariantList registeredHosts() const;
  QStringList profiles() const;
  QVariantList controllerMapping() const;

 signals:
#define ROVEND_QML_ROW(Type, qml, ...) void qml##Changed();
  ROVEND_QML_OPTIONS
#undef ROVEND_QML_ROW
  void rendererBackendChanged();
  void packetLossReportedMaxChanged();
  void autoConnectMacChanged();
  void audioBufferSizeChanged();
  void currentProfileChanged();
  void logVerboseChanged();
  void directFrameMappingChanged();
  void registeredHostsChanged();
  void profilesChanged();
  void controllerMappingChanged();
  void audioDevicesChanged();
  void placeboChanged();

 public:
  // `chooser` opens the file and folder dialogs; null takes Qt's own (non-native) dialogs.
  explicit QmlSettings(Settings* settings, QObject* parent = nullptr,
                       std::shared_ptr<FileChooser> chooser = nullptr);
  ~QmlSettings() override;

  // Not visible to QML: the back-end hands over the `Settings` object of a new profile (the previous object is deleted
  // by the back-end, which ends its connections).
  void setSettings(Settings* settings);
  Settings* settings() const { return settings_; }
  // Emit the change signal of every property (and every render parameter, then `placeboChanged`), so that every
  // binding reads again; both walk the Q_PROPERTY list above, so a new property is refreshed without a list to edit.
  void refreshAllKeys();
  void refreshAllPlaceboKeys();
  // The audio device enumeration run on the pool (default: SDL's capture and playback device names).
  void setAudioLister(AudioLister lister) { audio_lister_ = std::move(lister); }

  Q_INVOKABLE bool restartApplication();
  Q_INVOKABLE void deleteRegisteredHost(int index);
  Q_INVOKABLE void refreshAudioDevices();
  Q_INVOKABLE QString changeControllerKey(int button, int key);
  Q_INVOKABLE void clearKeyMapping();
  Q_INVOKABLE void exportSettings();
  Q_INVOKABLE QString chooseSteamBasePath();
  Q_INVOKABLE void exportPlaceboSettings();
  Q_INVOKABLE void importSettings();
  Q_INVOKABLE void importPlaceboSettings();
  Q_INVOKABLE void deleteProfile(QString profile);
  Q_INVOKABLE QString stringForDpadShortcut() const;
  Q_INVOKABLE QString stringForStreamMenuShortcut() const;

 private:
  QSettings* store() const;
  void connectSettings();
  static bool isRenderParameter(const char* property);
  void emitChangeSignals(bool (*wanted)(const char*));

  Settings* settings_;  // not owned
  std::shared_ptr<FileChooser> chooser_;
  AudioLister audio_lister_;
  QStringList audio_in_devices_;   // GUI thread only
  QStringList audio_out_devices_;  // GUI thread only
};
