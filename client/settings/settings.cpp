/*
 * Reads and writes the user's options, profile list and consoles through QSettings stores, and
 * publishes a finished snapshot of the values the renderer needs. Plain options go to the store at
 * each getter or setter call, and macros generate many of these pairs; consoles and profile names
 * are served from containers in memory, and a change to one of them rewrites the whole stored
 * array. The constructor fixes the order of start-up: migrate, load the lists, seal clear tokens,
 * publish. The registered-console maps and the PS4 count are shared between threads under
 * registered_mutex_. The organisation and application names must be set on QCoreApplication before
 * a Settings is built, because the store names derive from them.
 */
#include "settings/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

#include <type_traits>

#include "rovend/log.h"
#include "settings/migrations.h"

namespace {

constexpr int kSettingsVersion = 2;

// An invalid name becomes the empty name, so construction goes on with the default profile's store
// instead of failing.
QString served_profile(const QString& profile) {
  if (IsValidProfileName(profile)) return profile;
  qWarning("Refusing the profile name \"%s\": serving the default profile", qUtf8Printable(profile));
  return QString();
}

// Gives the path of "user.key" in the application's data folder, or an empty path when Qt can
// determine no such folder. The empty test matters: QDir treats an empty name as the current
// directory, so the key file would otherwise depend on where the program was started.
std::filesystem::path vault_key_file() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (dir.isEmpty()) return {};
  return std::filesystem::path(QDir(dir).filePath(QStringLiteral("user.key")).toStdString());
}

// Choices are stored as text, not as enum numbers, so reordering an enum does not change what a
// store means. An absent key takes the fallback's own text through the same lookup.
template <typename E>
E text_setting(const QSettings& store, const char* key, const QMap<E, QString>& table, E fallback) {
  const QString text = store.value(key, table.value(fallback)).toString();
  return LookupValue(table, text, fallback);
}

// Searches fps_values backwards, from the stored number to its preset. A number without an entry
// ends the loop and gives the 60 preset; text that is no number converts to 0 and goes through the
// same search.
RovendVideoFPSPreset fps_setting(const QSettings& store, const char* key) {
  const int value = store.value(key, fps_values.value(ROVEND_VIDEO_FPS_PRESET_60)).toInt();
  for (auto it = fps_values.cbegin(); it != fps_values.cend(); ++it)
    if (it.value() == value) return it.key();
  return ROVEND_VIDEO_FPS_PRESET_60;
}

// The pattern "%1" filled in fixed notation with two decimals: 0.05 gives "0.05", -1 gives "-1.00".
QString two_decimals(float value) { return QStringLiteral("%1").arg(static_cast<double>(value), 0, 'f', 2, QChar(u' ')); }

}  // namespace

// The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside either name is
// kept as it is. The application name "Rovend" with the profile "tesmir" gives "Rovend-tesmir".
QString ProfileApplicationName(const QString& profile) {
  const QString app = QCoreApplication::applicationName();
  return profile.isEmpty() ? app : QStringLiteral("%1-%2").arg(app, profile);
}

// The limit counts UTF-8 bytes, not characters: 32 letters "é" make 64 bytes and pass, 33 make 66
// and are refused. Two adjacent dots are refused anywhere in the name, so "a..b" fails while "a.b"
// passes.
bool IsValidProfileName(const QString& name) {
  if (name.toUtf8().size() > 64) return false;
  if (name.contains(QStringLiteral(".."))) return false;
  for (QChar c : name) {
    if (c == u'/' || c == u'\\') return false;
    if (c.category() == QChar::Other_Control) return false;
  }
  return true;
}

