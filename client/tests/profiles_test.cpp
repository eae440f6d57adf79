// The Settings object's stores and profiles, over real INI files.
#include <QMetaMethod>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "settings_fixture.h"

namespace {

using ProfilesTest = SettingsTest;

struct SignalLog {
  std::vector<std::string> names;
  void attach(Settings& s) {
    QObject::connect(&s, &Settings::ProfilesUpdated, [this] { names.push_back("ProfilesUpdated"); });
    QObject::connect(&s, &Settings::CurrentProfileChanged, [this] { names.push_back("CurrentProfileChanged"); });
  }
};

TEST_F(ProfilesTest, StoresAreTheFilesTheMainProgramKnows) {
  {
    Settings tesmir("tesmir");
    tesmir.SetAudioVolume(77);
    Settings other("");
    other.SetAudioVolume(99);
  }
  // The named profile has its own file; the default profile shares Rovend.conf with "version" and the profile list.
  EXPECT_NE(read_conf("Rovend-tesmir").find("audio_volume=77"), std::string::npos);
  const std::string main = read_conf("Rovend");
  EXPECT_NE(main.find("audio_volume=99"), std::string::npos);
  EXPECT_NE(main.find("version=2"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(conf("pl_render_params")));

  {
    Settings def("");
    def.SetCurrentProfile("tesmir");
  }
  const std::string after = read_conf("Rovend");
  EXPECT_NE(after.find("[profiles]"), std::string::npos);
  EXPECT_NE(after.find("1\\settings\\profile_name=tesmir"), std::string::npos);
  EXPECT_NE(after.find("current_profile=tesmir"), std::string::npos);
  EXPECT_NE(after.find("audio_volume=99"), std::string::npos);
}

TEST_F(ProfilesTest, DisconnectActionWrittenByTheMainProgramReadsNothing) {
  // As a byte fixture: the file the main program leaves before it starts the client.
  write_conf("Rovend-tesmir", "[settings]\ndisconnect_action=nothing\n");
  {
    Settings s("tesmir");
    EXPECT_EQ(s.GetDisconnectAction(), DisconnectAction::Nothing);
  }
  // Written by another process with QtCore's settings store, into a profile this process already used.
  {
    Settings s("tesmir");
    s.SetDisconnectAction(DisconnectAction::Ask);
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QSettings writer(QSettings::NativeFormat, QSettings::UserScope, "Rovend", "Rovend-tesmir");
    writer.setValue("settings/disconnect_action", "nothing");
    writer.sync();
    _exit(writer.status() == QSettings::NoError ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Settings s("tesmir");
  EXPECT_EQ(s.GetDisconnectAction(), DisconnectAction::Nothing);
  // The default profile is not touched by it.
  Settings def("");
  EXPECT_EQ(def.GetDisconnectAction(), DisconnectAction::Ask);
}

TEST_F(ProfilesTest, VersionAndRenderSeedWrittenOnce) {
  { Settings s(""); }
  auto placebo = store("pl_render_params");
  EXPECT_EQ(placebo->value("placebo_settings/upscaler").toString(), "ewa_lanczos");
  placebo->setValue("placebo_settings/upscaler", "bicubic");
  placebo->setValue("version", 7);
  placebo.reset();
  {
    Settings again("work");
    EXPECT_EQ(again.GetPlaceboUpscaler(), UpscalerBicubic);  // the seed is not written again
  }
  EXPECT_EQ(store("Rovend-work")->value("version").toInt(), 2);
  EXPECT_EQ(store("Rovend")->value("version").toInt(), 2);
}

TEST_F(ProfilesTest, SetCurrentProfileSignalsInOrder) {
  struct Case {
    QString name;
    std::vector<std::string> expected;
    QStringList profiles_after;
  };
  const std::vector<Case> cases = {
      {"", {"CurrentProfileChanged"}, {"known"}},
      {"known", {"CurrentProfileChanged"}, {"known"}},
      {"Known", {"ProfilesUpdated", "CurrentProfileChanged"}, {"known", "Known"}},
      {"fresh", {"ProfilesUpdated", "CurrentProfileChanged"}, {"known", "fresh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    {
      auto def = store("Rovend");
      def->clear();
      def->beginWriteArray("profiles");
      def->setArrayIndex(0);
      def->setValue("settings/profile_name", "known");
      def->endArray();
    }
    Settings s("");
    SignalLog log;
    log.attach(s);
    s.SetCurrentProfile(c.name);
    EXPECT_EQ(log.names, c.expected);
    EXPECT_EQ(s.GetProfiles(), c.profiles_after);
    EXPECT_EQ(s.GetCurrentProfile(), c.name);
    // The object keeps serving its own profile.
    EXPECT_EQ(s.GetProfileName(), "");
  }
}

TEST_F(ProfilesTest, CurrentProfileReadOnlyFromTheDefaultStore) {
  write_conf("Rovend-tesmir", "[settings]\ncurrent_profile=elsewhere\n");
  Settings s("tesmir");
  EXPECT_EQ(s.GetCurrentProfile(), "");
  s.SetCurrentProfile("tesmir");
  EXPECT_EQ(Settings("other").GetCurrentProfile(), "tesmir");
}

TEST_F(ProfilesTest, DeleteProfileEmptiesItsStoreAndRemovesTheFirstOccurrence) {
  {
    Settings doomed("doomed");
    doomed.SetAudioVolume(5);
    doomed.SetManualHost(ManualHost(-1, "10.0.0.9", false, HostMAC()));
    doomed.SetControllerMapping("0x054c:0x0ce6", "mapping");
  }
  {
    auto def = store("Rovend");
    def->beginWriteArray("profiles");
    const char* names[] = {"doomed", "keep", "doomed"};
    for (int i = 0; i < 3; ++i) {
      def->setArrayIndex(i);
      def->setValue("settings/profile_name", names[i]);
    }
    def->endArray();
  }
  Settings s("keep");
  s.SetManualHost(ManualHost(-1, "10.0.0.1", false, HostMAC()));
  SignalCount profiles_updated(&s, &Settings::ProfilesUpdated);
  SignalCount manual_updated(&s, &Settings::ManualHostsUpdated);
  s.DeleteProfile("doomed");
  EXPECT_EQ(s.GetProfiles(), QStringList({"keep", "doomed"}));
  EXPECT_EQ(profiles_updated.count(), 1);
  EXPECT_EQ(manual_updated.count(), 1);
  ASSERT_EQ(s.GetManualHosts().size(), 1);  // reloaded from its own store
  EXPECT_EQ(s.GetManualHosts()[0].GetHost(), "10.0.0.1");

  auto deleted = store("Rovend-doomed");
  EXPECT_FALSE(deleted->contains("settings/audio_volume"));
  EXPECT_EQ(deleted->value("manual_hosts/size").toInt(), 0);
  EXPECT_EQ(deleted->value("controller_mappings/size").toInt(), 0);
  EXPECT_EQ(deleted->value("version").toInt(), 2);

  // A name not in the list is still answered.
  s.DeleteProfile("never");
  EXPECT_EQ(profiles_updated.count(), 2);
  // The empty name names the store "Rovend-", never the default profile's own.
  {
    Settings def("");
    def.SetAudioVolume(11);
    def.SetManualHost(ManualHost(-1, "10.0.0.2", false, HostMAC()));
  }
  s.DeleteProfile("");
  EXPECT_EQ(profiles_updated.count(), 3);
  Settings def("");
  EXPECT_EQ(def.GetAudioVolume(), 11);
  EXPECT_EQ(def.GetManualHosts().size(), 1);
}

TEST_F(ProfilesTest, ProfileNamesThatCannotNameAFileAreRefused) {
  struct Case {
    QString name;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"tesmir", true},
      {"two words", true},
      {QString::fromUtf8("pr\xc3\xa9" "f\xc3\xa9r\xc3\xa9"), true},
      {QString(64, u'a'), true},
      {QString(65, u'a'), false},
      {QString(32, QChar(0x00e9)), true},   // 64 bytes of UTF-8
      {QString(33, QChar(0x00e9)), false},  // 66 bytes
      {"a/b", false},
      {"a\\b", false},
      {"..", false},
      {"../up", false},
      {"x..y", false},
      {QString("tab\there"), false},
      {QString("nul") + QChar(u'\0'), false},
      {QString("del") + QChar(0x7f), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    EXPECT_EQ(IsValidProfileName(c.name), c.valid);
  }

  Settings s("");
  SignalCount changed(&s, &Settings::CurrentProfileChanged);
  SignalCount updated(&s, &Settings::ProfilesUpdated);
  s.SetCurrentProfile("../../escape");
  s.DeleteProfile("../Rovend");
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(updated.count(), 0);
  EXPECT_TRUE(s.GetProfiles().isEmpty());
  EXPECT_EQ(s.GetCurrentProfile(), "");

  // An object built for such a name serves the default profile.
  Settings bad("../outside");
  EXPECT_EQ(bad.GetProfileName(), "");
  bad.SetAudioVolume(3);
  bad.Sync();
  EXPECT_EQ(store("Rovend")->value("settings/audio_volume").toInt(), 3);
  EXPECT_FALSE(std::filesystem::exists(config() / "outside.conf"));
  EXPECT_FALSE(std::filesystem::exists(config() / "Rovend-.." ));
}

TEST_F(ProfilesTest, PlaceboSettingsUpdatedIsDeclaredSeventh) {
  const QMetaObject& meta = Settings::staticMetaObject;
  EXPECT_STREQ(meta.className(), "Settings");
  const int index = meta.indexOfSignal("PlaceboSettingsUpdated()");
  ASSERT_GE(index, 0);
  EXPECT_EQ(index - meta.methodOffset(), 6);
  EXPECT_EQ(meta.indexOfSignal("RegisteredHostsUpdated()") - meta.methodOffset(), 0);
}

}  // namespace
