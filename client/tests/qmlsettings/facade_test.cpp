// The settings facade's properties: the meta-object against the naming conventions, writes and their signals, the
// packet-loss percent, the profile switch, signals from inside `Settings`, the debug filter rule and the render snapshot.
#include <QLoggingCategory>
#include <QMetaProperty>
#include <QVariant>

#include <set>

#include "fixture.h"
#include "settings/settings.h"

namespace qmlsettings_test {
namespace {

// One expected writable property. MetaObjectFollowsTheConventions compares each row with the
// meta-object, and EveryWriteStoresAndSignalsEvenWhenUnchanged writes each one twice through it,
// so a new writable property needs a row here as well as new totals in the first of these tests.
struct PropertyRow {
  const char* name;
  // Compared as text with QMetaProperty::typeName(), so the spelling counts: "uint" and "ushort"
  // must be written the way the meta-object reports them.
  const char* type;
  // True when a write also emits the shared placeboChanged, right after the property's own signal.
  bool placebo;
};

// Every read-write property with its type as the meta-object names it.
const PropertyRow kReadWrite[] = {
    {"resolutionLocalPS4", "int", false},
    {"resolutionRemotePS4", "int", false},
    {"resolutionLocalPS5", "int", false},
    {"resolutionRemotePS5", "int", false},
    {"fpsLocalPS4", "int", false},
    {"fpsRemotePS4", "int", false},
    {"fpsLocalPS5", "int", false},
    {"fpsRemotePS5", "int", false},
    {"bitrateLocalPS4", "int", false},
    {"bitrateRemotePS4", "int", false},
    {"bitrateLocalPS5", "int", false},
    {"bitrateRemotePS5", "int", false},
    {"codecLocalPS5", "int", false},
    {"codecRemotePS5", "int", false},
    {"customResolutionWidth", "uint", false},
    {"customResolutionHeight", "uint", false},
    {"windowType", "int", false},
    {"sZoomFactor", "float", false},
    {"videoPreset", "int", false},
    {"rendererBackend", "int", false},
    {"decoder", "QString", false},
    {"displayTargetContrast", "int", false},
    {"displayTargetPeak", "int", false},
    {"displayTargetPrim", "int", false},
    {"displayTargetTrc", "int", false},
    {"packetLossReportedMax", "int", false},
    {"wifiDroppedNotif", "uint", false},
    {"portGuessingEnabled", "bool", false},
    {"portGuessCount", "int", false},
    {"portGuessSocketCount", "int", false},
    {"disconnectAction", "int", false},
    {"suspendAction", "int", false},
    {"autoConnectMac", "QString", false},
    {"audioBufferSize", "int", false},
    {"audioVolume", "int", false},
    {"audioInDevice", "QString", false},
    {"audioOutDevice", "QString", false},
    {"speechProcessing", "bool", false},
    {"noiseSuppressLevel", "int", false},
    {"echoSuppressLevel", "int", false},
    {"rumbleHapticsIntensity", "int", false},
    {"mouseTouchEnabled", "bool", false},
    {"keyboardEnabled", "bool", false},
    {"dpadTouchEnabled", "bool", false},
    {"dpadTouchIncrement", "ushort", false},
    {"dpadTouchShortcut1", "uint", false},
    {"dpadTouchShortcut2", "uint", false},
    {"dpadTouchShortcut3", "uint", false},
    {"dpadTouchShortcut4", "uint", false},
    {"streamMenuEnabled", "bool", false},
    {"streamMenuShortcut1", "uint", false},
    {"streamMenuShortcut2", "uint", false},
    {"streamMenuShortcut3", "uint", false},
    {"streamMenuShortcut4", "uint", false},
    {"psnAuthToken", "QString", false},
    {"psnRefreshToken", "QString", false},
    {"psnAuthTokenExpiry", "QString", false},
    {"psnAccountId", "QString", false},
    {"psnLookupUrl", "QString", false},
    {"currentProfile", "QString", false},
    {"remotePlayAsk", "bool", false},
    {"addSteamShortcutAsk", "bool", false},
    {"hideCursor", "bool", false},
    {"audioVideoDisabled", "int", false},
    {"logVerbose", "bool", false},
    {"logSanitize", "bool", false},
    {"vSyncEnabled", "bool", false},
    {"steamDeckHaptics", "bool", false},
    {"verticalDeck", "bool", false},
    {"buttonsByPosition", "bool", false},
    {"startMicUnmuted", "bool", false},
    {"showStreamStats", "bool", false},
    {"streamerMode", "bool", false},
    {"hapticOverride", "float", false},
    {"fullscreenDoubleClick", "bool", false},
    {"useZeroCopy", "bool", false},
    {"vulkanDeferredSwap", "bool", false},
    {"allowJoystickBackgroundEvents", "bool", false},
    {"iDROnFECFailureEnabled", "bool", false},
    {"directFrameMapping", "bool", false},
    {"placeboDeinterlaceEnabled", "bool", true},
    {"placeboDeinterlaceSkipSpatial", "bool", true},
    {"placeboDebandEnabled", "bool", true},
    {"placeboSigmoidEnabled", "bool", true},
    {"placeboColorAdjustmentEnabled", "bool", true},
    {"placeboPeakDetectionEnabled", "bool", true},
    {"placeboPeakDetectionAllowDelayedPeak", "bool", true},
    {"placeboColorMappingEnabled", "bool", true},
    {"placeboGamutMappingLut3dTricubicEnabled", "bool", true},
    {"placeboGamutMappingGamutExpansionEnabled", "bool", true},
    {"placeboToneMappingInverseToneMappingEnabled", "bool", true},
    {"placeboUpscaler", "int", true},
    {"placeboPlaneUpscaler", "int", true},
    {"placeboDownscaler", "int", true},
    {"placeboPlaneDownscaler", "int", true},
    {"placeboFrameMixer", "int", true},
    {"placeboDeinterlacePreset", "int", true},
    {"placeboDeinterlaceAlgorithm", "int", true},
    {"placeboDebandPreset", "int", true},
    {"placeboDebandIterations", "int", true},
    {"placeboSigmoidPreset", "int", true},
    {"placeboColorAdjustmentPreset", "int", true},
    {"placeboPeakDetectionPreset", "int", true},
    {"placeboColorMappingPreset", "int", true},
    {"placeboGamutMappingFunction", "int", true},
    {"placeboGamutMappingLut3dSizeI", "int", true},
    {"placeboGamutMappingLut3dSizeC", "int", true},
    {"placeboGamutMappingLut3dSizeH", "int", true},
    {"placeboToneMappingFunction", "int", true},
    {"placeboToneMappingMetadata", "int", true},
    {"placeboToneMappingToneLutSize", "int", true},
    {"placeboAntiringingStrength", "float", true},
    {"placeboDebandThreshold", "float", true},
    {"placeboDebandRadius", "float", true},
    {"placeboDebandGrain", "float", true},
    {"placeboSigmoidCenter", "float", true},
    {"placeboSigmoidSlope", "float", true},
    {"placeboColorAdjustmentBrightness", "float", true},
    {"placeboColorAdjustmentContrast", "float", true},
    {"placeboColorAdjustmentSaturation", "float", true},
    {"placeboColorAdjustmentHue", "float", true},
    {"placeboColorAdjustmentGamma", "float", true},
    {"placeboColorAdjustmentTemperature", "float", true},
    {"placeboPeakDetectionPeakSmoothingPeriod", "float", true},
    {"placeboPeakDetectionSceneThresholdLow", "float", true},
    {"placeboPeakDetectionSceneThresholdHigh", "float", true},
    {"placeboPeakDetectionPeakPercentile", "float", true},
    {"placeboPeakDetectionBlackCutoff", "float", true},
    {"placeboGamutMappingPerceptualDeadzone", "float", true},
    {"placeboGamutMappingPerceptualStrength", "float", true},
    {"placeboGamutMappingColorimetricGamma", "float", true},
    {"placeboGamutMappingSoftClipKnee", "float", true},
    {"placeboGamutMappingSoftClipDesat", "float", true},
    {"placeboToneMappingKneeAdaptation", "float", true},
    {"placeboToneMappingKneeMinimum", "float", true},
    {"placeboToneMappingKneeMaximum", "float", true},
    {"placeboToneMappingKneeDefault", "float", true},
    {"placeboToneMappingKneeOffset", "float", true},
    {"placeboToneMappingSlopeTuning", "float", true},
    {"placeboToneMappingSlopeOffset", "float", true},
    {"placeboToneMappingSplineContrast", "float", true},
    {"placeboToneMappingReinhardContrast", "float", true},
    {"placeboToneMappingLinearKnee", "float", true},
    {"placeboToneMappingExposure", "float", true},
    {"placeboToneMappingContrastRecovery", "float", true},
    {"placeboToneMappingContrastSmoothness", "float", true},
};

// One expected property without a setter. It has either a notify signal, whose name need not
// follow the property's own, or no signal at all, and then it must be declared constant.
struct ReadOnlyRow {
  const char* name;
  const char* type;
  const char* notify;  // "" for a constant
};
// The two audio device lists share one signal, so these seven rows add only four signals to those
// of the writable properties.
const ReadOnlyRow kReadOnly[] = {
    {"logDirectory", "QString", ""},
    {"availableDecoders", "QStringList", ""},
    {"availableAudioInDevices", "QStringList", "audioDevicesChanged"},
    {"availableAudioOutDevices", "QStringList", "audioDevicesChanged"},
    {"registeredHosts", "QVariantList", "registeredHostsChanged"},
    {"profiles", "QStringList", "profilesChanged"},
    {"controllerMapping", "QVariantList", "controllerMappingChanged"},
};

// A value different from the current one, of the property's type.
QVariant other_value(const QMetaProperty& p, const QVariant& current) {
  // The choice goes by the property's declared type, not by what the current value holds, and each
  // case compares with one fixed value and falls back to a second. An int that is 1 becomes 2, and
  // an int with another value becomes 1.
  switch (p.metaType().id()) {
    case QMetaType::Bool: return !current.toBool();
    case QMetaType::Int: return current.toInt() == 1 ? 2 : 1;
    case QMetaType::UInt: return current.toUInt() == 3u ? 4u : 3u;
    // The conditional yields an int, so the explicit quint16 is what makes the variant hold the
    // property's own type.
    case QMetaType::UShort: return QVariant::fromValue<quint16>(current.toUInt() == 5u ? 6 : 5);
    // Both 0.5 and 0.25 are exact in binary, so the equality test and a later read are free of
    // rounding.
    case QMetaType::Float: return current.toFloat() == 0.5f ? 0.25f : 0.5f;
    case QMetaType::QString: return current.toString() == "x" ? QStringLiteral("y") : QStringLiteral("x");
    // A writable property of a type not listed above gets an invalid variant, so a new type in
    // kReadWrite needs its own case.
    default: return {};
  }
}

// Checks the class in both directions: the fixed totals catch a member that was added without a
// row, and the lookups by name catch a row whose property is gone or has changed.
TEST_F(FacadeTest, MetaObjectFollowsTheConventions) {
  const QMetaObject* meta = facade_->metaObject();
  EXPECT_STREQ(meta->className(), "QmlSettings");
  // four of them constant: the upscalers, presets, render controls and render choices this build cannot offer
  EXPECT_EQ(meta->propertyCount() - meta->propertyOffset(), 157);
  // Counting from the offset leaves out what QObject itself brings, here as for the properties and
  // methods.
  EXPECT_EQ(meta->enumeratorCount() - meta->enumeratorOffset(), 0);
  EXPECT_EQ(meta->classInfoCount() - meta->classInfoOffset(), 0);
  int signals_ = 0, slots_ = 0;
  QStringList invokables;
  // Starts at the class's own methods, so QObject's destroyed and deleteLater are not counted.
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod m = meta->method(i);
    if (m.methodType() == QMetaMethod::Signal) {
      ++signals_;
      // Bindings take no arguments from a notify signal; the new value is read back through the
      // property.
      EXPECT_EQ(m.parameterCount(), 0) << m.name().toStdString();
    }
    if (m.methodType() == QMetaMethod::Slot) ++slots_;
    // The signatures are gathered in meta-object order, and the comparison below is of whole
    // lists, so reordering the invokables in the class fails the test just as adding one does.
    if (m.methodType() == QMetaMethod::Method) invokables << QString::fromLatin1(m.methodSignature());
  }
  // The sum is 146 signals of the writable properties, 4 of the read-only ones and placeboChanged,
  // which belongs to no single property.
  EXPECT_EQ(signals_, 151);
  EXPECT_EQ(slots_, 0);
  EXPECT_EQ(invokables, (QStringList{"restartApplication()", "deleteRegisteredHost(int)", "refreshAudioDevices()",
                                     "changeControllerKey(int,int)", "clearKeyMapping()", "exportSettings()",
                                     "chooseSteamBasePath()", "exportPlaceboSettings()", "importSettings()",
                                     "importPlaceboSettings()", "deleteProfile(QString)", "stringForDpadShortcut()",
                                     "stringForStreamMenuShortcut()"}));
  // Signatures carry no return type, so the two results that differ from a plain call are checked
  // on their own: a text from changeControllerKey and a success flag from restartApplication.
  const int change_text = meta->indexOfMethod("changeControllerKey(int,int)");
  EXPECT_EQ(meta->method(change_text).returnMetaType().id(), QMetaType::QString);
  EXPECT_EQ(meta->method(meta->indexOfMethod("restartApplication()")).returnMetaType().id(), QMetaType::Bool);