// Members are initialised in the order of their declaration, and two of them rely on it: settings_
// takes its file name from the checked profile_, not from the raw argument, and secrets_ keeps to
// the vault_ built just before it. Signals emitted by the loads below reach nobody, since nothing
// can be connected yet.
Settings::Settings(const QString& profile, QObject* parent)
    : QObject(parent),
      profile_(served_profile(profile)),
      settings_(QCoreApplication::organizationName(), ProfileApplicationName(profile_)),
      default_settings_(QCoreApplication::organizationName(), QCoreApplication::applicationName()),
      placebo_settings_(QCoreApplication::organizationName(), QStringLiteral("pl_render_params")),
      time_format_(QStringLiteral("yyyy-MM-dd HH:mm:ss t")),
      vault_(vault_key_file()),
      secrets_(&vault_),
      render_cell_(std::make_shared<RenderSnapshotCell>()) {
  // With fallbacks on, QSettings would answer an absent key from the organisation-wide or
  // system-wide files, and the defaults given in the getters would not apply.
  settings_.setFallbacksEnabled(false);
  MigrateSettings(&settings_);
  MigrateVideoProfile(&settings_);
  NormalizeControllerMappings(&settings_);
  manual_hosts_id_next_ = 0;
  // The stamp follows the migrations, so they still meet the version number the store carried. The
  // lists are loaded after that, from migrated data.
  settings_.setValue("version", kSettingsVersion);
  LoadRegisteredHosts(nullptr);
  LoadHiddenHosts(nullptr);
  LoadManualHosts(nullptr);
  LoadControllerMappings(nullptr);
  SealClearTokens();

  // For the default profile this is a second QSettings object on the same file as settings_.
  // Objects on one file share their contents within the process, so these steps then run over what
  // the first pass has already written.
  default_settings_.setFallbacksEnabled(false);
  MigrateSettings(&default_settings_);
  MigrateVideoProfile(&default_settings_);
  default_settings_.setValue("version", kSettingsVersion);
  LoadProfiles();

  // The version key marks a store that has been seeded. Without this test every start would seed
  // again over the user's render parameters.
  if (!PlaceboRead().contains("placebo_settings/version")) SeedPlaceboSettings(&placebo_settings_);
  // Needs profiles_, so it has to come after LoadProfiles.
  MigrateLegacyFrameMixerSetting(&settings_, &placebo_settings_, &profiles_, false);
  // Comes last because the snapshot reads both the profile store and the render parameters, which
  // the steps above may still change.
  RebuildRenderSnapshot();
}

Settings::~Settings() = default;

void Settings::Sync() {
  settings_.sync();
  default_settings_.sync();
  PlaceboWrite().sync();
}

// ---- profiles ----

void Settings::LoadProfiles() {
  profiles_.clear();
  const int count = default_settings_.beginReadArray("profiles");
  for (int i = 0; i < count; ++i) {
    default_settings_.setArrayIndex(i);
    profiles_.append(default_settings_.value("settings/profile_name").toString());
  }
  default_settings_.endArray();
}

// QSettings counts array entries from 1 in its keys: the list {"a", "b"} becomes
// "profiles/1/settings/profile_name" = "a", "profiles/2/settings/profile_name" = "b" and
// "profiles/size" = 2. No size is passed in, so endArray works it out from the indexes used.
void Settings::SaveProfiles() {
  default_settings_.beginWriteArray("profiles");
  for (int i = 0; i < profiles_.size(); ++i) {
    default_settings_.setArrayIndex(i);
    default_settings_.setValue("settings/profile_name", profiles_[i]);
  }
  default_settings_.endArray();
}

// An absent key gives the empty name, which is the default profile. The text is returned as
// stored; the check of the name happens when a Settings is constructed with it.
QString Settings::GetCurrentProfile() const { return default_settings_.value("settings/current_profile").toString(); }

