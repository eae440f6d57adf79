// The client back-end with a scripted window and scripted sessions: the hardware decoder choice, the quit texts,
// sessions from creation to their end, the close and stop orders, and profile switches.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qmlbackend/choice.h"
#include "qmlbackend/qmlbackend.h"
#include "qmlbackend/session.h"
#include "settings/settings.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

std::vector<std::string>* g_calls = nullptr;  // the calls of the scripted window and sessions, in order

class ScriptedSession : public BackendSession {
 public:
  ScriptedSession(QObject* parent, bool throw_on_start) : BackendSession(parent), throw_on_start_(throw_on_start) {}
  void SetInputBlock(int block) override { g_calls->push_back("block " + std::to_string(block)); }
  void SendFeedbackState() override {}
  void Start() override {
    g_calls->push_back("start");
    if (throw_on_start_) throw std::runtime_error("no route");
  }
  void Stop() override { g_calls->push_back("stop"); }
  void GoToBed() override { g_calls->push_back("bed"); }
  void GoHome() override { g_calls->push_back("home"); }
  void SetLoginPIN(const QString& pin) override { g_calls->push_back("pin " + pin.toStdString()); }
  bool IsConnected() const override { return connected; }
  bool connected = true;

 private:
  bool throw_on_start_;
};

class ScriptedWindow : public BackendWindow {
 public:
  void setStreamMaxFPS(unsigned int fps) override { g_calls->push_back("fps " + std::to_string(fps)); }
  bool openglBackend() const override { return opengl; }
  bool nvidiaCard() const override { return false; }
  void* vulkanHwDeviceCtx() override { return vulkan_ctx; }
  void* vulkan_ctx = nullptr;
  void armVerbosePlaceboQuietWindow() override { g_calls->push_back("arm"); }
  void presentStartupWarmupFrame(unsigned int w, unsigned int h, bool hdr) override {
    g_calls->push_back("warmup " + std::to_string(w) + "x" + std::to_string(h) + (hdr ? " hdr" : ""));
  }
  void resetPlaceboQueue() override { g_calls->push_back("reset"); }
  void requestOverlayUpdate() override { g_calls->push_back("overlay"); }
  void setSettings(Settings* s) override { settings = s; }
  void presentFrame(rovend_ffmpeg_frame_t frame, int, long long) override { av_frame_free(&frame.frame); }
  bool isFullScreen() const override { return fullscreen; }
  void resizeWindow(int w, int h) override { g_calls->push_back("resize " + std::to_string(w) + "x" + std::to_string(h)); }
  void setMaximumWindowSize(int w, int h) override {
    g_calls->push_back("max " + std::to_string(w) + "x" + std::to_string(h));
  }
  void normalTime() override { g_calls->push_back("normal"); }
  void setWindowGeometry(const QRect& g) override {
    g_calls->push_back("geometry " + std::to_string(g.width()) + "x" + std::to_string(g.height()));
  }
  bool fullscreen = false;
  bool opengl = false;
  Settings* settings = nullptr;
};

class BackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char arg0[] = "test_qmlbackend";
    static char* argv[] = {arg0, nullptr};
    new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    g_calls = &calls_;
    QCoreApplication::setOrganizationName("Rovend");
    QCoreApplication::setApplicationName("Rovend");
    std::string tmpl = (std::filesystem::temp_directory_path() / "rovend-backend-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((root_ / "config").string()));
    settings_ = std::make_unique<Settings>();
    BackendPorts ports;
    ports.make_session = [this](const StreamSessionConnectInfo& info, QObject* parent) -> BackendSession* {
      if (throw_on_build_) throw std::runtime_error("bad record");
      calls_.push_back("build " + info.hw_decoder.toStdString());
      built_tokens_.push_back(info.psn_token.toStdString() + "/" + info.psn_account_id.toStdString());
      last_ = new ScriptedSession(parent, throw_on_start_);
      return last_;
    };
    ports.decoders = [] { return QStringList{"none", "vulkan", "auto"}; };
    ports.inhibit_sleep = [this] { calls_.push_back("inhibit"); };
    ports.refresh_token = [this](const QString& token, std::function<void(TokenRefreshResult, const QString&)> done) {
      calls_.push_back("refresh " + token.toStdString());
      if (refresh_result_ == TokenRefreshResult::Success) {
        settings_->SetPsnAuthToken("fresh-token");
        settings_->SetPsnAccountId("fresh-account");
      }
      done(refresh_result_, "offline");
    };
    ports.release_sleep = [this] { calls_.push_back("release"); };
    backend_ = std::make_unique<QmlBackend>(settings_.get(), &window_, nullptr, ports);
    QObject::connect(backend_.get(), &WindowBackend::sessionChanged, [this](WindowSession* s) {
      calls_.push_back(s ? "changed session" : "changed none");
    });
    QObject::connect(backend_.get(), &QmlBackend::error, [this](const QString& t, const QString& m) {
      calls_.push_back("error " + t.toStdString() + ": " + m.toStdString());
    });
    QObject::connect(backend_.get(), &QmlBackend::sessionErrorShown, [this](const QString& t, const QString& m) {
      calls_.push_back("quit " + t.toStdString() + ": " + m.toStdString());
    });
    QObject::connect(backend_.get(), &QmlBackend::sessionStopDialogRequested, [this] { calls_.push_back("ask"); });
  }

  void TearDown() override {
    backend_.reset();
    settings_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_calls = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  StreamSessionConnectInfo info(const QString& nickname = "Den") {
    StreamSessionConnectInfo i(settings_.get(), 1000100, "127.0.0.1", nickname, QByteArray(16, 'r'),
                               QByteArray(16, 'm'), QString(), QString(), false, false, false, false);
    i.video_profile.width = 1280;
    i.video_profile.height = 720;
    i.video_profile.max_fps = 60;
    return i;
  }

  std::vector<std::string> take() { return std::exchange(calls_, {}); }

  std::filesystem::path root_;
  std::vector<std::string> calls_;
  std::unique_ptr<Settings> settings_;
  ScriptedWindow window_;
  std::unique_ptr<QmlBackend> backend_;
  ScriptedSession* last_ = nullptr;
  bool throw_on_build_ = false, throw_on_start_ = false;
  TokenRefreshResult refresh_result_ = TokenRefreshResult::Error;
  std::vector<std::string> built_tokens_;

  // An internet session stopped for a suspend, its end seen, and the PC awake again: the reconnection runs.
  void StartReconnection() {
    settings_->SetPsnAuthToken("old-token");
    settings_->SetPsnAccountId("old-account");
    settings_->SetPsnRefreshToken("refresh-1");
    StreamSessionConnectInfo internet = info();
    internet.duid = "00112233";
    backend_->createSession(internet);
    backend_->goToSleep();
    emit last_->SessionQuit(1, "");
    backend_->resumeFromSleep();
    ASSERT_TRUE(backend_->reconnecting());
    ASSERT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::WaitingForInternet);
    take();
    built_tokens_.clear();
  }
};

using Calls = std::vector<std::string>;

