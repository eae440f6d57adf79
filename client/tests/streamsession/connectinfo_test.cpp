// The connect info read from a real settings store: which of the four video profiles a console address gets, and the
// d-pad touch fields.
#include "fixture.h"

namespace {

using stream_test::SessionTest;

class ConnectInfo : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // a bitrate per case tells the four profiles apart
    settings->SetBitrateLocalPS4(1001);
    settings->SetBitrateRemotePS4(1002);
    settings->SetBitrateLocalPS5(1003);
    settings->SetBitrateRemotePS5(1004);
  }
  // Builds a connect info from the store and returns the bitrate of the profile it picked; with
  // the values from SetUp that number names the profile, for example 1004 for a remote PS5.
  uint32_t Bitrate(const QString& host, RovendTarget target, const QString& duid = QString()) {
    return StreamSessionConnectInfo(settings.get(), target, host, "n", QByteArray(16, 'k'), QByteArray(16, 'm'),
                                    QString(), duid, false, false, false, false)
        .video_profile.bitrate;
  }
};

TEST_F(ConnectInfo, VideoProfileFollowsTheAddressTheDuidAndTheTarget) {
  struct Case {
    const char* host;
    const char* duid;
    bool local;
  };
  const Case cases[] = {
      {"192.168.1.20", "", true},  {"10.0.0.7", "", true},      {"172.15.0.1", "", false},
      {"172.16.0.1", "", true},    {"172.31.255.1", "", true},  {"172.32.0.1", "", false},
      {"172.3.0.1", "", false},    {"fd12::1", "", true},       {"FC00::1", "", true},
      {"2001:db8::1", "", false},  {"myconsole", "", false},    {"8.8.8.8", "", false},
      {"192.168.1.20", "0A1b2C3d", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " duid " + c.duid);
    EXPECT_EQ(Bitrate(c.host, ROVEND_TARGET_PS5_1, c.duid), c.local ? 1003u : 1004u);
    EXPECT_EQ(Bitrate(c.host, ROVEND_TARGET_PS4_10, c.duid), c.local ? 1001u : 1002u);
  }
}

TEST_F(ConnectInfo, DpadTouchFields) {
  {
    StreamSessionConnectInfo info = Info("10.0.0.1");
    EXPECT_EQ(info.dpad_touch_increment, 30);
    // A shortcut setting n becomes the mask with bit n - 1 set, and 0 stays an empty mask.
    EXPECT_EQ(info.dpad_touch_shortcuts, (std::array<uint32_t, 4>{0x100, 0x200, 0x40, 0}));
  }
  settings->SetDpadTouchEnabled(false);
  // Only the first and last shortcuts change: 1 gives 0x1 and 16 gives 0x8000, while the middle
  // two keep their defaults 0x200 and 0x40.
  settings->SetDpadTouchShortcut1(1);
  settings->SetDpadTouchShortcut4(16);
  StreamSessionConnectInfo info = Info("10.0.0.1");
  EXPECT_EQ(info.dpad_touch_increment, 0) << "off: no increment";
  EXPECT_EQ(info.dpad_touch_shortcuts, (std::array<uint32_t, 4>{0x1, 0x200, 0x40, 0x8000})) << "masks still read";
}

TEST_F(ConnectInfo, KeysReadFromTheProfileStoreWithTheirDefaults) {
  StreamSessionConnectInfo plain = Info("10.0.0.1");
  // Calls the constructor directly instead of the fixture's Info, so the value checked is the one
  // the constructor itself sets.
  EXPECT_TRUE(StreamSessionConnectInfo(settings.get(), ROVEND_TARGET_PS5_1, "h", "n", {}, {}, {}, {}, false, false,
                                       false, false)
                  .log_sanitize);
  EXPECT_FLOAT_EQ(plain.haptic_override, 1.0f);
  EXPECT_EQ(plain.audio_video_disabled, 0);
  EXPECT_FALSE(plain.start_mic_unmuted);
  EXPECT_EQ(plain.audio_buffer_size, 9600u);
  EXPECT_TRUE(plain.enable_dualsense);
  // Writes the raw keys past the settings' setters, so the test also pins the key names: a renamed
  // key would leave the default in place and fail below.
  QSettings* store = settings->GetSettings();
  store->setValue("settings/haptic_override", 0.25);
  store->setValue("settings/audio_video_disabled", 2);
  store->setValue("settings/start_mic_unmuted", true);
  store->setValue("settings/idr_on_fec_failure", true);
  StreamSessionConnectInfo set = Info("10.0.0.1");
  EXPECT_FLOAT_EQ(set.haptic_override, 0.25f);
  EXPECT_EQ(set.audio_video_disabled, 2);
  EXPECT_TRUE(set.start_mic_unmuted);
  EXPECT_TRUE(set.idr_on_fec_failure);
}

}  // namespace