// Records which profile is current, but this object goes on serving profile_. A name not yet
// listed is added and saved first, so a receiver of CurrentProfileChanged already finds it in
// GetProfiles(). The empty name is accepted and never listed.
void Settings::SetCurrentProfile(QString profile) {
  if (!IsValidProfileName(profile)) {
    qWarning("Refusing the profile name \"%s\"", qUtf8Printable(profile));
    return;
  }
  if (!profile.isEmpty() && !profiles_.contains(profile)) {
    profiles_.append(profile);
    SaveProfiles();
    emit ProfilesUpdated();
  }
  default_settings_.setValue("settings/current_profile", profile);
  emit CurrentProfileChanged();
}

// The Save functions write this object's own lists, so the lists are emptied, saved into the other
// profile's store as empty arrays, and then loaded again from settings_. An early return between
// the clearing and the reloads would leave the served profile without its consoles in memory, and
// the next save would write that loss to its store.
void Settings::DeleteProfile(QString profile) {
  if (!IsValidProfileName(profile)) {
    qWarning("Refusing to delete the profile \"%s\"", qUtf8Printable(profile));
    return;
  }
  // Always "<application>-<profile>": for the empty name that is "Rovend-", never the default profile's own store.
  QSettings deleted(QCoreApplication::organizationName(),
                    QStringLiteral("%1-%2").arg(QCoreApplication::applicationName(), profile));
  {
    // The lock ends with this block because SaveRegisteredHosts takes the same mutex through
    // GetRegisteredHosts.
    base::MutexLock lock(registered_mutex_);
    registered_hosts_.clear();
    nickname_registered_hosts_.clear();
  }
  hidden_hosts_.clear();
  manual_hosts_.clear();
  controller_mappings_.clear();
  SaveRegisteredHosts(&deleted);
  SaveHiddenHosts(&deleted);
  SaveManualHosts(&deleted);
  SaveControllerMappings(&deleted);
  deleted.remove("settings");
  profiles_.removeOne(profile);
  SaveProfiles();
  emit ProfilesUpdated();
  LoadRegisteredHosts(nullptr);
  LoadHiddenHosts(nullptr);
  LoadManualHosts(nullptr);
  LoadControllerMappings(nullptr);
}

// ---- consoles ----

void Settings::LoadRegisteredHosts(QSettings* qsettings) {
  QSettings* store = qsettings ? qsettings : &settings_;
  QMap<HostMAC, RegisteredHost> by_mac;
  QMap<QString, RegisteredHost> by_nickname;
  std::int64_t ps4s = 0;
  bool clear_secrets = false;
  const int count = store->beginReadArray("registered_hosts");
  for (int i = 0; i < count; ++i) {
    store->setArrayIndex(i);
    RegisteredHost host;
    clear_secrets |= host.LoadFromSettings(store, secrets_);
    by_mac[host.GetServerMAC()] = host;
    by_nickname[host.GetServerNickname()] = host;
    if (host.GetTarget() <= 999999) ++ps4s;
  }
  store->endArray();
  {
    base::MutexLock lock(registered_mutex_);
    registered_hosts_ = std::move(by_mac);
    nickname_registered_hosts_ = std::move(by_nickname);
    ps4s_registered_ = ps4s;
  }
  // Secrets that an earlier version (or the version-1 migration) left in the clear are written back sealed.
  if (clear_secrets && store == &settings_) SaveRegisteredHosts(nullptr);
  emit RegisteredHostsUpdated();
}

// Works on a copy taken under the lock, so the mutex is not held while secrets are sealed and the
// store is written.
void Settings::SaveRegisteredHosts(QSettings* qsettings) {
  QSettings* store = qsettings ? qsettings : &settings_;
  const QList<RegisteredHost> hosts = GetRegisteredHosts();
  store->beginWriteArray("registered_hosts");
  for (int i = 0; i < hosts.size(); ++i) {
    store->setArrayIndex(i);
    hosts[i].SaveToSettings(store, secrets_);
  }
  store->endArray();
}

