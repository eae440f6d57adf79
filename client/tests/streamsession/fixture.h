// What the stream-session tests share: the application object and the controller manager for the whole program, a
// settings store and log file in fresh folders per test, SDL's disk audio driver writing the played sound to a file
// and reading the microphone from another, the fake console, and waiting while the GUI thread's events run.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "controllermanager/controllermanager.h"
#include "settings/settings.h"
#include "streamsession/connectinfo.h"
#include "streamsession/streamsession.h"
#include "support/config_folder_test.h"
#include "support/fake_console3.h"
#include "support/session_util.h"

namespace stream_test {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char arg0[] = "test_streamsession";
    static char* argv[] = {arg0, nullptr};
    app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setOrganizationName("Rovend");
    QCoreApplication::setApplicationName("Rovend");
    rovend_lib_init();
  }
  void TearDown() override { app.reset(); }
  std::unique_ptr<QCoreApplication> app;
};

// Runs the GUI thread's events until pred holds or the time is up.
inline bool SpinUntil(const std::function<bool()>& pred, int timeout_ms = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= end) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
inline void Spin(int ms) {
  SpinUntil([] { return false; }, ms);
}

// A settings store (support/config_folder_test.h), a log file and two sound files of SDL's disk driver, all in the
// test's fresh folder.
class SessionTest : public client_test::ConfigFolderTest {
 protected:
  void SetUp() override {
    ConfigFolderTest::SetUp();
    if (HasFatalFailure()) return;
    settings = std::make_unique<Settings>();
    ASSERT_TRUE(p3::load_test_keys());
    rovend_net_config()->stream_heartbeat_ms = 200;
    rovend_net_config()->senkusha_connect_timeout_ms = 1000;
    rovend_net_config()->senkusha_timeout_ms = 1500;
    rovend_net_config()->senkusha_ping_timeout_ms = 1000;
    manager = ControllerManager::GetInstance();
  }
  void TearDown() override {
    SpinUntil([] { return false; }, 20);
    if (audio_up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    settings.reset();
    rovend_keys_clear();
    ConfigFolderTest::TearDown();
  }

  // SDL's audio on its disk driver: what is played goes to out.raw, the microphone reads in.raw.
  void StartDiskAudio(const QByteArray& microphone = QByteArray()) {
    const std::string in = (root() / "in.raw").string();
    QFile f(QString::fromStdString(in));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(microphone);
    f.close();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (root() / "out.raw").c_str(), 1);
    setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    audio_up = true;
  }
  QByteArray Played() const {
    QFile f(QString::fromStdString((root() / "out.raw").string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  StreamSessionConnectInfo Info(const std::string& host, RovendTarget target = ROVEND_TARGET_PS5_1,
                                const QString& duid = QString()) {
    QByteArray key("c0ffee12", 8);
    key.append(8, '\0');
    const uint8_t* m = p3::test_morning();
    StreamSessionConnectInfo info(settings.get(), target, QString::fromStdString(host), "Console", key,
                                  QByteArray(reinterpret_cast<const char*>(m), 16), QString(), duid, false, false,
                                  false, false);
    info.hw_decoder.clear();
    info.video_profile.codec = ROVEND_CODEC_H264;  // the fake console's clips are H.264
    info.log_file = QString::fromStdString((root() / "session.log").string());
    info.log_sanitize = false;
    return info;
  }
  std::string LogText() const {
    QFile f(QString::fromStdString((root() / "session.log").string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }
  size_t LogCount(const std::string& needle) const {
    const std::string text = LogText();
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
  }

  std::unique_ptr<Settings> settings;
  ControllerManager* manager = nullptr;
  bool audio_up = false;
};

}  // namespace stream_test