TEST(DecoderChoice, Table) {
  struct Case {
    const char* name;
    QString hw;
    QStringList decoders;
    bool opengl, nvidia, vulkan_ctx;
    QString expected;
    QStringList lines;
  } cases[] = {
      {"none passes", "none", {"none", "auto"}, false, false, false, "none", {}},
      {"missing configured -> auto -> software", "cuda", {"none", "auto"}, false, false, false, "",
       {"Configured hw decoder cuda is not currently available, falling back to auto"}},
      {"auto picks vulkan", "auto", {"none", "vulkan", "auto"}, false, false, true, "vulkan",
       {"Auto hw decoder selecting vulkan"}},
      {"auto on OpenGL with NVIDIA picks cuda", "auto", {"none", "cuda", "vulkan", "auto"}, true, true, true, "cuda",
       {"Auto hw decoder selecting cuda"}},
      {"vulkan on OpenGL without others", "vulkan", {"none", "vulkan", "auto"}, true, false, true, "",
       {"Renderer backend is OpenGL, falling back from vulkan decoder to software decoder"}},
      {"vulkan on OpenGL to d3d11va", "vulkan", {"none", "d3d11va", "vulkan", "auto"}, true, false, true, "d3d11va",
       {"Renderer backend is OpenGL, falling back from vulkan decoder to d3d11va"}},
      {"no vulkan context, cuda", "vulkan", {"none", "cuda", "vulkan", "auto"}, false, true, false, "cuda",
       {"vulkan video decoding not supported by your gpu driver, retrying other hw video decoders",
        "Falling back to cuda"}},
      {"no vulkan context, nothing else", "auto", {"none", "vulkan", "auto"}, false, false, false, "",
       {"Auto hw decoder selecting vulkan",
        "vulkan video decoding not supported by your gpu driver, retrying other hw video decoders",
        "Falling back to software decoder"}},
      {"empty is software", "", {"none", "vulkan", "auto"}, false, false, true, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderWindowFacts facts;
    facts.has_window = true;
    facts.opengl = c.opengl;
    facts.nvidia = c.nvidia;
    facts.vulkan_context = [&] { return c.vulkan_ctx; };
    const DecoderChoice choice = ChooseHardwareDecoder(c.hw, c.decoders, facts);
    EXPECT_EQ(choice.hw.toStdString(), c.expected.toStdString());
    EXPECT_EQ(choice.lines.join("|").toStdString(), c.lines.join("|").toStdString());
  }
}

TEST(SessionQuitText, Table) {
  const char* texts[] = {"Unknown",
                         "",
                         "Unknown Session Request Error",
                         "Connection Refused in Session Request",
                         "Remote Play on Console is already in use",
                         "Remote Play on Console has crashed",
                         "RP-Version mismatch",
                         "Unknown Ctrl Error",
                         "Ctrl failed to connect",
                         "Connection Refused in Ctrl",
                         "Unknown Error in Stream Connection",
                         "Remote has disconnected from Stream Connection",
                         "",
                         "The Console Registration using PSN has failed"};
  for (int reason = 0; reason <= 13; ++reason) {
    SCOPED_TRACE(reason);
    const std::string expected = *texts[reason] ? std::string("Rovend Session has quit:\n") + texts[reason] : "";
    EXPECT_EQ(SessionQuitText(reason, QString()).toStdString(), expected);
  }
  EXPECT_EQ(SessionQuitText(99, QString()).toStdString(), "Rovend Session has quit:\nUnknown");
  EXPECT_EQ(SessionQuitText(8, "x").toStdString(), "Rovend Session has quit:\nCtrl failed to connect\nReason: \"x\"");
  EXPECT_EQ(SessionQuitText(12, "x").toStdString(), "");
}

TEST_F(BackendTest, SessionStartsAndASecondIsRefused) {
  static int device_context;
  window_.vulkan_ctx = &device_context;
  backend_->createSession(info());
  EXPECT_EQ(take(), (Calls{"fps 60", "build vulkan", "arm", "resize 1280x720", "warmup 1280x720", "start", "overlay",
                           "changed session", "inhibit"}));
  ASSERT_NE(backend_->qmlSession(), nullptr);
  backend_->createSession(info());
  EXPECT_TRUE(take().empty());
}

TEST_F(BackendTest, BuildAndStartFailures) {
  throw_on_build_ = true;
  backend_->createSession(info());
  EXPECT_EQ(take(), (Calls{"fps 60", "error Stream failed: Failed to initialize Stream Session: bad record"}));
  EXPECT_EQ(backend_->qmlSession(), nullptr);
  throw_on_build_ = false;
  throw_on_start_ = true;
  backend_->createSession(info());
  EXPECT_EQ(take(), (Calls{"fps 60", "build ", "arm", "resize 1280x720", "warmup 1280x720", "start", "reset", "overlay",
                           "changed none", "error Stream failed: Failed to start Stream Session: no route"}));
  EXPECT_EQ(backend_->qmlSession(), nullptr);
}

TEST_F(BackendTest, CloseAndStopOrders) {
  EXPECT_TRUE(backend_->closeRequested());
  struct Case {
    DisconnectAction action;
    bool connected;
    Calls calls;
  } cases[] = {
      {DisconnectAction::Ask, true, {"ask"}},
      {DisconnectAction::Sleep, true, {"bed", "stop"}},
      {DisconnectAction::Nothing, true, {"stop"}},
      {DisconnectAction::Ask, false, {"stop"}},
  };
  backend_->createSession(info());
  take();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    settings_->SetDisconnectAction(c.action);
    last_->connected = c.connected;
    EXPECT_FALSE(backend_->closeRequested());
    EXPECT_EQ(take(), c.calls);
  }
  backend_->stopSession(true);
  EXPECT_EQ(take(), (Calls{"bed", "stop"}));
  backend_->stopSession(false);
  EXPECT_EQ(take(), (Calls{"stop"}));
}