void Settings::LoadHiddenHosts(QSettings* qsettings) {
  QSettings* store = qsettings ? qsettings : &settings_;
  hidden_hosts_.clear();
  const int count = store->beginReadArray("hidden_hosts");
  for (int i = 0; i < count; ++i) {
    store->setArrayIndex(i);
    HiddenHost host;
    host.LoadFromSettings(store);
    hidden_hosts_[host.GetMAC()] = host;
  }
  store->endArray();
  emit HiddenHostsUpdated();
}

void Settings::SaveHiddenHosts(QSettings* qsettings) {
  QSettings* store = qsettings ? qsettings : &settings_;
  store->beginWriteArray("hidden_hosts");
  int i = 0;
  for (const HiddenHost& host : hidden_hosts_) {
    store->setArrayIndex(i++);
    host.SaveToSettings(store);
  }
  store->endArray();
}

// Raises the next free ID above every ID it reads: with stored IDs 0 and 4 and a counter of 0, the
// counter ends at 5. It is never lowered here, so loading another store cannot bring back a number
// already handed out. Entries with a negative ID are skipped, as that marks a host without a
// number.
void Settings::LoadManualHosts(QSettings* qsettings) {
  QSettings* store = qsettings ? qsettings : &settings_;
  manual_hosts_.clear();
  const int count = store->beginReadArray("manual_hosts");
  for (int i = 0; i < count; ++i) {
    store->setArrayIndex(i);
    ManualHost host;
    host.LoadFromSettings(store);
    if (host.GetID() < 0) continue;
    if (host.GetID() >= manual_hosts_id_next_) manual_hosts_id_next_ = host.GetID() + 1;
    manual_hosts_[host.GetID()] = host;
  }
  store->endArray();
  emit ManualHostsUpdated();
}

void Settings::SaveManualHosts(QSettings* qsettings) {
  QSettings* store = qsettings ? qsettings : &settings_;
  store->beginWriteArray("manual_hosts");
  int i = 0;
  for (const ManualHost& host : manual_hosts_) {
    store->setArrayIndex(i++);
    host.SaveToSettings(store);
  }
  store->endArray();
}

QList<RegisteredHost> Settings::GetRegisteredHosts() const {
  base::MutexLock lock(registered_mutex_);
  return registered_hosts_.values();
}

// A known MAC address or nickname is overwritten in its map. The lock is released before the save
// and the signal: the save locks again, and so does a directly connected slot that calls one of
// the getters.
void Settings::AddRegisteredHost(const RegisteredHost& host) {
  {
    base::MutexLock lock(registered_mutex_);
    registered_hosts_[host.GetServerMAC()] = host;
    nickname_registered_hosts_[host.GetServerNickname()] = host;
  }
  SaveRegisteredHosts(nullptr);
  emit RegisteredHostsUpdated();
}

void Settings::RemoveRegisteredHost(const HostMAC& mac) {
  {
    base::MutexLock lock(registered_mutex_);
    auto it = registered_hosts_.find(mac);
    // An unknown address changes nothing, so nothing is saved and no signal is sent.
    if (it == registered_hosts_.end()) return;
    // The nickname has to be read from the entry before the erase, which invalidates the iterator.
    nickname_registered_hosts_.remove(it->GetServerNickname());
    registered_hosts_.erase(it);
  }
  SaveRegisteredHosts(nullptr);
  emit RegisteredHostsUpdated();
}

bool Settings::HasRegisteredHost(const HostMAC& mac) const {
  base::MutexLock lock(registered_mutex_);
  return registered_hosts_.contains(mac);
}

// An unknown address gives a default-constructed RegisteredHost. HasRegisteredHost and this call
// lock separately, so an entry seen by the first can be gone by the second.
RegisteredHost Settings::GetRegisteredHost(const HostMAC& mac) const {
  base::MutexLock lock(registered_mutex_);
  return registered_hosts_.value(mac);
}

bool Settings::HasNicknameRegisteredHost(const QString& nickname) const {
  base::MutexLock lock(registered_mutex_);
  return nickname_registered_hosts_.contains(nickname);
}

