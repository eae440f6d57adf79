// The facade's properties: construction, the profile switch, the refresh of every binding, and the getters and setters
// of every option (those of the settings page services are in services.cpp).
#include "qmlsettings/qmlsettings.h"

#include <QDebug>
#include <QList>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QSettings>

#include <string_view>
#include <type_traits>

#include "settings/settings.h"

namespace {

// The argument type of a `Settings` setter: QML values are cast to it (an int handed to an unsigned or enumerated
// setter passes as that type).
template <typename T>
struct SetterArgOf;
template <typename C, typename A>
struct SetterArgOf<void (C::*)(A)> {
  using type = std::decay_t<A>;
};
template <auto F>
using SetterArg = typename SetterArgOf<decltype(F)>::type;

void set_gui_debug(bool enabled) {
  QLoggingCategory::setFilterRules(enabled ? QStringLiteral("rovend.gui.debug=true")
                                           : QStringLiteral("rovend.gui.debug=false"));
}

}  // namespace

QmlSettings::QmlSettings(Settings* settings, QObject* parent, std::shared_ptr<FileChooser> chooser)
    : QObject(parent),
      settings_(settings),
      chooser_(chooser ? std::move(chooser) : std::make_shared<QtFileChooser>()) {
  if (store()->value("settings/log_verbose", false).toBool()) set_gui_debug(true);
  connectSettings();
}

QmlSettings::~QmlSettings() = default;

QSettings* QmlSettings::store() const { return settings_->GetSettings(); }

void QmlSettings::connectSettings() {
  connect(settings_, &Settings::RegisteredHostsUpdated, this, &QmlSettings::registeredHostsChanged);
  connect(settings_, &Settings::ProfilesUpdated, this, &QmlSettings::profilesChanged);
}

void QmlSettings::setSettings(Settings* settings) {
  settings_ = settings;
  connectSettings();
  refreshAllKeys();
}

// The render parameters: the properties named "placebo…" and `directFrameMapping`.
bool QmlSettings::isRenderParameter(const char* property) {
  const std::string_view name(property);
  return name.starts_with("placebo") || name == "directFrameMapping";
}

// The property list moc builds from the Q_PROPERTY lines is the one table of the facade's properties: every change
// signal of the properties `wanted` picks is emitted once, in declaration order.
void QmlSettings::emitChangeSignals(bool (*wanted)(const char*)) {
  const QMetaObject& meta = staticMetaObject;
  QList<int> emitted;
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
    const QMetaProperty property = meta.property(i);
    if (!property.hasNotifySignal() || !wanted(property.name())) continue;
    const int signal = property.notifySignalIndex();
    if (emitted.contains(signal)) continue;
    emitted.append(signal);
    property.notifySignal().invoke(this, Qt::DirectConnection);
  }
}

void QmlSettings::refreshAllKeys() {
  emitChangeSignals([](const char* name) { return !isRenderParameter(name); });
  refreshAllPlaceboKeys();
}

void QmlSettings::refreshAllPlaceboKeys() {
  emitChangeSignals(&isRenderParameter);
  emit placeboChanged();
}

// ---- setters that do more than write ----

int QmlSettings::packetLossReportedMax() const {
  return static_cast<int>(settings_->GetPacketLossReportedMax() * 100.0f);
}
void QmlSettings::setPacketLossReportedMax(int value) {
  settings_->SetPacketLossReportedMax(static_cast<float>(value) / 100.0f);
  emit packetLossReportedMaxChanged();
}

void QmlSettings::setRendererBackend(int value) {
  if (static_cast<unsigned int>(value) > 1) {
    qWarning() << "Ignoring invalid renderer backend value:" << value;
    return;
  }
  if (value == static_cast<int>(settings_->GetRenderBackend())) return;
  settings_->SetRenderBackend(static_cast<RenderBackend>(value));
  emit rendererBackendChanged();
}

void QmlSettings::setCurrentProfile(const QString& value) {
  settings_->SetCurrentProfile(value);
  emit currentProfileChanged();
}

void QmlSettings::setLogVerbose(bool value) {
  store()->setValue("settings/log_verbose", value);
  set_gui_debug(value);
  emit logVerboseChanged();
}

void QmlSettings::setDirectFrameMapping(bool value) {
  if (store()->value("settings/direct_frame_mapping", true).toBool() == value) return;
  store()->setValue("settings/direct_frame_mapping", value);
  emit directFrameMappingChanged();
}

// The two keys of the render snapshot among the facade's own keys go through `Settings`, which writes the same key
// and publishes the snapshot anew.
void QmlSettings::setVSyncEnabled(bool value) {
  settings_->SetVSyncEnabled(value);
  emit vSyncEnabledChanged();
}
void QmlSettings::setVulkanDeferredSwap(bool value) {
  settings_->SetVulkanDeferredSwap(value);
  emit vulkanDeferredSwapChanged();
}

// ---- every other property ----