TEST_F(BackendTest, QuitTearsDownAndTellsWhy) {
  struct Case {
    int reason;
    const char* text;
    Calls calls;
  } cases[] = {
      {8, "x", {"quit Session has quit: Rovend Session has quit:\nCtrl failed to connect\nReason: \"x\"", "changed none",
                "release"}},
      {3, "", {"quit Session has quit: Rovend Session has quit:\nConnection Refused in Session Request", "changed none",
               "release"}},
      {1, "", {"changed none", "release"}},
      {12, "", {"changed none", "release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    backend_->createSession(info());
    take();
    emit last_->SessionQuit(c.reason, c.text);
    EXPECT_EQ(take(), c.calls);
    EXPECT_EQ(backend_->qmlSession(), nullptr);
  }
  // a quit of a session that is no longer current changes nothing
  backend_->createSession(info());
  ScriptedSession* old = last_;
  emit old->SessionQuit(1, "");
  backend_->createSession(info());
  take();
  QObject::connect(old, &WindowSession::SessionQuit, [] {});  // still alive until the event loop deletes it
  emit old->SessionQuit(8, "late");
  EXPECT_TRUE(take().empty());
  EXPECT_NE(backend_->qmlSession(), nullptr);
}

TEST_F(BackendTest, QuitWhileGoingToSleepMarksTheWakeState) {
  backend_->createSession(info());
  backend_->setWakeState(QmlBackend::GoingToSleep);
  emit last_->SessionQuit(1, "");
  EXPECT_EQ(backend_->wakeState(), QmlBackend::SessionEndedWhileGoingToSleep);
  backend_->setWakeState(QmlBackend::Awake);
  backend_->createSession(info());
  emit last_->SessionQuit(1, "");
  EXPECT_EQ(backend_->wakeState(), QmlBackend::Awake);
}

TEST_F(BackendTest, LoginPinFromTheRecordOrTheDialog) {
  StreamSessionConnectInfo with_pin = info();
  with_pin.initial_login_pin = "1234";
  backend_->createSession(with_pin);
  int dialogs = 0;
  QObject::connect(backend_.get(), &QmlBackend::sessionPinDialogRequested, [&] { ++dialogs; });
  take();
  emit last_->LoginPINRequested(false);
  EXPECT_EQ(take(), Calls{"pin 1234"});
  emit last_->LoginPINRequested(true);
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(take().empty());
}

TEST_F(BackendTest, TwoProfileSwitchesKeepTheCallersStoreAndReleaseTheFirstSwitchs) {
  Settings* caller = settings_.get();
  caller->SetCurrentProfile("first");
  Settings* first = backend_->currentSettings();
  ASSERT_NE(first, caller);
  EXPECT_EQ(first->GetProfileName(), "first");
  EXPECT_EQ(window_.settings, first);
  EXPECT_EQ(backend_->qmlSettings()->settings(), first);
  first->SetCurrentProfile("second");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the first switch's object goes here
  Settings* second = backend_->currentSettings();
  EXPECT_EQ(second->GetProfileName(), "second");
  EXPECT_EQ(backend_->qmlSettings()->settings(), second);
  // the caller's object is still usable and no longer drives the back-end
  caller->SetAudioVolume(5);
  caller->SetCurrentProfile("third");
  EXPECT_EQ(backend_->currentSettings(), second);
  backend_->qmlSettings()->setAudioVolume(44);
  EXPECT_EQ(second->GetAudioVolume(), 44);
}

TEST_F(BackendTest, StartupWindowSizing) {
  struct Case {
    const char* name;
    WindowType type;
    bool fullscreen;
    QRect geometry;
    unsigned int width;
    Calls calls;
  } cases[] = {
      {"selected resolution", WindowType::SelectedResolution, false, {}, 1280, {"resize 1280x720"}},
      {"custom", WindowType::CustomResolution, false, {}, 1280, {"resize 800x450", "max 800x450"}},
      {"manual with geometry", WindowType::AdjustManually, false, QRect(10, 20, 640, 360), 1280,
       {"normal", "geometry 640x360"}},
      {"manual without geometry", WindowType::AdjustManually, false, QRect(), 1280, {"normal"}},
      {"full screen keeps the window", WindowType::CustomResolution, true, {}, 1280, {}},
      {"zoom with zero width", WindowType::Zoom, false, {}, 0, {}},
      {"stretch", WindowType::Stretch, false, {}, 1280, {"resize 1280x720"}},
  };
  settings_->SetCustomResolutionWidth(800);
  settings_->SetCustomResolutionHeight(450);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_->SetWindowType(c.type);
    settings_->SetStreamGeometry(c.geometry);
    window_.fullscreen = c.fullscreen;
    StreamSessionConnectInfo i = info();
    i.video_profile.width = c.width;
    backend_->createSession(i);
    Calls sizing;
    for (const std::string& call : take())
      if (call.rfind("resize", 0) == 0 || call.rfind("max", 0) == 0 || call == "normal" || call.rfind("geometry", 0) == 0)
        sizing.push_back(call);
    EXPECT_EQ(sizing, c.calls);
    emit last_->SessionQuit(1, "");
  }
}

TEST_F(BackendTest, ReconnectionToleratesFiveFailuresAndGivesUpAtTheSixth) {
  StartReconnection();
  int expired = 0;
  QObject::connect(backend_.get(), &QmlBackend::psnCredsExpired, [&] { ++expired; });
  for (int i = 1; i <= 5; ++i) {
    refresh_result_ = i == 3 ? TokenRefreshResult::Unauthorized : TokenRefreshResult::Error;
    backend_->reconnectAttempt();
    EXPECT_TRUE(backend_->reconnecting()) << i;
    EXPECT_EQ(backend_->reconnectTries(), i);
  }
  EXPECT_EQ(expired, 1);  // the refusal read as unauthorised also counts as a failure
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::WaitingForInternet);
  backend_->reconnectAttempt();
  EXPECT_FALSE(backend_->reconnecting());
  EXPECT_EQ(backend_->reconnectTries(), 0);
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::ConnectFailed);
  EXPECT_EQ(take().size(), 6u);  // six refreshes, no session
}

TEST_F(BackendTest, ReconnectionWithoutARefreshTokenFails) {
  StartReconnection();
  settings_->SetPsnRefreshToken("");
  backend_->reconnectAttempt();
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(backend_->reconnecting());
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::ConnectFailed);
}

TEST_F(BackendTest, RefreshedTokensRestartTheSessionFromTheStore) {
  StartReconnection();
  refresh_result_ = TokenRefreshResult::Success;
  backend_->reconnectAttempt();
  EXPECT_FALSE(backend_->reconnecting());
  ASSERT_EQ(built_tokens_.size(), 1u);
  EXPECT_EQ(built_tokens_[0], "fresh-token/fresh-account");
  EXPECT_NE(backend_->qmlSession(), nullptr);
}

TEST_F(BackendTest, AProfileSwitchEndsTheReconnectionWithoutAStateChange) {
  StartReconnection();
  backend_->reconnectAttempt();
  ASSERT_EQ(backend_->reconnectTries(), 1);
  settings_->SetCurrentProfile("other");
  EXPECT_FALSE(backend_->reconnecting());
  EXPECT_EQ(backend_->reconnectTries(), 0);
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::WaitingForInternet);
}

}  // namespace