RegisteredHost Settings::GetNicknameRegisteredHost(const QString& nickname) const {
  base::MutexLock lock(registered_mutex_);
  return nickname_registered_hosts_.value(nickname);
}

bool Settings::HasPS4RegisteredHost() const { return GetPS4RegisteredHostCount() > 0; }

std::int64_t Settings::GetPS4RegisteredHostCount() const {
  base::MutexLock lock(registered_mutex_);
  return ps4s_registered_;
}

void Settings::AddHiddenHost(const HiddenHost& host) {
  hidden_hosts_[host.GetMAC()] = host;
  SaveHiddenHosts(nullptr);
  emit HiddenHostsUpdated();
}

void Settings::RemoveHiddenHost(const HostMAC& mac) {
  if (!hidden_hosts_.remove(mac)) return;
  SaveHiddenHosts(nullptr);
  emit HiddenHostsUpdated();
}

// A negative ID asks for a new one: with the counter at 5, the host is stored as 5 and the counter
// moves to 6. Any other ID replaces the entry of that number. The host is rebuilt with its final
// ID so that the ID it carries matches its map key, and the caller gets that ID back.
int Settings::SetManualHost(const ManualHost& host) {
  int id = host.GetID();
  if (id < 0) id = manual_hosts_id_next_++;
  manual_hosts_[id] = ManualHost(id, host);
  SaveManualHosts(nullptr);
  emit ManualHostsUpdated();
  return id;
}

void Settings::RemoveManualHost(int id) {
  manual_hosts_.remove(id);
  SaveManualHosts(nullptr);
  emit ManualHostsUpdated();
}

// Only the MAC address is stored, so the console's current registration is looked up at each call.
// With no console registered under that address the result is a default-constructed host.
RegisteredHost Settings::GetAutoConnectHost() const {
  const HostMAC mac = HostMAC::FromByteArray(settings_.value("settings/auto_connect_mac").toByteArray());
  return GetRegisteredHost(mac);
}

void Settings::SetAutoConnectHost(const QByteArray& mac) { settings_.setValue("settings/auto_connect_mac", mac); }

// ---- the option list (options.h) ----

namespace {
// A stored value as the option's type, through the QVariant conversion of that type.
template <typename T>
T option_value(const QVariant& stored) {
  // Only the branch for T is compiled. The condition of the final static_assert depends on T, so
  // it fails just for an option type that no branch handles, and a new type in the option list
  // stops the build until it gets a conversion.
  if constexpr (std::is_same_v<T, bool>) return stored.toBool();
  else if constexpr (std::is_same_v<T, int>) return stored.toInt();
  else if constexpr (std::is_same_v<T, unsigned int>) return stored.toUInt();
  else if constexpr (std::is_same_v<T, float>) return stored.toFloat();
  else if constexpr (std::is_same_v<T, QString>) return stored.toString();
  else if constexpr (std::is_same_v<T, QRect>) return stored.toRect();
  else static_assert(sizeof(T) == 0, "an option type without a conversion");
}
}  // namespace

// Expands to the getter and setter of one plain option. Options whose republish argument is true
// rebuild the render snapshot after the write; a new option that the snapshot reads needs that
// flag, or the renderer keeps the old value until something else triggers a rebuild.
#define ROVEND_DEFINE_VALUE(Name, Type, key, fallback, republish, ...)                            \
  Type Settings::Get##Name() const { return option_value<Type>(settings_.value(key, fallback)); } \
  void Settings::Set##Name(OptionArg<Type> value) {                                               \
    settings_.setValue(key, value);                                                               \
    if constexpr (republish) RebuildRenderSnapshot();                                             \
  }
// The same for an enum stored as text from its table. These setters do not rebuild the snapshot.
#define ROVEND_DEFINE_CHOICE(Name, Enum, key, table, fallback, qml)                          \
  Enum Settings::Get##Name() const { return text_setting(settings_, key, table, fallback); } \
  void Settings::Set##Name(Enum value) { settings_.setValue(key, table.value(value)); }
