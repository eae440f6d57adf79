// Export and import of a profile's settings and of the render parameters, over real INI files.
#include <QFile>
#include <QSettings>

#include <cstring>
#include <filesystem>

#include "settings_fixture.h"

namespace {

class ImportExportTest : public SettingsTest {
 protected:
  QString file(const std::string& name) const { return QString::fromStdString((root() / name).string()); }

  static RegisteredHost console(std::uint8_t mac_last, const char* nickname) {
    rovend_registered_host_t r{};
    r.target = 1000100;
    std::strcpy(r.ap_key, "ap-secret-text");
    std::memcpy(r.server_nickname, nickname, std::strlen(nickname));
    r.server_mac[5] = mac_last;
    std::memcpy(r.rp_regist_key, "regist-key-text!", 16);
    return RegisteredHost(r);
  }

  static QStringList keys_of(const QString& path) { return QSettings(path, QSettings::IniFormat).allKeys(); }
  static QVariant value_of(const QString& path, const char* key) {
    return QSettings(path, QSettings::IniFormat).value(key);
  }
  static std::string text_of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
  }
};

TEST_F(ImportExportTest, ExportNamesTheFileAndMarksDecoderAndProfile) {
  struct Case {
    const char* given;
    const char* written;
  } cases[] = {{"plain", "plain.ini"}, {"named.txt", "named.txt"}, {"done.ini", "done.ini"}};
  Settings settings;
  settings.SetHardwareDecoder("cuda");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    settings.ExportSettings(file(c.given));
    ASSERT_TRUE(std::filesystem::exists(root() / c.written));
    EXPECT_EQ(value_of(file(c.written), "settings/hw_decoder").toString(), "auto");
    EXPECT_TRUE(keys_of(file(c.written)).contains("settings/this_profile"));
    EXPECT_EQ(value_of(file(c.written), "settings/this_profile").toString(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(root() / "named.txt.ini"));
  EXPECT_EQ(settings.GetHardwareDecoder(), "cuda");  // the profile itself keeps its decoder
}

TEST_F(ImportExportTest, ExportReplacesAnEarlierFileWholeAndKeepsSecretsSealed) {
  const QString path = file("profile.ini");
  {
    Settings tesmir("tesmir");
    tesmir.AddRegisteredHost(console(7, "Den"));
    tesmir.SetAudioVolume(77);
    tesmir.ExportSettings(path);
  }
  ASSERT_TRUE(keys_of(path).contains("registered_hosts/size"));
  const std::string first = text_of(path);
  EXPECT_EQ(first.find("ap-secret-text"), std::string::npos);
  EXPECT_EQ(first.find("regist-key-text"), std::string::npos);

  Settings other("other");
  other.ExportSettings(path);
  const QStringList keys = keys_of(path);
  EXPECT_FALSE(keys.contains("settings/audio_volume"));
  EXPECT_EQ(value_of(path, "registered_hosts/size").toInt(), 0);
  // no temporary file is left beside it
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root())) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST_F(ImportExportTest, ImportFillsTheNamedProfileAndMakesItCurrent) {
  const QString path = file("tesmir.ini");
  {
    Settings source("tesmir");
    source.AddRegisteredHost(console(9, "Attic"));
    source.SetAudioVolume(42);
    source.SetCurrentProfile("tesmir");
    source.ExportSettings(path);
  }
  // a fresh configuration: the profile does not exist yet
  std::filesystem::remove_all(config());
  std::filesystem::create_directories(config());
  write_conf("Rovend-tesmir", "[settings]\nstale_key=1\n");
  Settings settings;
  SignalCount changed(&settings, &Settings::CurrentProfileChanged);
  SignalCount profiles(&settings, &Settings::ProfilesUpdated);
  settings.ImportSettings(path);
  EXPECT_EQ(settings.GetCurrentProfile(), "tesmir");
  EXPECT_EQ(settings.GetProfiles(), QList<QString>{"tesmir"});
  EXPECT_EQ(changed.count(), 1);
  EXPECT_GE(profiles.count(), 1);
  EXPECT_EQ(settings.GetRegisteredHosts().size(), 1);

  Settings tesmir("tesmir");
  EXPECT_EQ(tesmir.GetAudioVolume(), 42);
  EXPECT_FALSE(tesmir.GetSettings()->contains("settings/stale_key"));
  EXPECT_EQ(tesmir.GetSettings()->value("settings/this_profile").toString(), "tesmir");
  ASSERT_EQ(tesmir.GetRegisteredHosts().size(), 1);
  EXPECT_EQ(tesmir.GetRegisteredHosts()[0].GetAPKey(), "ap-secret-text");
}

