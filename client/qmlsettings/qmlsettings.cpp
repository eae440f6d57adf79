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
  if (settings_->GetDirectFrameMapping() == value) return;
  settings_->SetDirectFrameMapping(value);
  emit directFrameMappingChanged();
}

int QmlSettings::rendererBackend() const { return static_cast<int>(settings_->GetRenderBackend()); }
int QmlSettings::audioBufferSize() const { return static_cast<int>(settings_->GetAudioBufferSizeRaw()); }
void QmlSettings::setAudioBufferSize(int value) {
  settings_->SetAudioBufferSize(static_cast<SetterArg<&Settings::SetAudioBufferSize>>(value));
  emit audioBufferSizeChanged();
}
QString QmlSettings::currentProfile() const { return settings_->GetCurrentProfile(); }
bool QmlSettings::logVerbose() const { return store()->value("settings/log_verbose", false).toBool(); }
bool QmlSettings::directFrameMapping() const { return settings_->GetDirectFrameMapping(); }

// ---- the option list: every other property reads and writes `Settings` ----

#define ROVEND_QML_ROW(Type, qml, QmlName, Name, render)                              \
  Type QmlSettings::qml() const { return static_cast<Type>(settings_->Get##Name()); } \
  void QmlSettings::set##QmlName(OptionArg<Type> value) {                             \
    settings_->Set##Name(static_cast<SetterArg<&Settings::Set##Name>>(value));        \
    emit qml##Changed();                                                              \
    if constexpr (render) emit placeboChanged();                                      \
  }
ROVEND_QML_OPTIONS
#undef ROVEND_QML_ROW