ROVEND_STORE_OPTIONS(ROVEND_DEFINE_VALUE)
ROVEND_INNER_STORE_OPTIONS(ROVEND_DEFINE_VALUE)
ROVEND_CHOICE_OPTIONS(ROVEND_DEFINE_CHOICE)
#undef ROVEND_DEFINE_CHOICE
#undef ROVEND_DEFINE_VALUE

// ---- stream and video ----

RovendVideoFPSPreset Settings::GetFPSLocalPS4() const { return fps_setting(settings_, "settings/fps_local_ps4"); }
RovendVideoFPSPreset Settings::GetFPSRemotePS4() const { return fps_setting(settings_, "settings/fps_remote_ps4"); }
RovendVideoFPSPreset Settings::GetFPSLocalPS5() const { return fps_setting(settings_, "settings/fps_local_ps5"); }
RovendVideoFPSPreset Settings::GetFPSRemotePS5() const { return fps_setting(settings_, "settings/fps_remote_ps5"); }
// Stores the number that fps_values gives for the preset, which is what fps_setting searches for
// when reading.
void Settings::SetFPSLocalPS4(RovendVideoFPSPreset f) { settings_.setValue("settings/fps_local_ps4", fps_values.value(f)); }
void Settings::SetFPSRemotePS4(RovendVideoFPSPreset f) { settings_.setValue("settings/fps_remote_ps4", fps_values.value(f)); }
void Settings::SetFPSLocalPS5(RovendVideoFPSPreset f) { settings_.setValue("settings/fps_local_ps5", fps_values.value(f)); }
void Settings::SetFPSRemotePS5(RovendVideoFPSPreset f) { settings_.setValue("settings/fps_remote_ps5", fps_values.value(f)); }

RovendCodec Settings::GetCodecPS4() const {
  return text_setting(settings_, "settings/codec_ps4", codecs, ROVEND_CODEC_H264);
}
// The step down from HDR happens on reading only. The stored choice stays, so a user who goes from
// OpenGL back to Vulkan gets HDR again without choosing it anew.
RovendCodec Settings::GetCodecLocalPS5() const {
  const RovendCodec codec = text_setting(settings_, "settings/codec_local_ps5", codecs, ROVEND_CODEC_H265);
  // HDR needs the Vulkan renderer.
  return codec == ROVEND_CODEC_H265_HDR && GetRenderBackend() == RenderBackend::OpenGL ? ROVEND_CODEC_H265 : codec;
}
RovendCodec Settings::GetCodecRemotePS5() const {
  const RovendCodec codec = text_setting(settings_, "settings/codec_remote_ps5", codecs, ROVEND_CODEC_H265);
  return codec == ROVEND_CODEC_H265_HDR && GetRenderBackend() == RenderBackend::OpenGL ? ROVEND_CODEC_H265 : codec;
}
void Settings::SetCodecPS4(RovendCodec c) { settings_.setValue("settings/codec_ps4", codecs.value(c)); }
void Settings::SetCodecLocalPS5(RovendCodec c) { settings_.setValue("settings/codec_local_ps5", codecs.value(c)); }
void Settings::SetCodecRemotePS5(RovendCodec c) { settings_.setValue("settings/codec_remote_ps5", codecs.value(c)); }

namespace {
// The preset fills the profile first, then the user's values go over it; in the other order the
// preset could overwrite them. A bitrate of 0 keeps the preset's own, while 15000 replaces it.
rovend_connect_video_profile_t video_profile(RovendVideoResolutionPreset resolution, RovendVideoFPSPreset fps,
                                             unsigned int bitrate, RovendCodec codec) {
  rovend_connect_video_profile_t profile{};
  rovend_connect_video_profile_preset(&profile, resolution, fps);
  if (bitrate != 0) profile.bitrate = bitrate;
  profile.codec = codec;
  return profile;
}
}  // namespace