TEST_F(ImportExportTest, EmptyProfileNameFillsTheDefaultProfile) {
  const QString path = file("default.ini");
  write_conf("Rovend-tesmir", "[settings]\naudio_volume=11\n");
  {
    Settings settings;
    settings.SetAudioVolume(55);
    settings.SetCurrentProfile("tesmir");
    settings.SetCurrentProfile("");
    settings.ExportSettings(path);  // holds profiles = [tesmir], this_profile = ""
    settings.SetCurrentProfile("second");
    settings.SetAudioVolume(66);
  }
  Settings named("tesmir");
  named.ImportSettings(path);
  EXPECT_EQ(named.GetCurrentProfile(), "");

  Settings fresh;
  EXPECT_EQ(fresh.GetAudioVolume(), 55);
  // the default store took the export's profile list: "second" came later and is gone
  EXPECT_EQ(fresh.GetProfiles(), QList<QString>{"tesmir"});
  EXPECT_EQ(Settings("tesmir").GetAudioVolume(), 11);
}

TEST_F(ImportExportTest, RefusedImportsChangeNothing) {
  write_conf("Rovend", "[settings]\naudio_volume=33\n");
  std::ofstream(root() / "unrelated.ini") << "[other]\nkey=1\n";
  std::ofstream(root() / "evil.ini") << "[settings]\nthis_profile=../../escape\naudio_volume=1\n";
  std::ofstream(root() / "long.ini") << "[settings]\nthis_profile=" << std::string(80, 'x') << "\n";
  std::ofstream(root() / "placebo_only.ini") << "[placebo_settings]\ndeband=yes\n";
  std::filesystem::create_directories(root() / "folder.ini");
  const char* refused[] = {"missing.ini", "unrelated.ini", "evil.ini", "long.ini", "placebo_only.ini", "folder.ini"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    Settings settings;
    SignalCount changed(&settings, &Settings::CurrentProfileChanged);
    settings.ImportSettings(file(name));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(settings.GetAudioVolume(), 33);
    EXPECT_EQ(settings.GetCurrentProfile(), "");
  }
  EXPECT_FALSE(std::filesystem::exists(config() / "escape.conf"));
  EXPECT_FALSE(std::filesystem::exists(config() / "Rovend" / ("Rovend-" + std::string(80, 'x') + ".conf")));

  Settings settings;
  settings.SetPlaceboDebandIterations(3);
  for (const char* name : {"missing.ini", "unrelated.ini", "default.ini"}) {
    SCOPED_TRACE(name);
    if (std::string(name) == "default.ini") settings.ExportSettings(file(name));  // a profile file, no render keys
    settings.ImportPlaceboSettings(file(name));
    EXPECT_EQ(Settings().GetPlaceboDebandIterations(), 3);
  }
}

TEST_F(ImportExportTest, RenderParametersRoundTripForEveryProfile) {
  const QString exported = file("placebo");
  {
    Settings settings;
    settings.SetPlaceboDebandIterations(4);
    settings.SetPlaceboPreset(Custom);
    settings.SetPlaceboFrameMixer(FrameMixerLinear);
    settings.ExportPlaceboSettings(exported);
  }
  const QString path = exported + ".ini";
  const QStringList keys = keys_of(path);
  ASSERT_FALSE(keys.isEmpty());
  for (const QString& key : keys) EXPECT_TRUE(key.startsWith("placebo_settings/")) << key.toStdString();
  EXPECT_EQ(value_of(path, "placebo_settings/deband_iterations").toInt(), 4);

  // a file of an earlier version with the frame mixer among the render parameters
  std::ofstream(root() / "legacy.ini") << "[placebo_settings]\ndeband_iterations=2\nframe_mixer=hermite\n";
  Settings tesmir("tesmir");
  tesmir.ImportPlaceboSettings(file("legacy.ini"));
  EXPECT_EQ(tesmir.GetPlaceboDebandIterations(), 2);
  EXPECT_EQ(Settings().GetPlaceboDebandIterations(), 2);
  EXPECT_EQ(tesmir.GetSettings()->value("settings/placebo_frame_mixer").toString(), "hermite");
  EXPECT_FALSE(store("pl_render_params")->contains("placebo_settings/frame_mixer"));
  EXPECT_EQ(tesmir.GetRenderSnapshot()->frame_mixer, FrameMixerHermite);
  EXPECT_EQ(tesmir.GetRenderSnapshot()->placebo_values.value("deband_iterations"), "2");
}

}  // namespace
