// The settings page services: decoders (FFmpeg as installed and the CUDA rule through scripted calls), consoles,
// shortcut texts, profiles, dialogs with import and export, the auto-connect console, the renderer backend, the
// keyboard map, audio devices (scripted overlap and a PulseAudio daemon of the test's own), and the restart.
#include <QFile>
#include <QKeySequence>
#include <QSettings>
#include <QStandardPaths>
#include <QVariantMap>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "fixture.h"
#include "pulse_daemon/daemon.h"

namespace qmlsettings_test {
namespace {

constexpr int kNone = 0, kCuda = 2, kD3d11va = 7, kVulkan = 11, kVaapi = 3;

// A scripted FFmpeg: the listed device types in order, CUDA's steps answering from `fails_at` on, every call logged.
struct ScriptedFfmpeg {
  std::vector<int> types;
  int fails_at = -1;  // 0 device, 1 h264 found, 2 h264 config, 3 hevc found, 4 hevc config
  std::vector<std::string> calls;

  DecoderQueries queries() {
    DecoderQueries q;
    q.next_type = [this](int type) {
      auto it = std::find(types.begin(), types.end(), type);
      if (type == kNone) return types.empty() ? kNone : types.front();
      return (it == types.end() || it + 1 == types.end()) ? kNone : *(it + 1);
    };
    q.type_name = [](int type) -> QString {
      switch (type) {
        case kCuda: return "cuda";
        case kD3d11va: return "d3d11va";
        case kVulkan: return "vulkan";
        case kVaapi: return "vaapi";
        default: return {};
      }
    };
    q.type_by_name = [](const QString& name) {
      if (name == "cuda") return kCuda;
      if (name == "d3d11va") return kD3d11va;
      if (name == "vulkan") return kVulkan;
      return kNone;
    };
    q.create_cuda_device = [this] { return step("device", 0) ? 0 : -1; };
    q.find_decoder = [this](const char* codec) { return step(std::string("find ") + codec, codec[0] == 'h' && codec[1] == '2' ? 1 : 3); };
    q.has_cuda_device_config = [this](const char* codec) {
      return step(std::string("config ") + codec, std::strcmp(codec, "h264") == 0 ? 2 : 4);
    };
    return q;
  }
  bool step(const std::string& name, int index) {
    calls.push_back(name);
    return fails_at < 0 || index < fails_at;
  }
};

TEST_F(FacadeTest, DecoderListFromThisMachinesFfmpeg) {
  const QStringList list = facade_->availableDecoders();
  std::cout << "availableDecoders here: " << list.join(", ").toStdString() << "\n";
  ASSERT_GE(list.size(), 2);
  EXPECT_EQ(list.front(), "none");
  EXPECT_EQ(list.back(), "auto");
  EXPECT_FALSE(list.contains("cuda"));  // no CUDA device on this machine
  for (const QString& name : list) EXPECT_TRUE(QStringList({"none", "auto", "vulkan", "d3d11va"}).contains(name));
}

TEST_F(FacadeTest, DecoderListFollowsTheCudaRule) {
  const std::vector<std::string> all = {"device", "find h264", "config h264", "find hevc", "config hevc"};
  struct Case {
    std::vector<int> types;
    int fails_at;
    QStringList expected;
    size_t calls;
  } cases[] = {
      {{}, -1, {"none", "auto"}, 0},
      {{kCuda, kVaapi, kD3d11va, kVulkan}, -1, {"none", "cuda", "d3d11va", "vulkan", "auto"}, 5},
      {{kCuda, kVulkan}, 0, {"none", "vulkan", "auto"}, 1},
      {{kCuda}, 1, {"none", "auto"}, 2},
      {{kCuda}, 2, {"none", "auto"}, 3},
      {{kCuda}, 3, {"none", "auto"}, 4},
      {{kCuda}, 4, {"none", "auto"}, 5},
      {{kVaapi}, -1, {"none", "auto"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fails_at);
    ScriptedFfmpeg ffmpeg;
    ffmpeg.types = c.types;
    ffmpeg.fails_at = c.fails_at;
    EXPECT_EQ(AvailableDecoders(ffmpeg.queries()), c.expected);
    EXPECT_EQ(ffmpeg.calls, std::vector<std::string>(all.begin(), all.begin() + c.calls));
  }
}

RegisteredHost console(std::uint8_t first, std::uint8_t last, const char* nickname, RovendTarget target) {
  rovend_registered_host_t r{};
  r.target = target;
  std::memcpy(r.server_nickname, nickname, std::strlen(nickname));
  r.server_mac[0] = first;
  r.server_mac[5] = last;
  return RegisteredHost(r);
}

TEST_F(FacadeTest, ConsolesInMacOrderAndDeletedByTheirPosition) {
  settings_->AddRegisteredHost(console(0x20, 1, "Second", 1000));
  settings_->AddRegisteredHost(console(0x0a, 9, "First", 1000100));
  settings_->AddRegisteredHost(console(0x30, 0, "Third", 1000000));
  const QVariantList hosts = facade_->registeredHosts();
  ASSERT_EQ(hosts.size(), 3);
  const QVariantMap first = hosts[0].toMap();
  EXPECT_EQ(first.keys(), (QStringList{"mac", "name", "ps5"}));
  EXPECT_EQ(first["name"].toString(), "First");
  EXPECT_EQ(first["mac"].toString(), "0a0000000009");
  EXPECT_TRUE(first["ps5"].toBool());
  EXPECT_FALSE(hosts[1].toMap()["ps5"].toBool());  // 1000
  EXPECT_TRUE(hosts[2].toMap()["ps5"].toBool());   // 1000000

  // a console stored under the zero MAC (a malformed MAC loads so) is not removed by an index outside the list
  settings_->AddRegisteredHost(console(0, 0, "Zero", 1000));
  ASSERT_EQ(facade_->registeredHosts().size(), 4);
  SignalLog log(facade_.get());
  for (int outside : {-1, 4, 100}) facade_->deleteRegisteredHost(outside);
  EXPECT_EQ(facade_->registeredHosts().size(), 4);
  EXPECT_TRUE(log.names.isEmpty());
  facade_->deleteRegisteredHost(2);  // Second, in MAC order 0, 0a…, 20…, 30…
  QStringList left;
  for (const QVariant& h : facade_->registeredHosts()) left << h.toMap()["name"].toString();
  EXPECT_EQ(left, (QStringList{"Zero", "First", "Third"}));
  EXPECT_EQ(log.names, QStringList{"registeredHostsChanged"});
}

TEST_F(FacadeTest, ShortcutTexts) {
  const QString b1 = Settings::GetRovendControllerButtonName(1), b2 = Settings::GetRovendControllerButtonName(2),
                b4 = Settings::GetRovendControllerButtonName(4);
  struct Case {
    unsigned int v[4];
    QString text;
  } cases[] = {{{1, 0, 0, 0}, b1}, {{0, 2, 0, 3}, b2 + "+" + b4}, {{0, 0, 0, 0}, ""}, {{33, 0, 0, 2}, b1 + "+" + b2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    facade_->setDpadTouchShortcut1(c.v[0]);
    facade_->setDpadTouchShortcut2(c.v[1]);
    facade_->setDpadTouchShortcut3(c.v[2]);
    facade_->setDpadTouchShortcut4(c.v[3]);
    facade_->setStreamMenuShortcut1(c.v[0]);
    facade_->setStreamMenuShortcut2(c.v[1]);
    facade_->setStreamMenuShortcut3(c.v[2]);
    facade_->setStreamMenuShortcut4(c.v[3]);
    EXPECT_EQ(facade_->stringForDpadShortcut(), c.text);
    EXPECT_EQ(facade_->stringForStreamMenuShortcut(), c.text);
    EXPECT_FALSE(c.text.contains(' '));
  }
}

TEST_F(FacadeTest, ProfilesListAndDeletion) {
  EXPECT_EQ(facade_->profiles(), (QStringList{"default", "create new profile"}));
  facade_->setCurrentProfile("tesmir");
  EXPECT_EQ(facade_->profiles(), (QStringList{"default", "tesmir", "create new profile"}));
  SignalLog log(facade_.get());
  facade_->deleteProfile("");
  EXPECT_TRUE(log.names.isEmpty());
  EXPECT_EQ(facade_->profiles().size(), 3);
  facade_->deleteProfile("tesmir");
  EXPECT_EQ(log.count("profilesChanged"), 1);
  EXPECT_EQ(facade_->profiles(), (QStringList{"default", "create new profile"}));
}

TEST_F(FacadeTest, DialogsOfferTheirFoldersAndCancelChangesNothing) {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  facade_->exportSettings();  // cancelled
  EXPECT_EQ(chooser_->kind, "save");
  EXPECT_EQ(chooser_->title, "Export Default Profile To File");
  EXPECT_EQ(chooser_->start, desktop + "/rovend-ng-Default");
  EXPECT_EQ(chooser_->filter, "Settings files (*.ini)");
  facade_->exportPlaceboSettings();
  EXPECT_EQ(chooser_->title, "Export Placebo Renderer Settings To File");
  EXPECT_EQ(chooser_->start, desktop + "/rovend-ng-placebo");

  SignalLog log(facade_.get());
  facade_->importSettings();
  EXPECT_EQ(chooser_->kind, "open");
  EXPECT_EQ(chooser_->title, "Import Profile From File");
  EXPECT_EQ(chooser_->start, downloads);
  facade_->importPlaceboSettings();
  EXPECT_EQ(chooser_->title, "Import Placebo Renderer Settings From File");
  EXPECT_TRUE(log.names.isEmpty());

  testing::internal::CaptureStdout();
  EXPECT_EQ(facade_->chooseSteamBasePath(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Chosen filename: ");
  EXPECT_EQ(chooser_->kind, "folder");
  EXPECT_EQ(chooser_->title, "Choose Steam Base Path");
  chooser_->answers << "/games/Steam";
  testing::internal::CaptureStdout();
  EXPECT_EQ(facade_->chooseSteamBasePath(), "/games/Steam");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Chosen filename: /games/Steam");

  for (const QString& name : {QStringLiteral("exported.ini"), QStringLiteral("exported_placebo.ini")})
    EXPECT_FALSE(QFile::exists(path(name.toStdString())));
}

TEST_F(FacadeTest, ExportAndImportThroughTheDialogs) {
  facade_->setCurrentProfile("tesmir");
  facade_->exportSettings();  // cancelled
  EXPECT_EQ(chooser_->title, "Export tesmir Profile To File");
  EXPECT_TRUE(chooser_->start.endsWith("/rovend-ng-tesmir"));
  facade_->setCurrentProfile("");
  facade_->setAudioVolume(21);
  chooser_->answers << path("profile");
  facade_->exportSettings();
  ASSERT_TRUE(QFile::exists(path("profile.ini")));
  facade_->setAudioVolume(99);
  chooser_->answers << path("profile.ini");
  SignalLog log(facade_.get());
  facade_->importSettings();
  EXPECT_EQ(facade_->audioVolume(), 21);
  EXPECT_EQ(log.count("audioVolumeChanged"), 1);
  EXPECT_EQ(log.count("placeboChanged"), 1);

  facade_->setPlaceboDebandIterations(2);
  chooser_->answers << path("placebo.ini");
  facade_->exportPlaceboSettings();
  facade_->setPlaceboDebandIterations(4);
  chooser_->answers << path("placebo.ini");
  SignalLog placebo(facade_.get());
  facade_->importPlaceboSettings();
  EXPECT_EQ(facade_->placeboDebandIterations(), 2);
  EXPECT_EQ(placebo.count("placeboDebandIterationsChanged"), 1);
  EXPECT_EQ(placebo.count("audioVolumeChanged"), 0);
  EXPECT_EQ(placebo.names.last(), "placeboChanged");
}

TEST_F(FacadeTest, AutoConnectConsoleAndRendererBackend) {
  EXPECT_EQ(facade_->autoConnectMac(), "000000000000");
  settings_->AddRegisteredHost(console(0xab, 0x01, "Den", 1000100));
  facade_->setAutoConnectMac("ab:00 00-00 00 01");  // separators are skipped
  EXPECT_EQ(facade_->autoConnectMac(), "ab0000000001");
  facade_->setAutoConnectMac("");
  EXPECT_EQ(facade_->autoConnectMac(), "000000000000");
  EXPECT_EQ(store()->value("settings/auto_connect_mac").toByteArray(), QByteArray());
  facade_->setAutoConnectMac("cd0000000001");  // not registered
  EXPECT_EQ(facade_->autoConnectMac(), "000000000000");

  struct Case {
    int value;
    int after;
    int signals_;
  } cases[] = {{2, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 1, 1}, {1, 1, 0}, {0, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SignalLog log(facade_.get());
    facade_->setRendererBackend(c.value);
    EXPECT_EQ(facade_->rendererBackend(), c.after);
    EXPECT_EQ(log.count("rendererBackendChanged"), c.signals_);
  }
}

TEST_F(FacadeTest, KeyboardMapChangesBeforeTheCallReturns) {
  const int button = facade_->controllerMapping().front().toMap()["buttonValue"].toInt();
  QString seen;
  QObject::connect(facade_.get(), &QmlSettings::controllerMappingChanged, [&] {
    for (const QVariant& v : facade_->controllerMapping())
      if (v.toMap()["buttonValue"].toInt() == button) seen = v.toMap()["keyName"].toString();
  });
  EXPECT_EQ(facade_->changeControllerKey(button, Qt::Key_F7), "F7");
  EXPECT_EQ(seen, "F7");
  const QVariantMap entry = facade_->controllerMapping().front().toMap();
  EXPECT_EQ(entry.keys(), (QStringList{"buttonName", "buttonValue", "keyName"}));
  EXPECT_EQ(entry["buttonName"].toString(), Settings::GetRovendControllerButtonName(button));
  facade_->clearKeyMapping();
  EXPECT_NE(seen, "F7");
}

TEST_F(FacadeTest, OverlappingAudioRefreshesTheLastToFinishDecides) {
  std::mutex mutex;
  std::condition_variable cv;
  int started = 0;
  std::vector<bool> release(2, false);
  facade_->setAudioLister([&] {
    std::unique_lock lock(mutex);
    const int mine = started++;
    cv.notify_all();
    cv.wait(lock, [&] { return release[mine]; });
    return std::make_pair(QStringList{QStringLiteral("mic %1").arg(mine)}, QStringList{QStringLiteral("out %1").arg(mine)});
  });
  SignalLog log(facade_.get());
  facade_->refreshAudioDevices();
  facade_->refreshAudioDevices();
  EXPECT_TRUE(facade_->availableAudioInDevices().isEmpty());  // the calls return at once
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return started == 2; }));
    release[1] = true;
    cv.notify_all();
  }
  ASSERT_TRUE(SpinUntil([&] { return log.count("audioDevicesChanged") == 1; }));
  EXPECT_EQ(facade_->availableAudioOutDevices(), QStringList{"out 1"});
  {
    std::lock_guard lock(mutex);
    release[0] = true;
    cv.notify_all();
  }
  ASSERT_TRUE(SpinUntil([&] { return log.count("audioDevicesChanged") == 2; }));
  EXPECT_EQ(facade_->availableAudioInDevices(), QStringList{"mic 0"});
  EXPECT_EQ(facade_->availableAudioOutDevices(), QStringList{"out 0"});
  // the profile switch keeps the lists
  Settings other("other");
  facade_->setSettings(&other);
  EXPECT_EQ(facade_->availableAudioInDevices(), QStringList{"mic 0"});
  facade_->setSettings(settings_.get());
}

TEST_F(FacadeTest, AudioListsHoldTheDaemonsDevices) {
  // A PulseAudio daemon of the test's own with one null sink and one null source; SDL speaks to it while it lives.
  test_support::PulseDaemon daemon(
      root() / "pulse",
      "load-module module-null-sink sink_name=qv_out sink_properties=device.description=QvSpeakers\n"
      "load-module module-null-source source_name=qv_in description=QvMicrophone\n");
  ASSERT_TRUE(daemon.ready()) << daemon.failure();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  SignalLog log(facade_.get());
  facade_->refreshAudioDevices();
  ASSERT_TRUE(SpinUntil([&] { return log.count("audioDevicesChanged") == 1; }));
  EXPECT_TRUE(facade_->availableAudioInDevices().contains("QvMicrophone"))
      << facade_->availableAudioInDevices().join(", ").toStdString();
  EXPECT_TRUE(facade_->availableAudioOutDevices().contains("QvSpeakers"))
      << facade_->availableAudioOutDevices().join(", ").toStdString();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The relaunch in a child process: the host program (the same recorder) builds a facade and restarts itself; the
// restarted instance writes down its arguments, chosen environment variables and working folder.
TEST_F(FacadeTest, RestartPassesArgumentsAndDropsTheFallbackSwitch) {
  const std::filesystem::path record = root() / "record.txt";
  const std::filesystem::path work = root() / "work";
  std::filesystem::create_directories(work);
  const pid_t pid = fork();
  if (pid == 0) {
    chdir(work.c_str());
    setenv("ROVEND_FORCE_VULKAN_FALLBACK", "1", 1);
    setenv("ROVEND_FORCE_VULKAN_FALLBACK_REASON", "lost", 1);
    setenv("QV_KEPT", "kept value", 1);
    execl(QV_RELAUNCH_RECORDER, QV_RELAUNCH_RECORDER, "host", record.c_str(), "second arg", "--flag",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // restartApplication returned true
  ASSERT_TRUE(SpinUntil([&] { return read_file(record).find("end\n") != std::string::npos; }, 30000));
  EXPECT_EQ(read_file(record), "arg host\narg " + record.string() +
                                   "\narg second arg\narg --flag\nfallback \nreason \nkept kept value\ncwd " +
                                   std::filesystem::canonical(work).string() + "\nend\n");
}

}  // namespace
}  // namespace qmlsettings_test