rovend_connect_video_profile_t Settings::GetVideoProfileLocalPS4() {
  return video_profile(GetResolutionLocalPS4(), GetFPSLocalPS4(), GetBitrateLocalPS4(), GetCodecPS4());
}
// Local and remote PS4 streams share one codec setting, whereas the PS5 has one for each.
rovend_connect_video_profile_t Settings::GetVideoProfileRemotePS4() {
  return video_profile(GetResolutionRemotePS4(), GetFPSRemotePS4(), GetBitrateRemotePS4(), GetCodecPS4());
}
rovend_connect_video_profile_t Settings::GetVideoProfileLocalPS5() {
  return video_profile(GetResolutionLocalPS5(), GetFPSLocalPS5(), GetBitrateLocalPS5(), GetCodecLocalPS5());
}
rovend_connect_video_profile_t Settings::GetVideoProfileRemotePS5() {
  return video_profile(GetResolutionRemotePS5(), GetFPSRemotePS5(), GetBitrateRemotePS5(), GetCodecRemotePS5());
}

QString Settings::GetHardwareDecoder() const { return settings_.value("settings/hw_decoder", "auto").toString(); }
void Settings::SetHardwareDecoder(const QString& hw) { settings_.setValue("settings/hw_decoder", hw); }
void Settings::SetDecoder(Decoder decoder) { settings_.setValue("settings/decoder", decoder_values.value(decoder)); }

// Looks for two keys in turn, then falls back to 0.05. A store holding only "packet_loss_max" =
// 0.10 gives 0.10; once the setter has written "packet_loss_reported_max", that key hides the
// other.
float Settings::GetPacketLossReportedMax() const {
  if (settings_.contains("settings/packet_loss_reported_max"))
    return settings_.value("settings/packet_loss_reported_max").toFloat();
  if (settings_.contains("settings/packet_loss_max")) return settings_.value("settings/packet_loss_max").toFloat();
  return 0.05f;
}
void Settings::SetPacketLossReportedMax(float packet_loss_max) {
  settings_.setValue("settings/packet_loss_reported_max", two_decimals(packet_loss_max));
}

// ---- window, display and rendering ----

float Settings::GetZoomFactor() const { return settings_.value("settings/zoom_factor", -1).toFloat(); }
// The text keeps two decimals, so 0.333 is stored as "0.33" and reads back as 0.33. The rebuild is
// needed because the snapshot carries the zoom factor.
void Settings::SetZoomFactor(float f) {
  settings_.setValue("settings/zoom_factor", two_decimals(f));
  RebuildRenderSnapshot();
}

RenderBackend Settings::GetRenderBackend() const {
  return text_setting(settings_, "settings/render_backend", render_backend_values, RenderBackend::Vulkan);
}
void Settings::SetRenderBackend(RenderBackend backend) {
  // Compares with the value in force, defaults included: choosing Vulkan while the key is absent
  // writes nothing, and the key stays absent.
  if (backend == GetRenderBackend()) return;
  // A backend without an entry in the table is stored under Vulkan's text.
  settings_.setValue("settings/render_backend",
                     render_backend_values.value(backend, render_backend_values.value(RenderBackend::Vulkan)));
}

// ---- input, touch and haptics ----

unsigned int Settings::GetDpadTouchIncrement() const {
  return settings_.value("settings/dpad_touch_increment", 30).toUInt();
}
void Settings::SetDpadTouchIncrement(std::uint16_t increment) {
  settings_.setValue("settings/dpad_touch_increment", int{increment});
}

// ---- audio and microphone ----

