// Stores of earlier versions brought to the present layout when a profile is opened.
#include "settings/migrations.h"
#include "settings_fixture.h"

namespace {

using MigrationsTest = SettingsTest;

// Builds a version 1 store by hand, opens it, and checks the result both through the object and in
// the text of the file.
TEST_F(MigrationsTest, VersionOneRegisteredHostsAndDecoder) {
  {
    // The block ends this handle before the profile is opened, so that the old layout has been
    // written out by then.
    auto raw = store("Rovend-old");
    raw->setValue("version", 1);
    // No size is passed, so QSettings works it out from the indexes used and stores it in
    // endArray.
    raw->beginWriteArray("registered_hosts");
    raw->setArrayIndex(0);
    raw->setValue("ps4_nickname", "Old PS4");
    raw->setValue("ps4_mac", QByteArray("\x00\x11\x22\x33\x44\x55", 6));
    // Sixteen equal letters make the key easy to search for in the file later on.
    raw->setValue("rp_key", QByteArray(16, 'k'));
    raw->setValue("rp_regist_key", QByteArray(16, 'r'));
    raw->setArrayIndex(1);
    raw->setValue("ps4_nickname", "Has target");
    raw->setValue("ps4_mac", QByteArray("\x00\x11\x22\x33\x44\x66", 6));
    // This host already has a target, which the migration must not replace with the one it fills
    // in for the first host.
    raw->setValue("target", 1000100);
    raw->endArray();
    raw->setValue("settings/hw_decode_engine", "d3d11va");
  }
  // Has to start before the object is made, because the migration runs and logs while the profile
  // is being opened.
  testing::internal::CaptureStdout();
  Settings s("old");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[I] Migrating settings to 2"), std::string::npos) << out;

  const RegisteredHost host = s.GetNicknameRegisteredHost("Old PS4");
  // The first host had no target, so the migration supplied 1000.
  EXPECT_EQ(host.GetTarget(), 1000u);
  EXPECT_EQ(host.GetServerMAC().ToString(), "001122334455");
  EXPECT_EQ(host.GetRPKey(), QByteArray(16, 'k'));
  EXPECT_EQ(host.GetRPRegistKey(), QByteArray(16, 'r'));
  EXPECT_EQ(s.GetNicknameRegisteredHost("Has target").GetTarget(), 1000100u);  // its own target kept
  EXPECT_EQ(s.GetHardwareDecoder(), "d3d11va");
  // The object is still open, so its changes must be pushed out before the file is read as text.
  s.Sync();

  const std::string text = read_conf("Rovend-old");
  // One search covers the nickname and MAC keys of both hosts, since their old names share this
  // prefix.
  EXPECT_EQ(text.find("ps4_"), std::string::npos) << text;
  EXPECT_EQ(text.find("hw_decode_engine"), std::string::npos);
  // The copies the migration made are written back sealed.
  EXPECT_EQ(text.find("kkkkkkkkkkkkkkkk"), std::string::npos);
  EXPECT_EQ(text.find("rrrrrrrrrrrrrrrr"), std::string::npos);
  EXPECT_NE(text.find("server_nickname=Old PS4"), std::string::npos);
  EXPECT_EQ(store("Rovend-old")->value("version").toInt(), 2);
}

TEST_F(MigrationsTest, DecoderNoneIsDropped) {
  struct Case {
    const char* value;
    bool has_decoder;
    QString decoder;
  };
  // The text none is dropped, so the getter gives its default, auto. A real decoder is carried
  // over. With no old key, hw_decoder is still created but empty, and an empty text that exists is
  // returned as it is, not as auto.
  for (const Case& c : std::vector<Case>{{"none", false, "auto"}, {"d3d11va", true, "d3d11va"}, {nullptr, true, ""}}) {
    SCOPED_TRACE(c.value ? c.value : "absent");
    std::filesystem::remove(conf("Rovend-old"));
    {
      auto raw = store("Rovend-old");
      // Without a version of 1 the store would not stand for the old layout this test is about.
      raw->setValue("version", 1);
      if (c.value) raw->setValue("settings/hw_decode_engine", c.value);
    }
    testing::internal::CaptureStdout();
    Settings s("old");
    // The text is not needed, but the capture has to be ended: GoogleTest allows one at a time,
    // and the next case starts another.
    testing::internal::GetCapturedStdout();
    auto raw = store("Rovend-old");
    EXPECT_FALSE(raw->contains("settings/hw_decode_engine"));
    EXPECT_EQ(raw->contains("settings/hw_decoder"), c.has_decoder);
    EXPECT_EQ(s.GetHardwareDecoder(), c.decoder);
  }
}

// A store from a later version is opened all the same. Keys this version does not know stay, but
// the version number is set back to 2.
TEST_F(MigrationsTest, NewerVersionIsLoggedAndKept) {
  write_conf("Rovend-new", "[General]\nversion=3\n[settings]\nfuture_key=1\n");
  testing::internal::CaptureStdout();
  { Settings s("new"); }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Settings version 3 is higher than application one (2)"), std::string::npos) << out;
  auto raw = store("Rovend-new");
  EXPECT_EQ(raw->value("settings/future_key").toInt(), 1);
  EXPECT_EQ(raw->value("version").toInt(), 2);
}

// The old keys without a console in their name become those of the local PS5. The file has no
// version, so this move does not depend on finding one.
TEST_F(MigrationsTest, LegacyVideoKeysMove) {
  write_conf("Rovend-v", "[settings]\nfps=30\nfps_local_ps5=60\nresolution=720p\nbitrate=1234\n");
  Settings s("v");
  // The old fps=30 wins over the fps_local_ps5=60 that was already in the file.
  EXPECT_EQ(s.GetFPSLocalPS5(), ROVEND_VIDEO_FPS_PRESET_30);
  EXPECT_EQ(s.GetResolutionLocalPS5(), ROVEND_VIDEO_RESOLUTION_PRESET_720p);
  EXPECT_EQ(s.GetBitrateLocalPS5(), 1234u);
  auto raw = store("Rovend-v");
  EXPECT_FALSE(raw->contains("settings/fps"));
  EXPECT_FALSE(raw->contains("settings/resolution"));
  // There was no old codec key to move, so no new one may appear.
  EXPECT_FALSE(raw->contains("settings/codec_local_ps5"));
}

// Opening one profile moves the shared legacy value into each profile on the list, not just into
// the one being opened.
TEST_F(MigrationsTest, LegacyFrameMixerMovesIntoTheProfiles) {
  struct Case {
    const char* legacy;
    const char* expected;  // nullptr: nothing written, the legacy key stays
  };
  // The text is trimmed and put in lower case before it is matched, which turns " Oversample "
  // into oversample. An unknown name and a blank text match nothing.
  for (const Case& c : std::vector<Case>{{" Oversample ", "oversample"}, {"\tCUBIC", "cubic"}, {"sharp", nullptr},
                                         {"  ", nullptr}}) {
    SCOPED_TRACE(c.legacy);
    // Both profile stores must be cleared as well: a mixer left there by the case before would
    // count as already migrated.
    for (const char* f : {"Rovend", "Rovend-a", "Rovend-b", "pl_render_params"}) std::filesystem::remove(conf(f));
    {
      // The default store holds the list of profiles, and the migration finds a and b through it.
      auto def = store("Rovend");
      def->beginWriteArray("profiles");
      def->setArrayIndex(0);
      def->setValue("settings/profile_name", "a");
      def->setArrayIndex(1);
      def->setValue("settings/profile_name", "b");
      def->endArray();
      auto placebo = store("pl_render_params");
      placebo->setValue("placebo_settings/version", "0");
      placebo->setValue("placebo_settings/frame_mixer", c.legacy);
    }
    { Settings s("a"); }
    for (const char* profile : {"Rovend-a", "Rovend-b"}) {
      auto raw = store(profile);
      if (c.expected)
        EXPECT_EQ(raw->value(frame_mixer_key).toString(), c.expected) << profile;
      else
        EXPECT_FALSE(raw->contains(frame_mixer_key)) << profile;
    }
    // The default profile's store is not in the list.
    EXPECT_FALSE(store("Rovend")->contains(frame_mixer_key));
    // The legacy key goes once its value has been moved and stays when it could not be understood.
    EXPECT_EQ(store("pl_render_params")->contains("placebo_settings/frame_mixer"), c.expected == nullptr);
  }
}

// A mixer already present in the profile takes precedence, and the legacy value is then neither
// used nor removed.
TEST_F(MigrationsTest, AStoreAlreadyMigratedSkipsTheLegacyFrameMixer) {
  write_conf("Rovend-a", "[settings]\nplacebo_frame_mixer=linear\n");
  write_conf("pl_render_params", "[placebo_settings]\nversion=0\nframe_mixer=cubic\n");
  // Kept as text so that the comparison after the sync notices any rewrite of the shared store.
  const std::string before = read_conf("pl_render_params");
  Settings s("a");
  EXPECT_EQ(s.GetPlaceboFrameMixer(), FrameMixerLinear);
  s.Sync();
  EXPECT_EQ(read_conf("pl_render_params"), before);
  // An import forces it over the store it passes.
  MigrateLegacyFrameMixerSetting(store("Rovend-a").get(), store("pl_render_params").get(), nullptr, true);
  // The last argument, true, makes the legacy cubic replace the linear that blocked the move a
  // moment ago.
  EXPECT_EQ(store("Rovend-a")->value(frame_mixer_key).toString(), "cubic");
}

}  // namespace