int QmlSettings::resolutionLocalPS4() const { return static_cast<int>(settings_->GetResolutionLocalPS4()); }
void QmlSettings::setResolutionLocalPS4(int value) {
  settings_->SetResolutionLocalPS4(static_cast<SetterArg<&Settings::SetResolutionLocalPS4>>(value));
  emit resolutionLocalPS4Changed();
}
int QmlSettings::resolutionRemotePS4() const { return static_cast<int>(settings_->GetResolutionRemotePS4()); }
void QmlSettings::setResolutionRemotePS4(int value) {
  settings_->SetResolutionRemotePS4(static_cast<SetterArg<&Settings::SetResolutionRemotePS4>>(value));
  emit resolutionRemotePS4Changed();
}
int QmlSettings::resolutionLocalPS5() const { return static_cast<int>(settings_->GetResolutionLocalPS5()); }
void QmlSettings::setResolutionLocalPS5(int value) {
  settings_->SetResolutionLocalPS5(static_cast<SetterArg<&Settings::SetResolutionLocalPS5>>(value));
  emit resolutionLocalPS5Changed();
}
int QmlSettings::resolutionRemotePS5() const { return static_cast<int>(settings_->GetResolutionRemotePS5()); }
void QmlSettings::setResolutionRemotePS5(int value) {
  settings_->SetResolutionRemotePS5(static_cast<SetterArg<&Settings::SetResolutionRemotePS5>>(value));
  emit resolutionRemotePS5Changed();
}
int QmlSettings::fpsLocalPS4() const { return static_cast<int>(settings_->GetFPSLocalPS4()); }
void QmlSettings::setFpsLocalPS4(int value) {
  settings_->SetFPSLocalPS4(static_cast<SetterArg<&Settings::SetFPSLocalPS4>>(value));
  emit fpsLocalPS4Changed();
}
int QmlSettings::fpsRemotePS4() const { return static_cast<int>(settings_->GetFPSRemotePS4()); }
void QmlSettings::setFpsRemotePS4(int value) {
  settings_->SetFPSRemotePS4(static_cast<SetterArg<&Settings::SetFPSRemotePS4>>(value));
  emit fpsRemotePS4Changed();
}
int QmlSettings::fpsLocalPS5() const { return static_cast<int>(settings_->GetFPSLocalPS5()); }
void QmlSettings::setFpsLocalPS5(int value) {
  settings_->SetFPSLocalPS5(static_cast<SetterArg<&Settings::SetFPSLocalPS5>>(value));
  emit fpsLocalPS5Changed();
}
int QmlSettings::fpsRemotePS5() const { return static_cast<int>(settings_->GetFPSRemotePS5()); }
void QmlSettings::setFpsRemotePS5(int value) {
  settings_->SetFPSRemotePS5(static_cast<SetterArg<&Settings::SetFPSRemotePS5>>(value));
  emit fpsRemotePS5Changed();
}
int QmlSettings::bitrateLocalPS4() const { return static_cast<int>(settings_->GetBitrateLocalPS4()); }
void QmlSettings::setBitrateLocalPS4(int value) {
  settings_->SetBitrateLocalPS4(static_cast<SetterArg<&Settings::SetBitrateLocalPS4>>(value));
  emit bitrateLocalPS4Changed();
}
int QmlSettings::bitrateRemotePS4() const { return static_cast<int>(settings_->GetBitrateRemotePS4()); }
void QmlSettings::setBitrateRemotePS4(int value) {
  settings_->SetBitrateRemotePS4(static_cast<SetterArg<&Settings::SetBitrateRemotePS4>>(value));
  emit bitrateRemotePS4Changed();
}
int QmlSettings::bitrateLocalPS5() const { return static_cast<int>(settings_->GetBitrateLocalPS5()); }
void QmlSettings::setBitrateLocalPS5(int value) {
  settings_->SetBitrateLocalPS5(static_cast<SetterArg<&Settings::SetBitrateLocalPS5>>(value));
  emit bitrateLocalPS5Changed();
}
int QmlSettings::bitrateRemotePS5() const { return static_cast<int>(settings_->GetBitrateRemotePS5()); }
void QmlSettings::setBitrateRemotePS5(int value) {
  settings_->SetBitrateRemotePS5(static_cast<SetterArg<&Settings::SetBitrateRemotePS5>>(value));
  emit bitrateRemotePS5Changed();
}
int QmlSettings::codecLocalPS5() const { return static_cast<int>(settings_->GetCodecLocalPS5()); }
void QmlSettings::setCodecLocalPS5(int value) {
  settings_->SetCodecLocalPS5(static_cast<SetterArg<&Settings::SetCodecLocalPS5>>(value));
  emit codecLocalPS5Changed();
}
int QmlSettings::codecRemotePS5() const { return static_cast<int>(settings_->GetCodecRemotePS5()); }
void QmlSettings::setCodecRemotePS5(int value) {
  settings_->SetCodecRemotePS5(static_cast<SetterArg<&Settings::SetCodecRemotePS5>>(value));
  emit codecRemotePS5Changed();
}
uint QmlSettings::customResolutionWidth() const { return static_cast<unsigned int>(settings_->GetCustomResolutionWidth()); }
void QmlSettings::setCustomResolutionWidth(uint value) {
  settings_->SetCustomResolutionWidth(static_cast<SetterArg<&Settings::SetCustomResolutionWidth>>(value));
  emit customResolutionWidthChanged();
}
uint QmlSettings::customResolutionHeight() const { return static_cast<unsigned int>(settings_->GetCustomResolutionHeight()); }
void QmlSettings::setCustomResolutionHeight(uint value) {
  settings_->SetCustomResolutionHeight(static_cast<SetterArg<&Settings::SetCustomResolutionHeight>>(value));
  emit customResolutionHeightChanged();
}
int QmlSettings::windowType() const { return static_cast<int>(settings_->GetWindowType()); }
void QmlSettings::setWindowType(int value) {
  settings_->SetWindowType(static_cast<SetterArg<&Settings::SetWindowType>>(value));
  emit windowTypeChanged();
}
float QmlSettings::sZoomFactor() const { return static_cast<float>(settings_->GetZoomFactor()); }
void QmlSettings::setSZoomFactor(float value) {
  settings_->SetZoomFactor(static_cast<SetterArg<&Settings::SetZoomFactor>>(value));
  emit sZoomFactorChanged();
}
int QmlSettings::videoPreset() const { return static_cast<int>(settings_->GetPlaceboPreset()); }
void QmlSettings::setVideoPreset(int value) {
  settings_->SetPlaceboPreset(static_cast<SetterArg<&Settings::SetPlaceboPreset>>(value));
  emit videoPresetChanged();
}
int QmlSettings::rendererBackend() const { return static_cast<int>(settings_->GetRenderBackend()); }
QString QmlSettings::decoder() const { return static_cast<QString>(settings_->GetHardwareDecoder()); }
void QmlSettings::setDecoder(const QString& value) {
  settings_->SetHardwareDecoder(static_cast<SetterArg<&Settings::SetHardwareDecoder>>(value));
  emit decoderChanged();
}
int QmlSettings::displayTargetContrast() const { return static_cast<int>(settings_->GetDisplayTargetContrast()); }
void QmlSettings::setDisplayTargetContrast(int value) {
  settings_->SetDisplayTargetContrast(static_cast<SetterArg<&Settings::SetDisplayTargetContrast>>(value));
  emit displayTargetContrastChanged();
}
int QmlSettings::displayTargetPeak() const { return static_cast<int>(settings_->GetDisplayTargetPeak()); }
void QmlSettings::setDisplayTargetPeak(int value) {
  settings_->SetDisplayTargetPeak(static_cast<SetterArg<&Settings::SetDisplayTargetPeak>>(value));
  emit displayTargetPeakChanged();
}
int QmlSettings::displayTargetPrim() const { return static_cast<int>(settings_->GetDisplayTargetPrim()); }
void QmlSettings::setDisplayTargetPrim(int value) {
  settings_->SetDisplayTargetPrim(static_cast<SetterArg<&Settings::SetDisplayTargetPrim>>(value));
  emit displayTargetPrimChanged();
}
int QmlSettings::displayTargetTrc() const { return static_cast<int>(settings_->GetDisplayTargetTrc()); }
void QmlSettings::setDisplayTargetTrc(int value) {
  settings_->SetDisplayTargetTrc(static_cast<SetterArg<&Settings::SetDisplayTargetTrc>>(value));
  emit displayTargetTrcChanged();
}
uint QmlSettings::wifiDroppedNotif() const { return static_cast<unsigned int>(settings_->GetWifiDroppedNotif()); }
void QmlSettings::setWifiDroppedNotif(uint value) {
  settings_->SetWifiDroppedNotif(static_cast<SetterArg<&Settings::SetWifiDroppedNotif>>(value));
  emit wifiDroppedNotifChanged();
}
bool QmlSettings::portGuessingEnabled() const { return static_cast<bool>(settings_->GetPortGuessingEnabled()); }
void QmlSettings::setPortGuessingEnabled(bool value) {
  settings_->SetPortGuessingEnabled(static_cast<SetterArg<&Settings::SetPortGuessingEnabled>>(value));
  emit portGuessingEnabledChanged();
}
int QmlSettings::portGuessCount() const { return static_cast<int>(settings_->GetPortGuessCount()); }
void QmlSettings::setPortGuessCount(int value) {
  settings_->SetPortGuessCount(static_cast<SetterArg<&Settings::SetPortGuessCount>>(value));
  emit portGuessCountChanged();
}
int QmlSettings::portGuessSocketCount() const { return static_cast<int>(settings_->GetPortGuessSocketCount()); }
void QmlSettings::setPortGuessSocketCount(int value) {
  settings_->SetPortGuessSocketCount(static_cast<SetterArg<&Settings::SetPortGuessSocketCount>>(value));
  emit portGuessSocketCountChanged();
}
int QmlSettings::disconnectAction() const { return static_cast<int>(settings_->GetDisconnectAction()); }
void QmlSettings::setDisconnectAction(int value) {
  settings_->SetDisconnectAction(static_cast<SetterArg<&Settings::SetDisconnectAction>>(value));
  emit disconnectActionChanged();
}
int QmlSettings::suspendAction() const { return static_cast<int>(settings_->GetSuspendAction()); }
void QmlSettings::setSuspendAction(int value) {
  settings_->SetSuspendAction(static_cast<SetterArg<&Settings::SetSuspendAction>>(value));
  emit suspendActionChanged();
}
int QmlSettings::audioBufferSize() const { return static_cast<int>(settings_->GetAudioBufferSizeRaw()); }
void QmlSettings::setAudioBufferSize(int value) {
  settings_->SetAudioBufferSize(static_cast<SetterArg<&Settings::SetAudioBufferSize>>(value));
  emit audioBufferSizeChanged();
}
int QmlSettings::audioVolume() const { return static_cast<int>(settings_->GetAudioVolume()); }
void QmlSettings::setAudioVolume(int value) {
  settings_->SetAudioVolume(static_cast<SetterArg<&Settings::SetAudioVolume>>(value));
  emit audioVolumeChanged();
}
QString QmlSettings::audioInDevice() const { return static_cast<QString>(settings_->GetAudioInDevice()); }
void QmlSettings::setAudioInDevice(const QString& value) {
  settings_->SetAudioInDevice(static_cast<SetterArg<&Settings::SetAudioInDevice>>(value));
  emit audioInDeviceChanged();
}
QString QmlSettings::audioOutDevice() const { return static_cast<QString>(settings_->GetAudioOutDevice()); }
void QmlSettings::setAudioOutDevice(const QString& value) {
  settings_->SetAudioOutDevice(static_cast<SetterArg<&Settings::SetAudioOutDevice>>(value));
  emit audioOutDeviceChanged();
}
bool QmlSettings::speechProcessing() const { return static_cast<bool>(settings_->GetSpeechProcessingEnabled()); }
void QmlSettings::setSpeechProcessing(bool value) {
  settings_->SetSpeechProcessingEnabled(static_cast<SetterArg<&Settings::SetSpeechProcessingEnabled>>(value));
  emit speechProcessingChanged();
}
int QmlSettings::noiseSuppressLevel() const { return static_cast<int>(settings_->GetNoiseSuppressLevel()); }
void QmlSettings::setNoiseSuppressLevel(int value) {
  settings_->SetNoiseSuppressLevel(static_cast<SetterArg<&Settings::SetNoiseSuppressLevel>>(value));
  emit noiseSuppressLevelChanged();
}
int QmlSettings::echoSuppressLevel() const { return static_cast<int>(settings_->GetEchoSuppressLevel()); }
void QmlSettings::setEchoSuppressLevel(int value) {
  settings_->SetEchoSuppressLevel(static_cast<SetterArg<&Settings::SetEchoSuppressLevel>>(value));
  emit echoSuppressLevelChanged();
}
int QmlSettings::rumbleHapticsIntensity() const { return static_cast<int>(settings_->GetRumbleHapticsIntensity()); }
void QmlSettings::setRumbleHapticsIntensity(int value) {
  settings_->SetRumbleHapticsIntensity(static_cast<SetterArg<&Settings::SetRumbleHapticsIntensity>>(value));
  emit rumbleHapticsIntensityChanged();
}
bool QmlSettings::mouseTouchEnabled() const { return static_cast<bool>(settings_->GetMouseTouchEnabled()); }
void QmlSettings::setMouseTouchEnabled(bool value) {
  settings_->SetMouseTouchEnabled(static_cast<SetterArg<&Settings::SetMouseTouchEnabled>>(value));
  emit mouseTouchEnabledChanged();
}
bool QmlSettings::keyboardEnabled() const { return static_cast<bool>(settings_->GetKeyboardEnabled()); }
void QmlSettings::setKeyboardEnabled(bool value) {
  settings_->SetKeyboardEnabled(static_cast<SetterArg<&Settings::SetKeyboardEnabled>>(value));
  emit keyboardEnabledChanged();
}
bool QmlSettings::dpadTouchEnabled() const { return static_cast<bool>(settings_->GetDpadTouchEnabled()); }
void QmlSettings::setDpadTouchEnabled(bool value) {
  settings_->SetDpadTouchEnabled(static_cast<SetterArg<&Settings::SetDpadTouchEnabled>>(value));
  emit dpadTouchEnabledChanged();
}
quint16 QmlSettings::dpadTouchIncrement() const { return static_cast<quint16>(settings_->GetDpadTouchIncrement()); }
void QmlSettings::setDpadTouchIncrement(quint16 value) {
  settings_->SetDpadTouchIncrement(static_cast<SetterArg<&Settings::SetDpadTouchIncrement>>(value));
  emit dpadTouchIncrementChanged();
}
uint QmlSettings::dpadTouchShortcut1() const { return static_cast<unsigned int>(settings_->GetDpadTouchShortcut1()); }
void QmlSettings::setDpadTouchShortcut1(uint value) {
  settings_->SetDpadTouchShortcut1(static_cast<SetterArg<&Settings::SetDpadTouchShortcut1>>(value));
  emit dpadTouchShortcut1Changed();
}
uint QmlSettings::dpadTouchShortcut2() const { return static_cast<unsigned int>(settings_->GetDpadTouchShortcut2()); }
void QmlSettings::setDpadTouchShortcut2(uint value) {
  settings_->SetDpadTouchShortcut2(static_cast<SetterArg<&Settings::SetDpadTouchShortcut2>>(value));
  emit dpadTouchShortcut2Changed();
}
uint QmlSettings::dpadTouchShortcut3() const { return static_cast<unsigned int>(settings_->GetDpadTouchShortcut3()); }
void QmlSettings::setDpadTouchShortcut3(uint value) {
  settings_->SetDpadTouchShortcut3(static_cast<SetterArg<&Settings::SetDpadTouchShortcut3>>(value));
  emit dpadTouchShortcut3Changed();
}
uint QmlSettings::dpadTouchShortcut4() const { return static_cast<unsigned int>(settings_->GetDpadTouchShortcut4()); }
void QmlSettings::setDpadTouchShortcut4(uint value) {
  settings_->SetDpadTouchShortcut4(static_cast<SetterArg<&Settings::SetDpadTouchShortcut4>>(value));
  emit dpadTouchShortcut4Changed();
}
bool QmlSettings::streamMenuEnabled() const { return static_cast<bool>(settings_->GetStreamMenuEnabled()); }
void QmlSettings::setStreamMenuEnabled(bool value) {
  settings_->SetStreamMenuEnabled(static_cast<SetterArg<&Settings::SetStreamMenuEnabled>>(value));
  emit streamMenuEnabledChanged();
}
uint QmlSettings::streamMenuShortcut1() const { return static_cast<unsigned int>(settings_->GetStreamMenuShortcut1()); }
void QmlSettings::setStreamMenuShortcut1(uint value) {
  settings_->SetStreamMenuShortcut1(static_cast<SetterArg<&Settings::SetStreamMenuShortcut1>>(value));
  emit streamMenuShortcut1Changed();
}
uint QmlSettings::streamMenuShortcut2() const { return static_cast<unsigned int>(settings_->GetStreamMenuShortcut2()); }
void QmlSettings::setStreamMenuShortcut2(uint value) {
  settings_->SetStreamMenuShortcut2(static_cast<SetterArg<&Settings::SetStreamMenuShortcut2>>(value));
  emit streamMenuShortcut2Changed();
}
uint QmlSettings::streamMenuShortcut3() const { return static_cast<unsigned int>(settings_->GetStreamMenuShortcut3()); }
void QmlSettings::setStreamMenuShortcut3(uint value) {
  settings_->SetStreamMenuShortcut3(static_cast<SetterArg<&Settings::SetStreamMenuShortcut3>>(value));
  emit streamMenuShortcut3Changed();
}
uint QmlSettings::streamMenuShortcut4() const { return static_cast<unsigned int>(settings_->GetStreamMenuShortcut4()); }
void QmlSettings::setStreamMenuShortcut4(uint value) {
  settings_->SetStreamMenuShortcut4(static_cast<SetterArg<&Settings::SetStreamMenuShortcut4>>(value));
  emit streamMenuShortcut4Changed();
}
QString QmlSettings::psnAuthToken() const { return static_cast<QString>(settings_->GetPsnAuthToken()); }
void QmlSettings::setPsnAuthToken(const QString& value) {
  settings_->SetPsnAuthToken(static_cast<SetterArg<&Settings::SetPsnAuthToken>>(value));
  emit psnAuthTokenChanged();
}
QString QmlSettings::psnRefreshToken() const { return static_cast<QString>(settings_->GetPsnRefreshToken()); }
void QmlSettings::setPsnRefreshToken(const QString& value) {
  settings_->SetPsnRefreshToken(static_cast<SetterArg<&Settings::SetPsnRefreshToken>>(value));
  emit psnRefreshTokenChanged();
}
QString QmlSettings::psnAuthTokenExpiry() const { return static_cast<QString>(settings_->GetPsnAuthTokenExpiry()); }
void QmlSettings::setPsnAuthTokenExpiry(const QString& value) {
  settings_->SetPsnAuthTokenExpiry(static_cast<SetterArg<&Settings::SetPsnAuthTokenExpiry>>(value));
  emit psnAuthTokenExpiryChanged();
}
QString QmlSettings::psnAccountId() const { return static_cast<QString>(settings_->GetPsnAccountId()); }
QString QmlSettings::psnLookupUrl() const { return settings_->GetPsnLookupUrl(); }
void QmlSettings::setPsnLookupUrl(const QString& value) {
  settings_->SetPsnLookupUrl(value);
  emit psnLookupUrlChanged();
}
void QmlSettings::setPsnAccountId(const QString& value) {
  settings_->SetPsnAccountId(static_cast<SetterArg<&Settings::SetPsnAccountId>>(value));
  emit psnAccountIdChanged();
}
QString QmlSettings::currentProfile() const { return settings_->GetCurrentProfile(); }
bool QmlSettings::remotePlayAsk() const { return store()->value("settings/remote_play_ask", true).toBool(); }
void QmlSettings::setRemotePlayAsk(bool value) {
  store()->setValue("settings/remote_play_ask", value);
  emit remotePlayAskChanged();
}
bool QmlSettings::addSteamShortcutAsk() const { return store()->value("settings/add_steam_shortcut_ask", true).toBool(); }
void QmlSettings::setAddSteamShortcutAsk(bool value) {
  store()->setValue("settings/add_steam_shortcut_ask", value);
  emit addSteamShortcutAskChanged();
}
bool QmlSettings::hideCursor() const { return store()->value("settings/hide_cursor", true).toBool(); }
void QmlSettings::setHideCursor(bool value) {
  store()->setValue("settings/hide_cursor", value);
  emit hideCursorChanged();
}
int QmlSettings::audioVideoDisabled() const { return store()->value("settings/audio_video_disabled", 0).toInt(); }
void QmlSettings::setAudioVideoDisabled(int value) {
  store()->setValue("settings/audio_video_disabled", value);
  emit audioVideoDisabledChanged();
}
bool QmlSettings::logVerbose() const { return store()->value("settings/log_verbose", false).toBool(); }
bool QmlSettings::logSanitize() const { return store()->value("settings/log_sanitize", true).toBool(); }
void QmlSettings::setLogSanitize(bool value) {
  store()->setValue("settings/log_sanitize", value);
  emit logSanitizeChanged();
}
bool QmlSettings::vSyncEnabled() const { return store()->value("settings/vsync", false).toBool(); }
bool QmlSettings::steamDeckHaptics() const { return store()->value("settings/steamdeck_haptics", false).toBool(); }
void QmlSettings::setSteamDeckHaptics(bool value) {
  store()->setValue("settings/steamdeck_haptics", value);
  emit steamDeckHapticsChanged();
}
bool QmlSettings::verticalDeck() const { return store()->value("settings/gyro_inverted", false).toBool(); }
void QmlSettings::setVerticalDeck(bool value) {
  store()->setValue("settings/gyro_inverted", value);
  emit verticalDeckChanged();
}
bool QmlSettings::buttonsByPosition() const { return store()->value("settings/buttons_by_pos", false).toBool(); }
void QmlSettings::setButtonsByPosition(bool value) {
  store()->setValue("settings/buttons_by_pos", value);
  emit buttonsByPositionChanged();
}
bool QmlSettings::startMicUnmuted() const { return store()->value("settings/start_mic_unmuted", false).toBool(); }
void QmlSettings::setStartMicUnmuted(bool value) {
  store()->setValue("settings/start_mic_unmuted", value);
  emit startMicUnmutedChanged();
}
bool QmlSettings::showStreamStats() const { return store()->value("settings/show_stream_stats", false).toBool(); }
void QmlSettings::setShowStreamStats(bool value) {
  store()->setValue("settings/show_stream_stats", value);
  emit showStreamStatsChanged();
}
bool QmlSettings::streamerMode() const { return store()->value("settings/streamer_mode", false).toBool(); }
void QmlSettings::setStreamerMode(bool value) {
  store()->setValue("settings/streamer_mode", value);
  emit streamerModeChanged();
}
float QmlSettings::hapticOverride() const { return store()->value("settings/haptic_override", 1.0).toFloat(); }
void QmlSettings::setHapticOverride(float value) {
  store()->setValue("settings/haptic_override", value);
  emit hapticOverrideChanged();
}
bool QmlSettings::fullscreenDoubleClick() const { return store()->value("settings/fullscreen_doubleclick", false).toBool(); }
void QmlSettings::setFullscreenDoubleClick(bool value) {
  store()->setValue("settings/fullscreen_doubleclick", value);
  emit fullscreenDoubleClickChanged();
}
bool QmlSettings::useZeroCopy() const { return store()->value("settings/use_zero_copy", true).toBool(); }
void QmlSettings::setUseZeroCopy(bool value) {
  store()->setValue("settings/use_zero_copy", value);
  emit useZeroCopyChanged();
}
bool QmlSettings::vulkanDeferredSwap() const { return store()->value("settings/vulkan_deferred_swap", false).toBool(); }
bool QmlSettings::allowJoystickBackgroundEvents() const { return store()->value("settings/allow_joystick_background_events", true).toBool(); }
void QmlSettings::setAllowJoystickBackgroundEvents(bool value) {
  store()->setValue("settings/allow_joystick_background_events", value);
  emit allowJoystickBackgroundEventsChanged();
}
bool QmlSettings::iDROnFECFailureEnabled() const { return store()->value("settings/idr_on_fec_failure", false).toBool(); }
void QmlSettings::setIDROnFECFailureEnabled(bool value) {
  store()->setValue("settings/idr_on_fec_failure", value);
  emit iDROnFECFailureEnabledChanged();
}
bool QmlSettings::directFrameMapping() const { return store()->value("settings/direct_frame_mapping", true).toBool(); }
bool QmlSettings::placeboDeinterlaceEnabled() const { return static_cast<bool>(settings_->GetPlaceboDeinterlaceEnabled()); }
void QmlSettings::setPlaceboDeinterlaceEnabled(bool value) {
  settings_->SetPlaceboDeinterlaceEnabled(static_cast<SetterArg<&Settings::SetPlaceboDeinterlaceEnabled>>(value));
  emit placeboDeinterlaceEnabledChanged();
  emit placeboChanged();
}
bool QmlSettings::placeboDeinterlaceSkipSpatial() const { return static_cast<bool>(settings_->GetPlaceboDeinterlaceSkipSpatial()); }
void QmlSettings::setPlaceboDeinterlaceSkipSpatial(bool value) {
  settings_->SetPlaceboDeinterlaceSkipSpatial(static_cast<SetterArg<&Settings::SetPlaceboDeinterlaceSkipSpatial>>(value));
  emit placeboDeinterlaceSkipSpatialChanged();
  emit placeboChanged();
}
bool QmlSettings::placeboDebandEnabled() const { return static_cast<bool>(settings_->GetPlaceboDebandEnabled()); }
void QmlSettings::setPlaceboDebandEnabled(bool value) {
  settings_->SetPlaceboDebandEnabled(static_cast<SetterArg<&Settings::SetPlaceboDebandEnabled>>(value));
  emit placeboDebandEnabledChanged();
  emit placeboChanged();
}
bool QmlSettings::placeboSigmoidEnabled() const { return static_cast<bool>(settings_->GetPlaceboSigmoidEnabled()); }
void QmlSettings::setPlaceboSigmoidEnabled(bool value) {
  settings_->SetPlaceboSigmoidEnabled(static_cast<SetterArg<&Settings::SetPlaceboSigmoidEnabled>>(value));
  emit placeboSigmoidEnabledChanged();
  emit placeboChanged();
}
bool QmlSettings::placeboColorAdjustmentEnabled() const { return static_cast<bool>(settings_->GetPlaceboColorAdjustmentEnabled()); }
void QmlSettings::setPlaceboColorAdjustmentEnabled(bool value) {
  settings_->SetPlaceboColorAdjustmentEnabled(static_cast<SetterArg<&Settings::SetPlaceboColorAdjustmentEnabled>>(value));
  emit placeboColorAdjustmentEnabledChanged();
  emit placeboChanged();
}
bool QmlSettings::placeboPeakDetectionEnabled() const { return static_cast<bool>(settings_->GetPlaceboPeakDetectionEnabled()); }
void QmlSettings::setPlaceboPeakDetectionEnabled(bool value) {
  settings_->SetPlaceboPeakDetectionEnabled(static_cast<SetterArg<&Settings::SetPlaceboPeakDetectionEnabled>>(value));
  emit placeboPeakDetectionEnabledChanged();
  emit placeboChanged();
}
bool QmlSettings::placeboPeakDetectionAllowDelayedPeak() const { return static_cast<bool>(settings_->GetPlaceboPeakDetectionAllowDelayedPeak()); }
void QmlSettings::setPlaceboPeakDetectionAllowDelayedPeak(bool value) {
  settings_->SetPlaceboPeakDetectionAllowDelayedPeak(static_cast<SetterArg<&Settings::SetPlaceboPeakDetectionAllowDelayedPeak>>(value));
  emit placeboPeakDetectionAllowDelayedPeakChanged();
  emit placeboChanged();
}
bool QmlSettings::placeboColorMappingEnabled() const { return static_cast<bool>(settings_->GetPlaceboColorMappingEnabled()); }
void QmlSettings::setPlaceboColorMappingEnabled(bool value) {
  settings_->SetPlaceboColorMappingEnabled(static_cast<SetterArg<&Settings::SetPlaceboColorMappingEnabled>>(value));
  emit placeboColorMappingEnabledChanged();
  emit placeboChanged();
}
bool QmlSettings::placeboGamutMappingLut3dTricubicEnabled() const { return static_cast<bool>(settings_->GetPlaceboGamutMappingLut3dTricubicEnabled()); }
void QmlSettings::setPlaceboGamutMappingLut3dTricubicEnabled(bool value) {
  settings_->SetPlaceboGamutMappingLut3dTricubicEnabled(static_cast<SetterArg<&Settings::SetPlaceboGamutMappingLut3dTricubicEnabled>>(value));
  emit placeboGamutMappingLut3dTricubicEnabledChanged();
  emit placeboChanged();
}
bool QmlSettings::placeboGamutMappingGamutExpansionEnabled() const { return static_cast<bool>(settings_->GetPlaceboGamutMappingGamutExpansionEnabled()); }
void QmlSettings::setPlaceboGamutMappingGamutExpansionEnabled(bool value) {
  settings_->SetPlaceboGamutMappingGamutExpansionEnabled(static_cast<SetterArg<&Settings::SetPlaceboGamutMappingGamutExpansionEnabled>>(value));
  emit placeboGamutMappingGamutExpansionEnabledChanged();
  emit placeboChanged();
}
bool QmlSettings::placeboToneMappingInverseToneMappingEnabled() const { return static_cast<bool>(settings_->GetPlaceboToneMappingInverseToneMappingEnabled()); }
void QmlSettings::setPlaceboToneMappingInverseToneMappingEnabled(bool value) {
  settings_->SetPlaceboToneMappingInverseToneMappingEnabled(static_cast<SetterArg<&Settings::SetPlaceboToneMappingInverseToneMappingEnabled>>(value));
  emit placeboToneMappingInverseToneMappingEnabledChanged();
  emit placeboChanged();
}
int QmlSettings::placeboUpscaler() const { return static_cast<int>(settings_->GetPlaceboUpscaler()); }
void QmlSettings::setPlaceboUpscaler(int value) {
  settings_->SetPlaceboUpscaler(static_cast<SetterArg<&Settings::SetPlaceboUpscaler>>(value));
  emit placeboUpscalerChanged();
  emit placeboChanged();
}
int QmlSettings::placeboPlaneUpscaler() const { return static_cast<int>(settings_->GetPlaceboPlaneUpscaler()); }
void QmlSettings::setPlaceboPlaneUpscaler(int value) {
  settings_->SetPlaceboPlaneUpscaler(static_cast<SetterArg<&Settings::SetPlaceboPlaneUpscaler>>(value));
  emit placeboPlaneUpscalerChanged();
  emit placeboChanged();
}
int QmlSettings::placeboDownscaler() const { return static_cast<int>(settings_->GetPlaceboDownscaler()); }
void QmlSettings::setPlaceboDownscaler(int value) {
  settings_->SetPlaceboDownscaler(static_cast<SetterArg<&Settings::SetPlaceboDownscaler>>(value));
  emit placeboDownscalerChanged();
  emit placeboChanged();
}
int QmlSettings::placeboPlaneDownscaler() const { return static_cast<int>(settings_->GetPlaceboPlaneDownscaler()); }
void QmlSettings::setPlaceboPlaneDownscaler(int value) {
  settings_->SetPlaceboPlaneDownscaler(static_cast<SetterArg<&Settings::SetPlaceboPlaneDownscaler>>(value));
  emit placeboPlaneDownscalerChanged();
  emit placeboChanged();
}
int QmlSettings::placeboFrameMixer() const { return static_cast<int>(settings_->GetPlaceboFrameMixer()); }
void QmlSettings::setPlaceboFrameMixer(int value) {
  settings_->SetPlaceboFrameMixer(static_cast<SetterArg<&Settings::SetPlaceboFrameMixer>>(value));
  emit placeboFrameMixerChanged();
  emit placeboChanged();
}
int QmlSettings::placeboDeinterlacePreset() const { return static_cast<int>(settings_->GetPlaceboDeinterlacePreset()); }
void QmlSettings::setPlaceboDeinterlacePreset(int value) {
  settings_->SetPlaceboDeinterlacePreset(static_cast<SetterArg<&Settings::SetPlaceboDeinterlacePreset>>(value));
  emit placeboDeinterlacePresetChanged();
  emit placeboChanged();
}
int QmlSettings::placeboDeinterlaceAlgorithm() const { return static_cast<int>(settings_->GetPlaceboDeinterlaceAlgorithm()); }
void QmlSettings::setPlaceboDeinterlaceAlgorithm(int value) {
  settings_->SetPlaceboDeinterlaceAlgorithm(static_cast<SetterArg<&Settings::SetPlaceboDeinterlaceAlgorithm>>(value));
  emit placeboDeinterlaceAlgorithmChanged();
  emit placeboChanged();
}
int QmlSettings::placeboDebandPreset() const { return static_cast<int>(settings_->GetPlaceboDebandPreset()); }
void QmlSettings::setPlaceboDebandPreset(int value) {
  settings_->SetPlaceboDebandPreset(static_cast<SetterArg<&Settings::SetPlaceboDebandPreset>>(value));
  emit placeboDebandPresetChanged();
  emit placeboChanged();
}
int QmlSettings::placeboDebandIterations() const { return static_cast<int>(settings_->GetPlaceboDebandIterations()); }
void QmlSettings::setPlaceboDebandIterations(int value) {
  settings_->SetPlaceboDebandIterations(static_cast<SetterArg<&Settings::SetPlaceboDebandIterations>>(value));
  emit placeboDebandIterationsChanged();
  emit placeboChanged();
}
int QmlSettings::placeboSigmoidPreset() const { return static_cast<int>(settings_->GetPlaceboSigmoidPreset()); }
void QmlSettings::setPlaceboSigmoidPreset(int value) {
  settings_->SetPlaceboSigmoidPreset(static_cast<SetterArg<&Settings::SetPlaceboSigmoidPreset>>(value));
  emit placeboSigmoidPresetChanged();
  emit placeboChanged();
}
int QmlSettings::placeboColorAdjustmentPreset() const { return static_cast<int>(settings_->GetPlaceboColorAdjustmentPreset()); }
void QmlSettings::setPlaceboColorAdjustmentPreset(int value) {
  settings_->SetPlaceboColorAdjustmentPreset(static_cast<SetterArg<&Settings::SetPlaceboColorAdjustmentPreset>>(value));
  emit placeboColorAdjustmentPresetChanged();
  emit placeboChanged();
}
int QmlSettings::placeboPeakDetectionPreset() const { return static_cast<int>(settings_->GetPlaceboPeakDetectionPreset()); }
void QmlSettings::setPlaceboPeakDetectionPreset(int value) {
  settings_->SetPlaceboPeakDetectionPreset(static_cast<SetterArg<&Settings::SetPlaceboPeakDetectionPreset>>(value));
  emit placeboPeakDetectionPresetChanged();
  emit placeboChanged();
}
int QmlSettings::placeboColorMappingPreset() const { return static_cast<int>(settings_->GetPlaceboColorMappingPreset()); }
void QmlSettings::setPlaceboColorMappingPreset(int value) {
  settings_->SetPlaceboColorMappingPreset(static_cast<SetterArg<&Settings::SetPlaceboColorMappingPreset>>(value));
  emit placeboColorMappingPresetChanged();
  emit placeboChanged();
}
int QmlSettings::placeboGamutMappingFunction() const { return static_cast<int>(settings_->GetPlaceboGamutMappingFunction()); }
void QmlSettings::setPlaceboGamutMappingFunction(int value) {
  settings_->SetPlaceboGamutMappingFunction(static_cast<SetterArg<&Settings::SetPlaceboGamutMappingFunction>>(value));
  emit placeboGamutMappingFunctionChanged();
  emit placeboChanged();
}
int QmlSettings::placeboGamutMappingLut3dSizeI() const { return static_cast<int>(settings_->GetPlaceboGamutMappingLut3dSizeI()); }
void QmlSettings::setPlaceboGamutMappingLut3dSizeI(int value) {
  settings_->SetPlaceboGamutMappingLut3dSizeI(static_cast<SetterArg<&Settings::SetPlaceboGamutMappingLut3dSizeI>>(value));
  emit placeboGamutMappingLut3dSizeIChanged();
  emit placeboChanged();
}
int QmlSettings::placeboGamutMappingLut3dSizeC() const { return static_cast<int>(settings_->GetPlaceboGamutMappingLut3dSizeC()); }
void QmlSettings::setPlaceboGamutMappingLut3dSizeC(int value) {
  settings_->SetPlaceboGamutMappingLut3dSizeC(static_cast<SetterArg<&Settings::SetPlaceboGamutMappingLut3dSizeC>>(value));
  emit placeboGamutMappingLut3dSizeCChanged();
  emit placeboChanged();
}
int QmlSettings::placeboGamutMappingLut3dSizeH() const { return static_cast<int>(settings_->GetPlaceboGamutMappingLut3dSizeH()); }
void QmlSettings::setPlaceboGamutMappingLut3dSizeH(int value) {
  settings_->SetPlaceboGamutMappingLut3dSizeH(static_cast<SetterArg<&Settings::SetPlaceboGamutMappingLut3dSizeH>>(value));
  emit placeboGamutMappingLut3dSizeHChanged();
  emit placeboChanged();
}
int QmlSettings::placeboToneMappingFunction() const { return static_cast<int>(settings_->GetPlaceboToneMappingFunction()); }
void QmlSettings::setPlaceboToneMappingFunction(int value) {
  settings_->SetPlaceboToneMappingFunction(static_cast<SetterArg<&Settings::SetPlaceboToneMappingFunction>>(value));
  emit placeboToneMappingFunctionChanged();
  emit placeboChanged();
}
int QmlSettings::placeboToneMappingMetadata() const { return static_cast<int>(settings_->GetPlaceboToneMappingMetadata()); }
void QmlSettings::setPlaceboToneMappingMetadata(int value) {
  settings_->SetPlaceboToneMappingMetadata(static_cast<SetterArg<&Settings::SetPlaceboToneMappingMetadata>>(value));
  emit placeboToneMappingMetadataChanged();
  emit placeboChanged();
}
int QmlSettings::placeboToneMappingToneLutSize() const { return static_cast<int>(settings_->GetPlaceboToneMappingToneLutSize()); }
void QmlSettings::setPlaceboToneMappingToneLutSize(int value) {
  settings_->SetPlaceboToneMappingToneLutSize(static_cast<SetterArg<&Settings::SetPlaceboToneMappingToneLutSize>>(value));
  emit placeboToneMappingToneLutSizeChanged();
  emit placeboChanged();
}
float QmlSettings::placeboAntiringingStrength() const { return static_cast<float>(settings_->GetPlaceboAntiringingStrength()); }
void QmlSettings::setPlaceboAntiringingStrength(float value) {
  settings_->SetPlaceboAntiringingStrength(static_cast<SetterArg<&Settings::SetPlaceboAntiringingStrength>>(value));
  emit placeboAntiringingStrengthChanged();
  emit placeboChanged();
}
float QmlSettings::placeboDebandThreshold() const { return static_cast<float>(settings_->GetPlaceboDebandThreshold()); }
void QmlSettings::setPlaceboDebandThreshold(float value) {
  settings_->SetPlaceboDebandThreshold(static_cast<SetterArg<&Settings::SetPlaceboDebandThreshold>>(value));
  emit placeboDebandThresholdChanged();
  emit placeboChanged();
}
float QmlSettings::placeboDebandRadius() const { return static_cast<float>(settings_->GetPlaceboDebandRadius()); }
void QmlSettings::setPlaceboDebandRadius(float value) {
  settings_->SetPlaceboDebandRadius(static_cast<SetterArg<&Settings::SetPlaceboDebandRadius>>(value));
  emit placeboDebandRadiusChanged();
  emit placeboChanged();
}
float QmlSettings::placeboDebandGrain() const { return static_cast<float>(settings_->GetPlaceboDebandGrain()); }
void QmlSettings::setPlaceboDebandGrain(float value) {
  settings_->SetPlaceboDebandGrain(static_cast<SetterArg<&Settings::SetPlaceboDebandGrain>>(value));
  emit placeboDebandGrainChanged();
  emit placeboChanged();
}
float QmlSettings::placeboSigmoidCenter() const { return static_cast<float>(settings_->GetPlaceboSigmoidCenter()); }
void QmlSettings::setPlaceboSigmoidCenter(float value) {
  settings_->SetPlaceboSigmoidCenter(static_cast<SetterArg<&Settings::SetPlaceboSigmoidCenter>>(value));
  emit placeboSigmoidCenterChanged();
  emit placeboChanged();
}
float QmlSettings::placeboSigmoidSlope() const { return static_cast<float>(settings_->GetPlaceboSigmoidSlope()); }
void QmlSettings::setPlaceboSigmoidSlope(float value) {
  settings_->SetPlaceboSigmoidSlope(static_cast<SetterArg<&Settings::SetPlaceboSigmoidSlope>>(value));
  emit placeboSigmoidSlopeChanged();
  emit placeboChanged();
}
float QmlSettings::placeboColorAdjustmentBrightness() const { return static_cast<float>(settings_->GetPlaceboColorAdjustmentBrightness()); }
void QmlSettings::setPlaceboColorAdjustmentBrightness(float value) {
  settings_->SetPlaceboColorAdjustmentBrightness(static_cast<SetterArg<&Settings::SetPlaceboColorAdjustmentBrightness>>(value));
  emit placeboColorAdjustmentBrightnessChanged();
  emit placeboChanged();
}
float QmlSettings::placeboColorAdjustmentContrast() const { return static_cast<float>(settings_->GetPlaceboColorAdjustmentContrast()); }
void QmlSettings::setPlaceboColorAdjustmentContrast(float value) {
  settings_->SetPlaceboColorAdjustmentContrast(static_cast<SetterArg<&Settings::SetPlaceboColorAdjustmentContrast>>(value));
  emit placeboColorAdjustmentContrastChanged();
  emit placeboChanged();
}
float QmlSettings::placeboColorAdjustmentSaturation() const { return static_cast<float>(settings_->GetPlaceboColorAdjustmentSaturation()); }
void QmlSettings::setPlaceboColorAdjustmentSaturation(float value) {
  settings_->SetPlaceboColorAdjustmentSaturation(static_cast<SetterArg<&Settings::SetPlaceboColorAdjustmentSaturation>>(value));
  emit placeboColorAdjustmentSaturationChanged();
  emit placeboChanged();
}
float QmlSettings::placeboColorAdjustmentHue() const { return static_cast<float>(settings_->GetPlaceboColorAdjustmentHue()); }
void QmlSettings::setPlaceboColorAdjustmentHue(float value) {
  settings_->SetPlaceboColorAdjustmentHue(static_cast<SetterArg<&Settings::SetPlaceboColorAdjustmentHue>>(value));
  emit placeboColorAdjustmentHueChanged();
  emit placeboChanged();
}
float QmlSettings::placeboColorAdjustmentGamma() const { return static_cast<float>(settings_->GetPlaceboColorAdjustmentGamma()); }
void QmlSettings::setPlaceboColorAdjustmentGamma(float value) {
  settings_->SetPlaceboColorAdjustmentGamma(static_cast<SetterArg<&Settings::SetPlaceboColorAdjustmentGamma>>(value));
  emit placeboColorAdjustmentGammaChanged();
  emit placeboChanged();
}
float QmlSettings::placeboColorAdjustmentTemperature() const { return static_cast<float>(settings_->GetPlaceboColorAdjustmentTemperature()); }
void QmlSettings::setPlaceboColorAdjustmentTemperature(float value) {
  settings_->SetPlaceboColorAdjustmentTemperature(static_cast<SetterArg<&Settings::SetPlaceboColorAdjustmentTemperature>>(value));
  emit placeboColorAdjustmentTemperatureChanged();
  emit placeboChanged();
}
float QmlSettings::placeboPeakDetectionPeakSmoothingPeriod() const { return static_cast<float>(settings_->GetPlaceboPeakDetectionPeakSmoothingPeriod()); }
void QmlSettings::setPlaceboPeakDetectionPeakSmoothingPeriod(float value) {
  settings_->SetPlaceboPeakDetectionPeakSmoothingPeriod(static_cast<SetterArg<&Settings::SetPlaceboPeakDetectionPeakSmoothingPeriod>>(value));
  emit placeboPeakDetectionPeakSmoothingPeriodChanged();
  emit placeboChanged();
}
float QmlSettings::placeboPeakDetectionSceneThresholdLow() const { return static_cast<float>(settings_->GetPlaceboPeakDetectionSceneThresholdLow()); }
void QmlSettings::setPlaceboPeakDetectionSceneThresholdLow(float value) {
  settings_->SetPlaceboPeakDetectionSceneThresholdLow(static_cast<SetterArg<&Settings::SetPlaceboPeakDetectionSceneThresholdLow>>(value));
  emit placeboPeakDetectionSceneThresholdLowChanged();
  emit placeboChanged();
}
float QmlSettings::placeboPeakDetectionSceneThresholdHigh() const { return static_cast<float>(settings_->GetPlaceboPeakDetectionSceneThresholdHigh()); }
void QmlSettings::setPlaceboPeakDetectionSceneThresholdHigh(float value) {
  settings_->SetPlaceboPeakDetectionSceneThresholdHigh(static_cast<SetterArg<&Settings::SetPlaceboPeakDetectionSceneThresholdHigh>>(value));
  emit placeboPeakDetectionSceneThresholdHighChanged();
  emit placeboChanged();
}
float QmlSettings::placeboPeakDetectionPeakPercentile() const { return static_cast<float>(settings_->GetPlaceboPeakDetectionPeakPercentile()); }
void QmlSettings::setPlaceboPeakDetectionPeakPercentile(float value) {
  settings_->SetPlaceboPeakDetectionPeakPercentile(static_cast<SetterArg<&Settings::SetPlaceboPeakDetectionPeakPercentile>>(value));
  emit placeboPeakDetectionPeakPercentileChanged();
  emit placeboChanged();
}
float QmlSettings::placeboPeakDetectionBlackCutoff() const { return static_cast<float>(settings_->GetPlaceboPeakDetectionBlackCutoff()); }
void QmlSettings::setPlaceboPeakDetectionBlackCutoff(float value) {
  settings_->SetPlaceboPeakDetectionBlackCutoff(static_cast<SetterArg<&Settings::SetPlaceboPeakDetectionBlackCutoff>>(value));
  emit placeboPeakDetectionBlackCutoffChanged();
  emit placeboChanged();
}
float QmlSettings::placeboGamutMappingPerceptualDeadzone() const { return static_cast<float>(settings_->GetPlaceboGamutMappingPerceptualDeadzone()); }
void QmlSettings::setPlaceboGamutMappingPerceptualDeadzone(float value) {
  settings_->SetPlaceboGamutMappingPerceptualDeadzone(static_cast<SetterArg<&Settings::SetPlaceboGamutMappingPerceptualDeadzone>>(value));
  emit placeboGamutMappingPerceptualDeadzoneChanged();
  emit placeboChanged();
}
float QmlSettings::placeboGamutMappingPerceptualStrength() const { return static_cast<float>(settings_->GetPlaceboGamutMappingPerceptualStrength()); }
void QmlSettings::setPlaceboGamutMappingPerceptualStrength(float value) {
  settings_->SetPlaceboGamutMappingPerceptualStrength(static_cast<SetterArg<&Settings::SetPlaceboGamutMappingPerceptualStrength>>(value));
  emit placeboGamutMappingPerceptualStrengthChanged();
  emit placeboChanged();
}
float QmlSettings::placeboGamutMappingColorimetricGamma() const { return static_cast<float>(settings_->GetPlaceboGamutMappingColorimetricGamma()); }
void QmlSettings::setPlaceboGamutMappingColorimetricGamma(float value) {
  settings_->SetPlaceboGamutMappingColorimetricGamma(static_cast<SetterArg<&Settings::SetPlaceboGamutMappingColorimetricGamma>>(value));
  emit placeboGamutMappingColorimetricGammaChanged();
  emit placeboChanged();
}
float QmlSettings::placeboGamutMappingSoftClipKnee() const { return static_cast<float>(settings_->GetPlaceboGamutMappingSoftClipKnee()); }
void QmlSettings::setPlaceboGamutMappingSoftClipKnee(float value) {
  settings_->SetPlaceboGamutMappingSoftClipKnee(static_cast<SetterArg<&Settings::SetPlaceboGamutMappingSoftClipKnee>>(value));
  emit placeboGamutMappingSoftClipKneeChanged();
  emit placeboChanged();
}
float QmlSettings::placeboGamutMappingSoftClipDesat() const { return static_cast<float>(settings_->GetPlaceboGamutMappingSoftClipDesat()); }
void QmlSettings::setPlaceboGamutMappingSoftClipDesat(float value) {
  settings_->SetPlaceboGamutMappingSoftClipDesat(static_cast<SetterArg<&Settings::SetPlaceboGamutMappingSoftClipDesat>>(value));
  emit placeboGamutMappingSoftClipDesatChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingKneeAdaptation() const { return static_cast<float>(settings_->GetPlaceboToneMappingKneeAdaptation()); }
void QmlSettings::setPlaceboToneMappingKneeAdaptation(float value) {
  settings_->SetPlaceboToneMappingKneeAdaptation(static_cast<SetterArg<&Settings::SetPlaceboToneMappingKneeAdaptation>>(value));
  emit placeboToneMappingKneeAdaptationChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingKneeMinimum() const { return static_cast<float>(settings_->GetPlaceboToneMappingKneeMinimum()); }
void QmlSettings::setPlaceboToneMappingKneeMinimum(float value) {
  settings_->SetPlaceboToneMappingKneeMinimum(static_cast<SetterArg<&Settings::SetPlaceboToneMappingKneeMinimum>>(value));
  emit placeboToneMappingKneeMinimumChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingKneeMaximum() const { return static_cast<float>(settings_->GetPlaceboToneMappingKneeMaximum()); }
void QmlSettings::setPlaceboToneMappingKneeMaximum(float value) {
  settings_->SetPlaceboToneMappingKneeMaximum(static_cast<SetterArg<&Settings::SetPlaceboToneMappingKneeMaximum>>(value));
  emit placeboToneMappingKneeMaximumChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingKneeDefault() const { return static_cast<float>(settings_->GetPlaceboToneMappingKneeDefault()); }
void QmlSettings::setPlaceboToneMappingKneeDefault(float value) {
  settings_->SetPlaceboToneMappingKneeDefault(static_cast<SetterArg<&Settings::SetPlaceboToneMappingKneeDefault>>(value));
  emit placeboToneMappingKneeDefaultChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingKneeOffset() const { return static_cast<float>(settings_->GetPlaceboToneMappingKneeOffset()); }
void QmlSettings::setPlaceboToneMappingKneeOffset(float value) {
  settings_->SetPlaceboToneMappingKneeOffset(static_cast<SetterArg<&Settings::SetPlaceboToneMappingKneeOffset>>(value));
  emit placeboToneMappingKneeOffsetChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingSlopeTuning() const { return static_cast<float>(settings_->GetPlaceboToneMappingSlopeTuning()); }
void QmlSettings::setPlaceboToneMappingSlopeTuning(float value) {
  settings_->SetPlaceboToneMappingSlopeTuning(static_cast<SetterArg<&Settings::SetPlaceboToneMappingSlopeTuning>>(value));
  emit placeboToneMappingSlopeTuningChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingSlopeOffset() const { return static_cast<float>(settings_->GetPlaceboToneMappingSlopeOffset()); }
void QmlSettings::setPlaceboToneMappingSlopeOffset(float value) {
  settings_->SetPlaceboToneMappingSlopeOffset(static_cast<SetterArg<&Settings::SetPlaceboToneMappingSlopeOffset>>(value));
  emit placeboToneMappingSlopeOffsetChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingSplineContrast() const { return static_cast<float>(settings_->GetPlaceboToneMappingSplineContrast()); }
void QmlSettings::setPlaceboToneMappingSplineContrast(float value) {
  settings_->SetPlaceboToneMappingSplineContrast(static_cast<SetterArg<&Settings::SetPlaceboToneMappingSplineContrast>>(value));
  emit placeboToneMappingSplineContrastChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingReinhardContrast() const { return static_cast<float>(settings_->GetPlaceboToneMappingReinhardContrast()); }
void QmlSettings::setPlaceboToneMappingReinhardContrast(float value) {
  settings_->SetPlaceboToneMappingReinhardContrast(static_cast<SetterArg<&Settings::SetPlaceboToneMappingReinhardContrast>>(value));
  emit placeboToneMappingReinhardContrastChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingLinearKnee() const { return static_cast<float>(settings_->GetPlaceboToneMappingLinearKnee()); }
void QmlSettings::setPlaceboToneMappingLinearKnee(float value) {
  settings_->SetPlaceboToneMappingLinearKnee(static_cast<SetterArg<&Settings::SetPlaceboToneMappingLinearKnee>>(value));
  emit placeboToneMappingLinearKneeChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingExposure() const { return static_cast<float>(settings_->GetPlaceboToneMappingExposure()); }
void QmlSettings::setPlaceboToneMappingExposure(float value) {
  settings_->SetPlaceboToneMappingExposure(static_cast<SetterArg<&Settings::SetPlaceboToneMappingExposure>>(value));
  emit placeboToneMappingExposureChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingContrastRecovery() const { return static_cast<float>(settings_->GetPlaceboToneMappingContrastRecovery()); }
void QmlSettings::setPlaceboToneMappingContrastRecovery(float value) {
  settings_->SetPlaceboToneMappingContrastRecovery(static_cast<SetterArg<&Settings::SetPlaceboToneMappingContrastRecovery>>(value));
  emit placeboToneMappingContrastRecoveryChanged();
  emit placeboChanged();
}
float QmlSettings::placeboToneMappingContrastSmoothness() const { return static_cast<float>(settings_->GetPlaceboToneMappingContrastSmoothness()); }
void QmlSettings::setPlaceboToneMappingContrastSmoothness(float value) {
  settings_->SetPlaceboToneMappingContrastSmoothness(static_cast<SetterArg<&Settings::SetPlaceboToneMappingContrastSmoothness>>(value));
  emit placeboToneMappingContrastSmoothnessChanged();
  emit placeboChanged();
}