unsigned int Settings::GetAudioBufferSizeRaw() const { return settings_.value("settings/audio_buffer_size", 0).toUInt(); }
// A stored 0 means "use the default", as does an absent key: both give 9600, while a stored 4800
// gives 4800. GetAudioBufferSizeRaw keeps the 0 visible.
unsigned int Settings::GetAudioBufferSize() const {
  const unsigned int v = GetAudioBufferSizeRaw();
  return v == 0 ? GetAudioBufferSizeDefault() : v;
}
void Settings::SetAudioBufferSize(unsigned int size) { settings_.setValue("settings/audio_buffer_size", size); }

// ---- internet play and account ----

QString Settings::GetPsnAuthToken() const { return secrets_.Reveal(settings_.value("settings/psn_auth_token", QString())); }
void Settings::SetPsnAuthToken(const QString& t) { settings_.setValue("settings/psn_auth_token", secrets_.Protect(t)); }
QString Settings::GetPsnRefreshToken() const {
  return secrets_.Reveal(settings_.value("settings/psn_refresh_token", QString()));
}
void Settings::SetPsnRefreshToken(const QString& t) {
  settings_.setValue("settings/psn_refresh_token", secrets_.Protect(t));
}

// Replaces tokens still stored in the clear with their sealed form. Values that IsClear does not
// report are left alone, so a token is not sealed twice.
void Settings::SealClearTokens() {
  for (const char* key : {"settings/psn_auth_token", "settings/psn_refresh_token"}) {
    const QVariant stored = settings_.value(key);
    if (SecretCodec::IsClear(stored)) settings_.setValue(key, secrets_.Protect(stored.toString()));
  }
}

// ---- logging, start-up ----

std::uint32_t Settings::GetLogLevelMask() const {
  return settings_.value("settings/log_verbose", false).toBool() ? ROVEND_LOG_ALL : ROVEND_LOG_ALL_BUT_VERBOSE;
}

// ---- the renderer's view ----

void Settings::SetRenderSnapshotCell(std::shared_ptr<RenderSnapshotCell> cell) {
  // A null cell is ignored and the present one stays, since render_cell_ is dereferenced without a
  // check elsewhere.
  if (!cell) return;
  render_cell_ = std::move(cell);
  RebuildRenderSnapshot();
}

// Builds a new snapshot each time and leaves the published one untouched, so a reader holding the
// earlier one keeps a consistent set of values.
void Settings::RebuildRenderSnapshot() {
  auto snapshot = std::make_shared<RenderSnapshot>();
  // Own copies of the texts: the snapshot shares no string data with the stores' caches, so the render thread's
  // copies and releases only ever meet other copies of the snapshot.
  const QMap<QString, QString> values = GetPlaceboValues();
  for (auto it = values.cbegin(); it != values.cend(); ++it)
    snapshot->placebo_values.insert(QString(it.key().constData(), it.key().size()),
                                    QString(it.value().constData(), it.value().size()));
  snapshot->placebo_defaults = GetPlaceboDefaults();
  snapshot->upscaler = GetPlaceboUpscaler();
  snapshot->preset = GetPlaceboPreset();
  snapshot->frame_mixer = GetPlaceboFrameMixer();
  snapshot->zoom_factor = GetZoomFactor();
  // The video mode is not read from any store but carried over from the snapshot now in the cell;
  // without this line each changed option would reset it. After SetRenderSnapshotCell it comes
  // from the new cell. Get() must therefore return a snapshot even before the first Publish.
  snapshot->video_mode = render_cell_->Get()->video_mode;
  snapshot->display_target_contrast = GetDisplayTargetContrast();
  snapshot->display_target_peak = GetDisplayTargetPeak();
  snapshot->display_target_trc = GetDisplayTargetTrc();
  snapshot->display_target_prim = GetDisplayTargetPrim();
  snapshot->vsync = GetVSyncEnabled();
  snapshot->vulkan_deferred_swap = GetVulkanDeferredSwap();
  // Published only when every field is set, and moved out so that no pointer through which it
  // could still be changed remains here.
  render_cell_->Publish(std::move(snapshot));
}