  // A set, so a name that stands twice in the tables counts once and makes the final size check
  // fail.
  std::set<QString> named;
  int placebo = 0;
  for (const PropertyRow& row : kReadWrite) {
    SCOPED_TRACE(row.name);
    // An unknown name gives index -1 and with it an invalid property; the assertion below then
    // ends the test before anything is read from it.
    const QMetaProperty p = meta->property(meta->indexOfProperty(row.name));
    ASSERT_TRUE(p.isValid());
    named.insert(row.name);
    placebo += row.placebo ? 1 : 0;
    EXPECT_STREQ(p.typeName(), row.type);
    EXPECT_TRUE(p.isReadable() && p.isWritable());
    EXPECT_FALSE(p.isConstant());
    ASSERT_TRUE(p.hasNotifySignal());
    // The naming rule: audioVolume must notify through audioVolumeChanged. The write test builds
    // its expected signal names by the same rule.
    EXPECT_EQ(QString::fromLatin1(p.notifySignal().name()), QString::fromLatin1(row.name) + "Changed");
  }
  EXPECT_EQ(placebo, 66);
  for (const ReadOnlyRow& row : kReadOnly) {
    SCOPED_TRACE(row.name);
    const QMetaProperty p = meta->property(meta->indexOfProperty(row.name));
    ASSERT_TRUE(p.isValid());
    named.insert(row.name);
    EXPECT_STREQ(p.typeName(), row.type);
    EXPECT_FALSE(p.isWritable());
    // An empty notify text marks a constant, which has no signal to look up.
    if (*row.notify) {
      EXPECT_EQ(QString::fromLatin1(p.notifySignal().name()), row.notify);
    } else {
      EXPECT_TRUE(p.isConstant());
    }
  }
  // 146 writable and 7 read-only names make 153. The 4 left of the 157 properties are held by the
  // total alone.
  EXPECT_EQ(named.size(), 153u);
}

// Writes the same new value twice to each property and compares the complete signal list, so a
// missing signal, a surplus one and a wrong order all fail. Values are not restored between rows;
// each row starts from what its property holds at that moment.
TEST_F(FacadeTest, EveryWriteStoresAndSignalsEvenWhenUnchanged) {
  const QMetaObject* meta = facade_->metaObject();
  for (const PropertyRow& row : kReadWrite) {
    SCOPED_TRACE(row.name);
    const QString name = QString::fromLatin1(row.name);
    const QMetaProperty p = meta->property(meta->indexOfProperty(row.name));
    // A new log for each row, so signals of earlier writes do not show up in this one.
    SignalLog log(facade_.get());
    const QVariant before = p.read(facade_.get());
    QVariant value = other_value(p, before);
    // Keeps the value to 0 or 1. With a current value of 1, other_value would pick 2; this line
    // gives 0.
    if (name == "rendererBackend") value = 1 - before.toInt();
    ASSERT_TRUE(p.write(facade_.get(), value));
    ASSERT_TRUE(p.write(facade_.get(), value));
    QStringList expected;
    // These two setters stay silent when the value does not change, so the second write adds
    // nothing to the log.
    const bool once = name == "directFrameMapping" || name == "rendererBackend";
    // A placebo row expects its own signal, placeboChanged, its own signal, placeboChanged; other
    // rows that signal twice expect just their own name two times.
    for (int i = 0; i < (once ? 1 : 2); ++i) {
      expected << name + "Changed";
      if (row.placebo) expected << "placeboChanged";
      // Prepended because the list signal comes before currentProfileChanged. On the second write
      // the name is already in the list, so profilesChanged is not repeated.
      if (name == "currentProfile" && i == 0) expected.prepend("profilesChanged");  // a new name joins the list
    }
    EXPECT_EQ(log.names, expected);
  }
}

// Each case writes through the facade, looks at the raw entry under its key and reads the property
// back. The stored form may differ from the property's: window type 4 is kept as the word "Zoom",
// and 5 percent as "0.05" with two decimals.
TEST_F(FacadeTest, WritesReachTheStore) {
  struct Case {
    const char* property;
    QVariant value;
    const char* key;
    QVariant stored;
  } cases[] = {
      {"remotePlayAsk", false, "settings/remote_play_ask", false},
      {"hapticOverride", 1.5f, "settings/haptic_override", 1.5f},
      {"audioVideoDisabled", 3, "settings/audio_video_disabled", 3},
      {"windowType", 4, "settings/window_type", "Zoom"},
      {"disconnectAction", 1, "settings/disconnect_action", "sleep"},
      {"decoder", "vulkan", "settings/hw_decoder", "vulkan"},
      {"sZoomFactor", 1.25f, "settings/zoom_factor", "1.25"},
      {"packetLossReportedMax", 10, "settings/packet_loss_reported_max", "0.10"},
      {"packetLossReportedMax", 5, "settings/packet_loss_reported_max", "0.05"},
      {"vSyncEnabled", true, "settings/vsync", true},
      {"directFrameMapping", false, "settings/direct_frame_mapping", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    // setProperty returns false for a name the class does not declare and would attach a dynamic
    // property instead. Without this assertion a misspelt name would still pass the read-back
    // below.
    ASSERT_TRUE(facade_->setProperty(c.property, c.value));
    // Compared as text, so it makes no difference whether the store hands back a number, a bool or
    // a string.
    EXPECT_EQ(store()->value(c.key).toString(), c.stored.toString());
    EXPECT_EQ(facade_->property(c.property), c.value);
  }
  // a stored fraction reads as whole percent, cut toward zero
  store()->setValue("settings/packet_loss_reported_max", "0.999");
  // The value was put straight into the store, so the getter has to read it there and not return
  // the 5 written last. 0.999 is 99.9 percent and gives 99, where rounding would give 100.
  EXPECT_EQ(facade_->packetLossReportedMax(), 99);
  store()->setValue("settings/packet_loss_reported_max", "0.057");
  // 5.7 percent gives 5, where rounding would give 6.
  EXPECT_EQ(facade_->packetLossReportedMax(), 5);
}

// Sets plain, enumerated and placebo values through the facade, then takes the snapshot from
// Settings, which shows that the writes arrive there without a further call.
TEST_F(FacadeTest, RenderSnapshotFollowsTheFacadesWrites) {
  facade_->setVSyncEnabled(true);
  facade_->setVulkanDeferredSwap(true);
  facade_->setDisplayTargetPeak(400);
  facade_->setVideoPreset(static_cast<int>(Custom));
  facade_->setPlaceboFrameMixer(static_cast<int>(FrameMixerLinear));
  facade_->setPlaceboDebandIterations(3);
  // Taken after the last setter, since the test is about what a snapshot requested now contains.
  const auto snapshot = settings_->GetRenderSnapshot();
  EXPECT_TRUE(snapshot->vsync);
  EXPECT_TRUE(snapshot->vulkan_deferred_swap);
  EXPECT_EQ(snapshot->display_target_peak, 400);
  EXPECT_EQ(snapshot->preset, Custom);
  EXPECT_EQ(snapshot->frame_mixer, FrameMixerLinear);
  // Placebo parameters are held as text under their snake case key, so the int 3 comes back as
  // "3".
  EXPECT_EQ(snapshot->placebo_values.value("deband_iterations"), "3");
}

// Fills a second profile, points the facade at it and checks three things: values come from the
// new profile, each signal fires once so that QML reads everything again, and later writes and
// list changes belong to the new profile only.
TEST_F(FacadeTest, ProfileSwitchReadsTheNewProfileAndRefreshesEveryBinding) {
  {
    // The inner scope ends this object before the same profile is opened again below.
    Settings other("tesmir");
    other.SetAudioVolume(12);
    other.GetSettings()->setValue("settings/streamer_mode", true);
    other.SetPlaceboPreset(Fast);
  }
  // The old profile gets 90 and the new one has 12, so the volume read after the switch shows
  // which of them answered.
  facade_->setAudioVolume(90);
  // The test keeps ownership of this object; the facade only receives a plain pointer to it.
  auto next = std::make_unique<Settings>("tesmir");
  // Created after the volume was set, so that audioVolumeChanged is not already in the log when
  // the switch emits its own.
  SignalLog log(facade_.get());
  facade_->setSettings(next.get());
  EXPECT_EQ(facade_->audioVolume(), 12);
  EXPECT_TRUE(facade_->streamerMode());
  EXPECT_EQ(facade_->videoPreset(), static_cast<int>(Fast));
  // every one of the 151 signals once
  const QMetaObject* meta = facade_->metaObject();
  int distinct = 0;
  for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
    const QMetaMethod m = meta->method(i);
    if (m.methodType() != QMetaMethod::Signal) continue;
    // Counts the signals visited, so the loop cannot pass by finding none.
    ++distinct;
    EXPECT_EQ(log.count(QString::fromLatin1(m.name())), 1) << m.name().toStdString();
  }
  EXPECT_EQ(distinct, 151);
  // With each signal seen exactly once above, a total of 151 also rules out any further entry in
  // the log.
  EXPECT_EQ(log.names.size(), 151);
  // The shared signal closes the sequence, after the individual properties have announced
  // themselves.
  EXPECT_EQ(log.names.last(), "placeboChanged");

  // the new object's list changes reach QML; the facade now writes the new profile's store
  SignalLog later(facade_.get());
  // A zeroed host in which only the last byte of the MAC is set.
  rovend_registered_host_t r{};
  r.server_mac[5] = 1;
  next->AddRegisteredHost(RegisteredHost(r));
  // A name not used before, so the list of profiles grows and its signal is due.
  next->SetCurrentProfile("third");
  EXPECT_EQ(later.count("registeredHostsChanged"), 1);
  EXPECT_EQ(later.count("profilesChanged"), 1);
  facade_->setAudioVolume(33);
  EXPECT_EQ(next->GetAudioVolume(), 33);
  // The old profile still has its 90, so the write of 33 went to the new store alone.
  EXPECT_EQ(settings_->GetAudioVolume(), 90);
  // The facade must let go of the new object here: next is destroyed when the test body ends,
  // while the facade lives on until TearDown.
  facade_->setSettings(settings_.get());
}

// Both changes are made on the Settings object and not through the facade, so the signals seen
// here are ones the facade passes on.
TEST_F(FacadeTest, ListChangesInsideSettingsReachQml) {
  SignalLog log(facade_.get());
  rovend_registered_host_t r{};
  r.server_mac[5] = 9;
  settings_->AddRegisteredHost(RegisteredHost(r));
  settings_->SetCurrentProfile("fresh");
  EXPECT_EQ(log.count("registeredHostsChanged"), 1);
  EXPECT_EQ(log.count("profilesChanged"), 1);
}

// Covers the two moments at which the stored switch acts on the log filter: construction of a
// facade, and setLogVerbose. Construction can only turn debug output on, while the setter works
// both ways.
TEST_F(FacadeTest, VerboseLogSwitchesTheGuiDebugRule) {
  // A category made here under the same name follows the same filter rules, so it shows their
  // effect without access to the client's own category object.
  QLoggingCategory gui("rovend.gui");
  struct Case {
    bool rule_before;
    bool stored;
    bool debug_after;
  } cases[] = {{false, true, true}, {true, false, true}, {false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Set before the facade is built, because the constructor is what is being observed.
    QLoggingCategory::setFilterRules(c.rule_before ? "rovend.gui.debug=true" : "rovend.gui.debug=false");
    store()->setValue("settings/log_verbose", c.stored);
    // A second facade for each case; the fixture's own was constructed before these values were
    // stored.
    QmlSettings facade(settings_.get(), nullptr, chooser_);
    EXPECT_EQ(gui.isDebugEnabled(), c.debug_after);
  }
  facade_->setLogVerbose(true);
  EXPECT_TRUE(gui.isDebugEnabled());
  EXPECT_TRUE(store()->value("settings/log_verbose").toBool());
  // Unlike construction with a stored false, an explicit false does turn the output off.
  facade_->setLogVerbose(false);
  EXPECT_FALSE(gui.isDebugEnabled());
  // Filter rules are process-wide, so they are cleared for the tests that run after this one.
  QLoggingCategory::setFilterRules(QString());
}

}  // namespace
}  // namespace qmlsettings_test
