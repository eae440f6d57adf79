// The client back-end with a scripted window and scripted sessions: the hardware decoder choice, the quit texts,
// sessions from creation to their end, the close and stop orders, and profile switches.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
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
#include "steamtools/steamtools.h"
#include "support/config_folder_test.h"
#include "support/scripted_discovery.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Points at the running fixture's calls_ from SetUp to TearDown and is null outside a test. The
// scripted classes write through it without checking, so whatever might still call them has to be
// gone before TearDown clears it.
std::vector<std::string>* g_calls = nullptr;  // the calls of the scripted window and sessions, in order
QStringList g_messages;  // the Qt messages that reached the handler in force before the back-end's (no session)

// Keeps the text alone; severity and context are dropped, so tests compare whole message strings
// and cannot tell a warning from a debug line.
void capture_message(QtMsgType, const QMessageLogContext&, const QString& message) { g_messages << message; }

// The internet set-up as the connection thread runs it: each answers with the next scripted result, or waits until a
// cancel releases it (each cancel releases one set-up, also one that starts after it).
class ScriptedSetUp {
 public:
  // Runs on the back-end's connection thread while the test thread calls the other methods, hence
  // the mutex around each member. Waiting on the condition variable gives the mutex up, which is
  // what lets Cancel in while a set-up is blocked here.
  RovendErrorCode Run(const QString& duid, bool ps5) {
    std::unique_lock<std::mutex> lock(m_);
    asked_.push_back(duid.toStdString() + (ps5 ? " ps5" : " ps4"));
    // Remembered for the whole test once it has happened. InternetSetUpResults checks it at the
    // end, because a set-up that blocked the GUI thread would freeze the interface.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) on_gui_thread_ = true;
    // A scripted result wins over a pending cancel: the call returns without touching cancels_, so
    // that cancel remains for a later set-up that has no result queued.
    if (!results_.empty()) {
      const RovendErrorCode r = results_.front();
      results_.pop_front();
      return r;
    }
    // The predicate tests a count and not a mere wake-up, so a cancel that came before the wait is
    // not lost. With Cancel first, cancels_ is 1, the wait returns at once and the count goes back
    // to 0.
    cv_.wait(lock, [this] { return cancels_ > 0; });
    --cancels_;
    return ROVEND_ERR_CANCELED;
  }
  // The stop flag is kept for the tests to read and has no influence on the release. All waiters
  // are woken, but the first to get the lock takes the count back down, so after one Cancel the
  // others find 0 and go on waiting.
  void Cancel(bool stop) {
    std::lock_guard<std::mutex> lock(m_);
    ++cancels_;
    stop_flags_.push_back(stop);
    cv_.notify_all();
  }
  // Call this before the session is created. It wakes no one, and a Run that is already waiting
  // looks at cancels_ and not at the queue.
  void Answer(RovendErrorCode r) {
    std::lock_guard<std::mutex> lock(m_);
    results_.push_back(r);
  }
  // Returns a copy made under the lock, since a set-up may append to the list from its own thread
  // while the test compares it.
  std::vector<std::string> asked() {
    std::lock_guard<std::mutex> lock(m_);
    return asked_;
  }
  std::vector<bool> stop_flags() {
    std::lock_guard<std::mutex> lock(m_);
    return stop_flags_;
  }
  bool on_gui_thread() {
    std::lock_guard<std::mutex> lock(m_);
    return on_gui_thread_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<RovendErrorCode> results_;
  int cancels_ = 0;
  std::vector<std::string> asked_;
  std::vector<bool> stop_flags_;
  bool on_gui_thread_ = false;
};

// Stands in for a stream session: it writes each order to the shared log and does no networking.
// The tests play the console's side by emitting the session's signals themselves, for example
// SessionQuit to end it.
class ScriptedSession : public BackendSession {
 public:
  ScriptedSession(QObject* parent, bool throw_on_start, ScriptedSetUp* setup = nullptr)
      : BackendSession(parent), throw_on_start_(throw_on_start), setup_(setup) {}
  // Passing the cancel on is what lets a blocked set-up return. With a null setup_ the order is
  // merely logged.
  void CancelPsnConnection(bool stop) override {
    g_calls->push_back(std::string("cancel ") + (stop ? "1" : "0"));
    if (setup_) setup_->Cancel(stop);
  }
  void SetInputBlock(InputBlock block) override { g_calls->push_back("block " + std::to_string(int(block))); }
  void SendFeedbackState() override {}
  // Logged before the throw, so a failed start still leaves "start" in the list and a test can see
  // that the back-end got that far.
  void Start() override {
    g_calls->push_back("start");
    if (throw_on_start_) throw std::runtime_error("no route");
  }
  // Nothing but a log entry: the session stays current after it until a test emits SessionQuit.
  // CloseAndStopOrders relies on this to send several orders to one session.
  void Stop() override { g_calls->push_back("stop"); }
  void GoToBed() override { g_calls->push_back("bed"); }
  void GoHome() override { g_calls->push_back("home"); }
  void SetLoginPIN(const QString& pin) override { g_calls->push_back("pin " + pin.toStdString()); }
  bool IsConnected() const override { return connected; }
  // Public so that a test can change the answer at any time. It starts as true, so a fresh session
  // counts as connected when the window is asked to close.
  bool connected = true;

 private:
  bool throw_on_start_;
  ScriptedSetUp* setup_;
};

// Stands in for the main window. Orders go to the shared log as short strings, so one list shows
// how window calls and session calls interleave; the public fields below script the answers to the
// back-end's questions.
class ScriptedWindow : public BackendWindow {
 public:
  void setStreamMaxFPS(unsigned int fps) override { g_calls->push_back("fps " + std::to_string(fps)); }
  bool openglBackend() const override { return opengl; }
  bool nvidiaCard() const override { return false; }
  void* vulkanHwDeviceCtx() override { return vulkan_ctx; }
  // Null by default, which makes the decoder choice drop vulkan and end at software, seen as
  // "build " with an empty name. A test that wants "build vulkan" sets any non-null address.
  void* vulkan_ctx = nullptr;
  void armVerbosePlaceboQuietWindow() override { g_calls->push_back("arm"); }
  void presentStartupWarmupFrame(unsigned int w, unsigned int h, bool hdr) override {
    g_calls->push_back("warmup " + std::to_string(w) + "x" + std::to_string(h) + (hdr ? " hdr" : ""));
  }
  void resetPlaceboQueue() override { g_calls->push_back("reset"); }
  void requestOverlayUpdate() override { g_calls->push_back("overlay"); }
  void setSettings(Settings* s) override { settings = s; }
  // The window owns the frame it is given and frees it here, otherwise each presented frame would
  // leak. The frame struct is a by-value copy, so av_frame_free clears the pointer in the copy.
  void presentFrame(rovend_ffmpeg_frame_t frame, int, long long) override { av_frame_free(&frame.frame); }
  bool isFullScreen() const override { return fullscreen; }
  void resizeWindow(int w, int h) override { g_calls->push_back("resize " + std::to_string(w) + "x" + std::to_string(h)); }
  void setMaximumWindowSize(int w, int h) override {
    g_calls->push_back("max " + std::to_string(w) + "x" + std::to_string(h));
  }
  void normalTime() override { g_calls->push_back("normal"); }
  void maximizeWindow() override { g_calls->push_back("maximized"); }
  // Only the size is logged. A saved QRect(10, 20, 640, 360) appears as "geometry 640x360", so a
  // wrong position would not show in these tests.
  void setWindowGeometry(const QRect& g) override {
    g_calls->push_back("geometry " + std::to_string(g.width()) + "x" + std::to_string(g.height()));
  }
  bool fullscreen = false;
  bool opengl = false;
  Settings* settings = nullptr;
};

class BackendTest : public client_test::ConfigFolderTest {
 protected:
  // Creates the one application object the process may have and leaves it alive for later suites.
  // The early return keeps a second instance from being made when one already exists.
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    // Installed before any back-end, so the back-end's handler passes session-less messages on to it.
    qInstallMessageHandler(capture_message);
    // Static because QCoreApplication keeps references to argc and argv, which must stay valid as
    // long as the application object lives.
    static int argc = 1;
    static char arg0[] = "test_qmlbackend";
    static char* argv[] = {arg0, nullptr};
    new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    ConfigFolderTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only. Without this check the
    // fixture would go on to open settings although the configuration folder was not prepared.
    if (HasFatalFailure()) return;
    g_calls = &calls_;
    settings_ = std::make_unique<Settings>();
    BackendPorts ports;
    // Replaces the creation of real sessions. The throw comes before the log entry, so a failed
    // build leaves no "build" line, and the entry holds the decoder name the back-end settled on.
    ports.make_session = [this](const StreamSessionConnectInfo& info, QObject* parent) -> BackendSession* {
      if (throw_on_build_) throw std::runtime_error("bad record");
      calls_.push_back("build " + info.hw_decoder.toStdString());
      // Recorded as token/account, so a reconnection test can tell whether the new session was
      // given the refreshed credentials or the old ones.
      built_tokens_.push_back(info.psn_token.toStdString() + "/" + info.psn_account_id.toStdString());
      // The parent handed in by the back-end becomes the QObject parent. last_ does not own the
      // session and dangles once that session has been deleted.
      last_ = new ScriptedSession(parent, throw_on_start_, &setup_);
      return last_;
    };
    ports.controller_manager = [] { return nullptr; };
    // Captures nothing and writes through g_calls, so the script does not depend on the fixture
    // object. The key is logged as received, which shows that the registration key's text goes out
    // unchanged.
    discovery_->on_wakeup = [](const QString& host, const QByteArray& key, bool ps5) {
      g_calls->push_back("wakeup " + host.toStdString() + " " + key.toStdString() + (ps5 ? " ps5" : " ps4"));
    };
    ports.discovery = discovery_;
    ports.connect_to_host = [this](int index, const QString& nickname) {
      calls_.push_back("connect " + std::to_string(index) + " '" + nickname.toStdString() + "'");
    };
    // Rows for which this returns true are not shown and must not be counted when a row number is
    // worked out; AutoConnectExpiryFindsTheConsoleRowByNickname uses a console named "Hidden" for
    // that.
    ports.psn_row_skipped = [](const PsnHost& host) { return host.GetName() == "Hidden"; };
    // Offers neither cuda nor d3d11va, so an automatic choice ends at vulkan, or at software when
    // the window has no Vulkan context.
    ports.decoders = [] { return QStringList{"none", "vulkan", "auto"}; };
    ports.inhibit_sleep = [this] { calls_.push_back("inhibit"); };
    // Answers before it returns, so one reconnectAttempt call runs the whole attempt including its
    // outcome, and tests can check the state on the next line.
    ports.refresh_token = [this](const QString& token, std::function<void(TokenRefreshResult, const QString&)> done) {
      calls_.push_back("refresh " + token.toStdString());
      if (refresh_result_ == TokenRefreshResult::Success) {
        // The store is written before done runs, because the callback restarts the session with
        // the credentials it finds there. In the other order the new session would be built with
        // "old-token".
        settings_->SetPsnAuthToken("fresh-token");
        settings_->SetPsnAccountId("fresh-account");
      }
      done(refresh_result_, "offline");
    };
    ports.release_sleep = [this] { calls_.push_back("release"); };
    ports.psn_connect = [this](StreamSession*, const QString& duid, bool ps5) { return setup_.Run(duid, ps5); };
    // Kept so that MakeBackend can build further back-ends from the same ports within one test.
    ports_ = ports;
    MakeBackend();
  }

  // Destroys the old back-end before it builds the new one, so two never share the window and the
  // settings. Tests that store an auto-connect console call it again, to get a back-end that
  // starts with that console in its store.
  void MakeBackend() {
    backend_.reset();
    backend_ = std::make_unique<QmlBackend>(settings_.get(), &window_, nullptr, ports_);
    // Connected after construction, so signals sent by the constructor are not logged. The
    // connections have no context object and end with the back-end, which TearDown destroys while
    // calls_ still exists.
    QObject::connect(backend_.get(), &WindowBackend::sessionChanged, [this](WindowSession* s) {
      calls_.push_back(s ? "changed session" : "changed none");
    });
    QObject::connect(backend_.get(), &QmlBackend::error, [this](const QString& t, const QString& m) {
      calls_.push_back("error " + t.toStdString() + ": " + m.toStdString());
    });
    QObject::connect(backend_.get(), &QmlBackend::sessionError, [this](const QString& t, const QString& m) {
      calls_.push_back("quit " + t.toStdString() + ": " + m.toStdString());
    });
    QObject::connect(backend_.get(), &QmlBackend::sessionStopDialogRequested, [this] { calls_.push_back("ask"); });
  }

  // The order matters: the back-end holds a raw pointer to the settings and goes first, and
  // sessions waiting for deferred deletion are destroyed while g_calls is still valid. Only then
  // may the log pointer be cleared and the base class clean up.
  void TearDown() override {
    backend_.reset();
    settings_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    g_calls = nullptr;
    ConfigFolderTest::TearDown();
  }

  // A connection record that needs no internet set-up, as its duid is empty; tests turn it into an
  // internet record by setting duid. The target 1000100 lies above 999999 and so counts as a PS5,
  // and the video profile gives the "fps 60" and "resize 1280x720" entries.
  StreamSessionConnectInfo info(const QString& nickname = "Den") {
    StreamSessionConnectInfo i(settings_.get(), 1000100, "127.0.0.1", nickname, QByteArray(16, 'r'),
                               QByteArray(16, 'm'), QString(), QString(), false, false, false, false);
    i.video_profile.width = 1280;
    i.video_profile.height = 720;
    i.video_profile.max_fps = 60;
    return i;
  }

  // Returns the log and empties it in one step, so each expectation sees just the calls made since
  // the last take.
  std::vector<std::string> take() { return std::exchange(calls_, {}); }

  // Runs the GUI thread's events until pred holds (generous: the set-up's result crosses two threads).
  static bool SpinUntil(const std::function<bool()>& pred, int timeout_ms = 20000) {
    // Measured on the steady clock, so a change of the system time can neither cut the wait short
    // nor stretch it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      // The condition is tested once more at the deadline, as it may have become true since the
      // loop's own test.
      if (std::chrono::steady_clock::now() >= end) return pred();
      // Results from the connection thread arrive as events of the GUI thread, so they have to be
      // pumped here; a plain sleep would never see them. The short sleep after it keeps the loop
      // from using a full core.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // A registered console of that MAC's last byte and nickname, made the auto-connect console.
  void SetAutoConnect(uint8_t mac_last, const char* nickname) {
    // Zeroed first, so a value of 7 gives the address 00:00:00:00:00:07, and two consoles in a
    // test differ by that byte alone. The nickname is cut to the field's size and always
    // terminated.
    rovend_registered_host_t h{};
    h.server_mac[5] = mac_last;
    std::snprintf(h.server_nickname, sizeof(h.server_nickname), "%s", nickname);
    RegisteredHost host(h);
    settings_->AddRegisteredHost(host);
    settings_->SetAutoConnectHost(host.GetServerMAC().ToByteArray());
  }

  std::vector<std::string> calls_;
  ScriptedSetUp setup_;  // outlives every back-end of the test
  std::unique_ptr<Settings> settings_;
  // Declared before backend_, hence destroyed after it: the back-end keeps a raw pointer to the
  // window.
  ScriptedWindow window_;
  std::unique_ptr<QmlBackend> backend_;
  std::shared_ptr<client_test::ScriptedDiscovery> discovery_ = std::make_shared<client_test::ScriptedDiscovery>();
  BackendPorts ports_;
  // The session built most recently, not owned. After a second createSession it refers to the new
  // one, so a test that needs the earlier session must save the pointer first.
  ScriptedSession* last_ = nullptr;
  bool throw_on_build_ = false, throw_on_start_ = false;
  TokenRefreshResult refresh_result_ = TokenRefreshResult::Error;
  std::vector<std::string> built_tokens_;

  // An internet session stopped for a suspend, its end seen, and the PC awake again: the reconnection runs.
  void StartReconnection() {
    // The credentials are stored before the session is made: the old token and account let a test
    // recognise stale values later, and without a refresh token an attempt fails at once.
    settings_->SetPsnAuthToken("old-token");
    settings_->SetPsnAccountId("old-account");
    settings_->SetPsnRefreshToken("refresh-1");
    StreamSessionConnectInfo internet = info();
    internet.duid = "00112233";
    backend_->createSession(internet);
    // The suspend has to be announced before the quit. An end seen in that order is remembered for
    // reconnection on resume, where a plain quit would simply end the session.
    backend_->goToSleep();
    emit last_->SessionQuit(1, "");
    backend_->resumeFromSleep();
    ASSERT_TRUE(backend_->reconnecting());
    ASSERT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::WaitingForInternet);
    // Both logs are emptied so that the caller counts its own attempt's entries alone and not
    // those of the session that was just stopped.
    take();
    built_tokens_.clear();
  }
};

using Calls = std::vector<std::string>;

// Checks the decoder choice without a back-end. Example: "cuda" is configured but the list holds
// just "none" and "auto", so the choice falls back to auto with one log line, auto finds nothing
// to pick, and the result is the empty name, which means software.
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
    // Handed over as a callback, so the choice asks for the context when it needs it. Capturing c
    // by reference is fine because the call ends within the same loop turn.
    facts.vulkan_context = [&] { return c.vulkan_ctx; };
    const DecoderChoice choice = ChooseHardwareDecoder(c.hw, c.decoders, facts);
    EXPECT_EQ(choice.hw.toStdString(), c.expected.toStdString());
    // Joining the lines checks their number, text and order in one comparison, and a failure
    // prints them all.
    EXPECT_EQ(choice.lines.join("|").toStdString(), c.lines.join("|").toStdString());
  }
}

TEST(SessionQuitText, Table) {
  // Indexed by the quit reason, so an entry's position is its meaning. The empty entries at 1 and
  // 12 are ends that produce no message.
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
    // An empty table entry expects no text at all, not even the heading line; the test looks at
    // the first character to tell.
    const std::string expected = *texts[reason] ? std::string("Rovend Session has quit:\n") + texts[reason] : "";
    EXPECT_EQ(SessionQuitText(reason, QString()).toStdString(), expected);
  }
  // A number outside the table reads as "Unknown". The next two lines show that a reason string is
  // appended in quotes, except where the code has no text: reason 12 stays empty even with "x".
  EXPECT_EQ(SessionQuitText(99, QString()).toStdString(), "Rovend Session has quit:\nUnknown");
  EXPECT_EQ(SessionQuitText(8, "x").toStdString(), "Rovend Session has quit:\nCtrl failed to connect\nReason: \"x\"");
  EXPECT_EQ(SessionQuitText(12, "x").toStdString(), "");
}

TEST_F(BackendTest, SessionStartsAndASecondIsRefused) {
  // Used just for its address, to give the window a non-null Vulkan context.
  static int device_context;
  window_.vulkan_ctx = &device_context;
  backend_->createSession(info());
  // The order is part of the contract: the frame rate is set before the session is built, the
  // window is sized and warmed up before the start, and the session is announced and sleep
  // inhibited after the start has succeeded.
  EXPECT_EQ(take(), (Calls{"fps 60", "build vulkan", "arm", "resize 1280x720", "warmup 1280x720", "start", "overlay",
                           "changed session", "inhibit"}));
  ASSERT_NE(backend_->currentSession(), nullptr);
  // A second request while a session is current is dropped before its first side effect, so not
  // even the "fps" entry appears.
  backend_->createSession(info());
  EXPECT_TRUE(take().empty());
}

TEST_F(BackendTest, BuildAndStartFailures) {
  throw_on_build_ = true;
  backend_->createSession(info());
  // A failed build stops right after the frame rate: the window is not armed or resized, and no
  // session change is announced because none had become current.
  EXPECT_EQ(take(), (Calls{"fps 60", "error Stream failed: Failed to initialize Stream Session: bad record"}));
  EXPECT_EQ(backend_->currentSession(), nullptr);
  throw_on_build_ = false;
  throw_on_start_ = true;
  backend_->createSession(info());
  // A failed start has more to undo. The frame queue is reset and the session withdrawn with
  // "changed none" before the error is reported, so whoever handles the error finds no current
  // session. Sleep was not inhibited yet, so there is no "release".
  EXPECT_EQ(take(), (Calls{"fps 60", "build ", "arm", "resize 1280x720", "warmup 1280x720", "start", "reset", "overlay",
                           "changed none", "error Stream failed: Failed to start Stream Session: no route"}));
  EXPECT_EQ(backend_->currentSession(), nullptr);
}

TEST_F(BackendTest, CloseAndStopOrders) {
  // With no session there is nothing to ask or stop, so the window may close at once.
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
  // One session serves all the cases, since the scripted Stop does not end it.
  backend_->createSession(info());
  take();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.action));
    settings_->SetDisconnectAction(c.action);
    last_->connected = c.connected;
    // False keeps the window open until the stop has run its course. The question is put for a
    // connected session; with Ask and no connection the session is stopped directly, and with
    // Sleep the console is sent to bed before the stop.
    EXPECT_FALSE(backend_->closeRequested());
    EXPECT_EQ(take(), c.calls);
  }
  backend_->stopSession(true);
  EXPECT_EQ(take(), (Calls{"bed", "stop"}));
  backend_->stopSession(false);
  EXPECT_EQ(take(), (Calls{"stop"}));
}

TEST_F(BackendTest, QuitTearsDownAndTellsWhy) {
  // Reasons 8 and 3 have a text and give a "quit" entry ahead of the teardown; 1 and 12 have none,
  // so the session goes without a message. "release" closes each list, as the sleep inhibition of
  // the start must be given back.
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
    EXPECT_EQ(backend_->currentSession(), nullptr);
  }
  // a quit of a session that is no longer current changes nothing
  backend_->createSession(info());
  // The quit defers the session's deletion, and no deferred deletes are run in this test, so the
  // old pointer can still emit a late signal.
  ScriptedSession* old = last_;
  emit old->SessionQuit(1, "");
  backend_->createSession(info());
  take();
  QObject::connect(old, &WindowSession::SessionQuit, [] {});  // still alive until the event loop deletes it
  emit old->SessionQuit(8, "late");
  EXPECT_TRUE(take().empty());
  EXPECT_NE(backend_->currentSession(), nullptr);
}

// The end of a session is recorded in the wake state only when a suspend is under way:
// GoingToSleep becomes SessionEndedWhileGoingToSleep, while Awake stays Awake. The resume can then
// tell that a session was cut off by the sleep.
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
  // The signal's flag decides the route. With false the PIN of the record is sent and no dialog
  // opens; with true the dialog is requested and the stored PIN is not sent again.
  emit last_->LoginPINRequested(false);
  EXPECT_EQ(take(), Calls{"pin 1234"});
  emit last_->LoginPINRequested(true);
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(take().empty());
}

TEST_F(BackendTest, TwoProfileSwitchesKeepTheCallersStoreAndReleaseTheFirstSwitchs) {
  // Three Settings objects take part: the caller's, which the fixture owns, and one for each
  // switch, which the back-end makes. Window, QML facade and back-end must all refer to the
  // newest, or a screen would edit the wrong profile.
  Settings* caller = settings_.get();
  caller->SetCurrentProfile("first");
  Settings* first = backend_->currentSettings();
  ASSERT_NE(first, caller);
  EXPECT_EQ(first->GetProfileName(), "first");
  EXPECT_EQ(window_.settings, first);
  EXPECT_EQ(backend_->qmlSettings()->settings(), first);
  first->SetCurrentProfile("second");
  // From here on first is a dangling pointer and is no longer used. Flushing the deletion now
  // makes later use of the old object by the back-end more likely to show.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the first switch's object goes here
  Settings* second = backend_->currentSettings();
  EXPECT_EQ(second->GetProfileName(), "second");
  EXPECT_EQ(backend_->qmlSettings()->settings(), second);
  // the caller's object is still usable and no longer drives the back-end
  caller->SetAudioVolume(5);
  // The first switch detached the back-end from this object, so a profile change on it must not
  // pull the back-end away from "second".
  caller->SetCurrentProfile("third");
  EXPECT_EQ(backend_->currentSettings(), second);
  backend_->qmlSettings()->setAudioVolume(44);
  EXPECT_EQ(second->GetAudioVolume(), 44);
}

TEST_F(BackendTest, StartupWindowSizing) {
  // The custom size 800x450 applies to the custom type alone. A window already in full screen gets
  // no size order whatever the type, and a stream width of 0 with Zoom yields none either.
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
    // Keeps the calls that change the window's size and drops "fps", "warmup" and the rest.
    // rfind(x, 0) == 0 is a prefix test, so "max" also lets an unexpected "maximized" through,
    // which would then fail the comparison.
    for (const std::string& call : take())
      if (call.rfind("resize", 0) == 0 || call.rfind("max", 0) == 0 || call == "normal" || call.rfind("geometry", 0) == 0)
        sizing.push_back(call);
    EXPECT_EQ(sizing, c.calls);
    // Ends the session so that the next case's createSession is not refused.
    emit last_->SessionQuit(1, "");
  }
}

TEST_F(BackendTest, ReconnectionToleratesFiveFailuresAndGivesUpAtTheSixth) {
  StartReconnection();
  int expired = 0;
  QObject::connect(backend_.get(), &QmlBackend::psnCredsExpired, [&] { ++expired; });
  for (int i = 1; i <= 5; ++i) {
    // The third attempt is refused as unauthorised and the others fail with a plain error, to show
    // that both kinds raise the same counter and that only the refusal signals expired
    // credentials.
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
  // six refreshes, then the window leaves the connection page (maximized: no saved geometry); no session
  const Calls calls = take();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls.back(), "maximized");
}

// A missing refresh token cannot mend itself, so the first attempt gives up without using the five
// tolerated failures. The log has no "refresh" entry, which shows the port was not even called.
TEST_F(BackendTest, ReconnectionWithoutARefreshTokenFails) {
  StartReconnection();
  settings_->SetPsnRefreshToken("");
  backend_->reconnectAttempt();
  EXPECT_EQ(take(), Calls{"maximized"});
  EXPECT_FALSE(backend_->reconnecting());
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::ConnectFailed);
}

TEST_F(BackendTest, RefreshedTokensRestartTheSessionFromTheStore) {
  StartReconnection();
  refresh_result_ = TokenRefreshResult::Success;
  backend_->reconnectAttempt();
  EXPECT_FALSE(backend_->reconnecting());
  // StartReconnection emptied the list, so exactly one session was built by the attempt, and its
  // credentials are those the refresh port wrote to the store.
  ASSERT_EQ(built_tokens_.size(), 1u);
  EXPECT_EQ(built_tokens_[0], "fresh-token/fresh-account");
  EXPECT_NE(backend_->currentSession(), nullptr);
}

TEST_F(BackendTest, AProfileSwitchEndsTheReconnectionWithoutAStateChange) {
  StartReconnection();
  backend_->reconnectAttempt();
  ASSERT_EQ(backend_->reconnectTries(), 1);
  // The reconnection belongs to the old profile's credentials and stops with them. Unlike giving
  // up after failures, this leaves connectState as it was and does not touch it with
  // ConnectFailed.
  settings_->SetCurrentProfile("other");
  EXPECT_FALSE(backend_->reconnecting());
  EXPECT_EQ(backend_->reconnectTries(), 0);
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::WaitingForInternet);
}

}  // namespace

namespace {

// Lists the methods of the class itself as "return-type signature" in meta-object order. Starting
// at methodOffset leaves out what the base classes bring along. A method with a default argument
// appears twice, as in wakeUpHost(int,QString) followed by wakeUpHost(int).
std::vector<std::string> own_methods(const QMetaObject& mo, QMetaMethod::MethodType type) {
  std::vector<std::string> out;
  for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
    const QMetaMethod m = mo.method(i);
    if (m.methodType() == type) out.push_back(std::string(m.typeName()) + " " + m.methodSignature().toStdString());
  }
  return out;
}

}  // namespace

// Pins what QML can see of the back-end: names, parameter types and order of signals, operations,
// properties and the enumeration. QML looks these up by name at run time, so a renamed member
// would compile and fail only when the interface uses it.
TEST_F(BackendTest, MetaObjectHoldsTheInterfaceVocabularyInOrder) {
  const QMetaObject& mo = QmlBackend::staticMetaObject;
  const std::vector<std::string> signals_expected = {
      "void sessionChanged(StreamSession*)",
      "void psnConnect(StreamSession*,QString,bool)",
      "void showPsnView()",
      "void connectStateChanged()",
      "void controllersChanged()",
      "void currentControllerMappingChanged()",
      "void currentControllerTypeChanged()",
      "void controllerMappingInProgressChanged()",
      "void controllerMappingDefaultMappingChanged()",
      "void controllerMappingButtonSelected(QString)",
      "void controllerMappingAlteredChanged()",
      "void controllerMappingSteamControllerSelected()",
      "void enableAnalogStickMappingChanged()",
      "void discoveryEnabledChanged()",
      "void hostsChanged()",
      "void hiddenHostsChanged()",
      "void psnTokenChanged()",
      "void psnCredsExpired()",
      "void autoConnectChanged()",
      "void wakeupStartInitiated()",
      "void wakeupStartFailed()",
      "void windowTypeUpdated(WindowType)",
      "void error(QString,QString)",
      "void sessionError(QString,QString)",
      "void sessionPinDialogRequested()",
      "void sessionStopDialogRequested()",
      "void registDialogRequested(QString,bool,QString)",
      "void psnLoginAccountIdDone(QString)",
      "void psnLoginAccountIdError(QString)",
  };
  const std::vector<std::string> methods_expected = {
      "void deleteHost(int)",
      "void wakeUpHost(int,QString)",
      "void wakeUpHost(int)",
      "void addManualHost(int,QString)",
      "void hideHost(QString,QString)",
      "void unhideHost(QString)",
      "bool registerHost(QString,QString,QString,QString,bool,int,QJSValue)",
      "void connectToHost(int,QString)",
      "void connectToHost(int)",
      "void stopSession(bool)",
      "void sessionGoHome()",
      "void enterPin(QString)",
      "QUrl psnLoginUrl()",
      "bool checkPsnRedirectURL(QUrl)",
      "bool handlePsnLoginRedirect(QUrl)",
      "void stopAutoConnect()",
      "void setConsolePin(int,QString)",
      "QString openPsnLink()",
      "QString openPlaceboOptionsLink()",
      "void initPsnAuth(QUrl,QJSValue)",
      "void psnCancel(bool)",
      "void refreshPsnToken()",
      "void beginControllerMapping(bool)",
      "void creatingControllerMapping(bool)",
      "void updateButton(int,QString,int)",
      "void controllerMappingSelectButton()",
      "void controllerMappingReset()",
      "void controllerMappingQuit()",
      "void controllerMappingButtonQuit()",
      "void controllerMappingApply()",
      "void autoRegister()",
      "void createSteamShortcut(QString,QString,QJSValue,QString)",
  };
  EXPECT_EQ(own_methods(mo, QMetaMethod::Signal), signals_expected);
  // The operations must be invokable methods and not slots; declaring one as a slot would move it
  // from the next list into this one.
  EXPECT_EQ(own_methods(mo, QMetaMethod::Slot), std::vector<std::string>{});
  EXPECT_EQ(own_methods(mo, QMetaMethod::Method), methods_expected);
  // Signals take indices 0 to 28 of the class's own methods, the operations 29 to 60.
  ASSERT_EQ(mo.methodCount() - mo.methodOffset(), 61);
  // The three names pin the borders: 28 is the last of 29 signals, 29 the first and 60 the last of
  // 32 operations, together 61.
  EXPECT_EQ(mo.method(mo.methodOffset() + 28).name(), "psnLoginAccountIdError");
  EXPECT_EQ(mo.method(mo.methodOffset() + 29).name(), "deleteHost");
  EXPECT_EQ(mo.method(mo.methodOffset() + 60).name(), "createSteamShortcut");

  // The three constant properties have no notify signal, and each of the others names one. A QML
  // binding on a changing property without such a signal would go stale.
  struct Prop {
    const char* name;
    const char* type;
    bool writable, constant;
    const char* notify;
  } props[] = {
      {"window", "QmlMainWindow*", false, true, ""},
      {"settings", "QmlSettings*", false, true, ""},
      {"session", "StreamSession*", false, false, "sessionChanged"},
      {"controllers", "QList<QmlController*>", false, false, "controllersChanged"},
      {"discoveryEnabled", "bool", true, false, "discoveryEnabledChanged"},
      {"hosts", "QVariantList", false, false, "hostsChanged"},
      {"hiddenHosts", "QVariantList", false, false, "hiddenHostsChanged"},
      {"autoConnect", "bool", false, false, "autoConnectChanged"},
      {"connectState", "QmlBackend::PsnConnectState", true, false, "connectStateChanged"},
      {"currentControllerMapping", "QVariantList", false, false, "currentControllerMappingChanged"},
      {"currentControllerType", "QString", false, false, "currentControllerTypeChanged"},
      {"controllerMappingDefaultMapping", "bool", false, false, "controllerMappingDefaultMappingChanged"},
      {"controllerMappingInProgress", "bool", false, false, "controllerMappingInProgressChanged"},
      {"controllerMappingAltered", "bool", false, false, "controllerMappingAlteredChanged"},
      {"enableAnalogStickMapping", "bool", true, false, "enableAnalogStickMappingChanged"},
      {"psnSignInAvailable", "bool", false, true, ""},
  };
  // Asserted before the loop, which pairs table rows with properties by position and would
  // otherwise compare the wrong ones.
  ASSERT_EQ(mo.propertyCount() - mo.propertyOffset(), static_cast<int>(std::size(props)));
  EXPECT_FALSE(backend_->property("psnSignInAvailable").toBool()) << "this build names no sign-in service";
  for (size_t i = 0; i < std::size(props); ++i) {
    SCOPED_TRACE(props[i].name);
    const QMetaProperty p = mo.property(mo.propertyOffset() + static_cast<int>(i));
    EXPECT_STREQ(p.name(), props[i].name);
    EXPECT_STREQ(p.typeName(), props[i].type);
    EXPECT_TRUE(p.isReadable());
    EXPECT_EQ(p.isWritable(), props[i].writable);
    EXPECT_EQ(p.isConstant(), props[i].constant);
    // Asked for only when there is one; a property without a notify signal compares as the empty
    // string.
    EXPECT_EQ(p.hasNotifySignal() ? p.notifySignal().name().toStdString() : std::string(), props[i].notify);
  }

  ASSERT_EQ(mo.enumeratorCount() - mo.enumeratorOffset(), 1);
  const QMetaEnum e = mo.enumerator(mo.enumeratorOffset());
  EXPECT_STREQ(e.name(), "PsnConnectState");
  EXPECT_TRUE(e.isScoped());
  const char* keys[] = {"NotStarted",        "WaitingForInternet",     "InitiatingConnection", "LinkingConsole",
                        "RegisteringConsole", "RegistrationFinished",  "DataConnectionStart",  "DataConnectionFinished",
                        "ConnectFailed",      "ConnectFailedStart",    "ConnectFailedConsoleUnreachable"};
  ASSERT_EQ(e.keyCount(), 11);
  // Each value equals its position, so inserting a state in the middle shifts the rest. Other
  // tests rely on the numbers: LinkingConsole is 3, and ConnectFailed, ConnectFailedStart and
  // ConnectFailedConsoleUnreachable are 8, 9 and 10.
  for (int i = 0; i < 11; ++i) {
    EXPECT_STREQ(e.key(i), keys[i]);
    EXPECT_EQ(e.value(i), i);
  }
}

// The registered module as the interface's files import it: no version, the singleton with its enumeration and
// properties, and the three types QML may name but never create.
TEST_F(BackendTest, QmlSeesTheSingletonAndTheUncreatableTypes) {
  // Stored before the back-end is rebuilt, so that autoConnect starts out true and the script has
  // something to switch off.
  SetAutoConnect(7, "Den");
  MakeBackend();
  {
    // In a scope of its own, so that the engine is destroyed first and the checks after it prove
    // that the back-end survived.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQml
import org.mervale.rovending
QtObject {
  property int state: Rovend.PsnConnectState.LinkingConsole
  property bool facade: Rovend.settings !== null
  property bool noSession: Rovend.session === null
  property int controllers: Rovend.controllers.length
  property bool autoConnect: Rovend.autoConnect
  property bool discovery: Rovend.discoveryEnabled
  function stop() { Rovend.stopAutoConnect() }
})", QUrl("qrc:/surface.qml"));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    // The value 3 is LinkingConsole, which shows that the script resolved the scoped enumeration
    // through the singleton.
    EXPECT_EQ(object->property("state").toInt(), 3);
    EXPECT_TRUE(object->property("facade").toBool());
    EXPECT_TRUE(object->property("noSession").toBool());
    EXPECT_EQ(object->property("controllers").toInt(), 0);
    EXPECT_TRUE(object->property("autoConnect").toBool());
    EXPECT_TRUE(object->property("discovery").toBool());
    QMetaObject::invokeMethod(object.get(), "stop");
    // The script's property is a binding, so it turns false only if stopAutoConnect also emitted
    // the notify signal. The back-end's own value is checked next to it.
    EXPECT_FALSE(object->property("autoConnect").toBool());
    EXPECT_FALSE(backend_->autoConnect());

    // The import succeeds while creation fails: the names are there for type checks and
    // enumerations, and the objects themselves come from C++.
    for (const char* type : {"RovendWindow", "RovendSettings", "RovendSession"}) {
      SCOPED_TRACE(type);
      QQmlComponent make(&engine);
      make.setData(QByteArray("import org.mervale.rovending\n") + type + " {}\n", QUrl("qrc:/make.qml"));
      std::unique_ptr<QObject> made(make.create());
      EXPECT_EQ(made, nullptr);
      EXPECT_TRUE(make.isError());
    }
  }
  // The engine is gone; the back-end is still the window's.
  EXPECT_EQ(QQmlEngine::objectOwnership(backend_.get()), QQmlEngine::CppOwnership);
  EXPECT_NE(backend_->qmlSettings(), nullptr);
}

TEST_F(BackendTest, AutoConnectConsoleArmsTheInternetFallbackOnlyWithANickname) {
  struct Case {
    const char* name;
    uint8_t mac;
    const char* nickname;
    bool auto_connect, armed;
  } cases[] = {
      {"none", 0, "", false, false},
      {"mac and nickname", 9, "Den", true, true},
      {"mac without nickname", 9, "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_.reset();
    backend_.reset();
    // Clears the stored settings between cases, otherwise the console of the second case would
    // still be registered in the third.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Rovend", "Rovend").clear();
    settings_ = std::make_unique<Settings>();
    if (c.mac) SetAutoConnect(c.mac, c.nickname);
    // Built without MakeBackend, so no signals are logged and the list holds what the ports
    // report.
    backend_ = std::make_unique<QmlBackend>(settings_.get(), &window_, nullptr, ports_);
    EXPECT_EQ(backend_->autoConnect(), c.auto_connect);
    EXPECT_TRUE(backend_->autoConnectTimer()->isSingleShot());
    EXPECT_EQ(backend_->autoConnectTimer()->interval(), 5000);
    // The timer runs in all three cases, even with no console configured; whether its expiry does
    // anything is decided when it fires.
    EXPECT_TRUE(backend_->autoConnectTimer()->isActive());
    backend_->setPsnHosts({{"aa", PsnHost("aa", "Den", true)}});
    take();
    g_messages.clear();
    // Runs the expiry handler at once instead of waiting 5000 ms. The signal carries a private
    // argument and cannot be emitted from outside QTimer, so it is invoked by name.
    QMetaObject::invokeMethod(backend_->autoConnectTimer(), "timeout", Qt::DirectConnection);
    EXPECT_EQ(take(), c.armed ? Calls{"connect 0 ''"} : Calls{});
  }
}

TEST_F(BackendTest, AutoConnectExpiryFindsTheConsoleRowByNickname) {
  // The row number counts LAN rows first and then the shown internet rows in key order. Third
  // case: 2 LAN rows, "01" Other shown as row 2, "02" Hidden skipped, so "03" Den is row 3. In the
  // fourth case "05" comes before "09" whatever the insertion order, giving row 0.
  struct Case {
    const char* name;
    int lan_hosts;
    QMap<QString, PsnHost> psn;
    Calls expected;
    bool warned;
  } cases[] = {
      {"empty list", 2, {}, {}, true},
      {"no such name", 0, {{"01", PsnHost("01", "Other", true)}}, {}, true},
      {"after LAN rows and shown internet rows", 2,
       {{"03", PsnHost("03", "Den", true)}, {"01", PsnHost("01", "Other", true)}, {"02", PsnHost("02", "Hidden", true)}},
       {"connect 3 ''"}, false},
      {"first match in key order", 0,
       {{"09", PsnHost("09", "Den", false)}, {"05", PsnHost("05", "Den", true)}}, {"connect 0 ''"}, false},
      {"nickname compared exactly", 0, {{"01", PsnHost("01", "den", true)}}, {}, true},
  };
  SetAutoConnect(4, "Den");
  MakeBackend();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    discovery_->host_count = c.lan_hosts;
    backend_->setPsnHosts(c.psn);
    take();
    g_messages.clear();
    backend_->autoConnectExpired();
    EXPECT_EQ(take(), c.expected);
    EXPECT_EQ(g_messages.contains("Couldn't find PSN host with the requested nickname: Den"), c.warned) << g_messages.join("|").toStdString();
  }
}

// A session for a console woken for an automatic start waits for it, resending the wake-up datagram every second.
TEST_F(BackendTest, WakeAndStartWaitsAndResends) {
  QSignalSpy initiated(backend_.get(), &QmlBackend::wakeupStartInitiated);
  QSignalSpy failed(backend_.get(), &QmlBackend::wakeupStartFailed);
  // Equal to the nickname that info() puts in the record, and that match is what makes the new
  // session wait for the console instead of starting.
  backend_->setWakeupStartNickname("Den");
  StreamSessionConnectInfo record = info();
  record.regist_key = "1a2b3c4d";
  backend_->createSession(record);
  EXPECT_EQ(initiated.count(), 1);
  EXPECT_TRUE(backend_->wakeupStart());
  EXPECT_EQ(backend_->wakeupStartTimer()->interval(), 25000);
  EXPECT_TRUE(backend_->wakeupStartTimer()->isSingleShot());
  EXPECT_TRUE(backend_->wakeupStartTimer()->isActive());
  EXPECT_EQ(backend_->wakeupResendTimer()->interval(), 1000);
  EXPECT_TRUE(backend_->wakeupResendTimer()->isActive());
  // Built, not started, not announced.
  Calls calls = take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "start"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "changed session"), 0);

  // Called directly, so the test need not wait for the one-second interval.
  backend_->wakeupResendExpired();
  EXPECT_EQ(take(), Calls{"wakeup 127.0.0.1 1a2b3c4d ps5"});
  discovery_->wakeup_error = "network unreachable";
  g_messages.clear();
  backend_->wakeupResendExpired();
  EXPECT_EQ(take(), Calls{"wakeup 127.0.0.1 1a2b3c4d ps5"});
  EXPECT_TRUE(g_messages.contains("Failed to resend Wakeup packet: network unreachable")) << g_messages.join("|").toStdString();
  // A failed datagram is logged and the timer goes on, since the network may be back at the next
  // try.
  EXPECT_TRUE(backend_->wakeupResendTimer()->isActive());

  // The 25 s wait ends: the interface hears of it, and the resend stops at its next expiry without sending.
  QMetaObject::invokeMethod(backend_->wakeupStartTimer(), "timeout", Qt::DirectConnection);
  // A real expiry would have stopped this single-shot timer, but invoking the signal by hand does
  // not. The resend handler checks whether the timer is still running, so it has to be stopped
  // here.
  backend_->wakeupStartTimer()->stop();
  EXPECT_EQ(failed.count(), 1);
  backend_->wakeupResendExpired();
  EXPECT_EQ(take(), Calls{});
  EXPECT_FALSE(backend_->wakeupResendTimer()->isActive());
}

TEST_F(BackendTest, WakeupResendTable) {
  // The console type comes from the target number alone, with the border between 999999 and
  // 1000000. A record without an address sends nothing but keeps the resend timer running.
  struct Case {
    const char* name;
    QString host;
    RovendTarget target;
    Calls expected;
  } cases[] = {
      {"PS5 above 999999", "10.0.0.5", static_cast<RovendTarget>(1000000), {"wakeup 10.0.0.5 00ff ps5"}},
      {"PS4 at 999999 and below", "10.0.0.5", static_cast<RovendTarget>(999999), {"wakeup 10.0.0.5 00ff ps4"}},
      {"no address: nothing this time", "", static_cast<RovendTarget>(1000000), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend_->setWakeupStartNickname("Den");
    StreamSessionConnectInfo record = info();
    record.host = c.host;
    record.target = c.target;
    record.regist_key = "00ff";
    backend_->createSession(record);
    take();
    backend_->wakeupResendExpired();
    EXPECT_EQ(take(), c.expected);
    EXPECT_TRUE(backend_->wakeupResendTimer()->isActive());
    // Drops the waiting session; while it is current, the next case's createSession would be
    // refused.
    backend_->stopAutoConnect();
  }
}

// Cancelling the automatic connection during a wake-and-start drops the waiting session without announcing it.
TEST_F(BackendTest, StopAutoConnectDuringWakeAndStart) {
  SetAutoConnect(3, "Den");
  MakeBackend();
  QSignalSpy auto_changed(backend_.get(), &QmlBackend::autoConnectChanged);
  backend_->setWakeupStartNickname("Den");
  backend_->createSession(info());
  EXPECT_EQ(auto_changed.count(), 1);  // the session's creation ends the automatic connection
  EXPECT_FALSE(backend_->autoConnect());
  take();
  backend_->stopAutoConnect();
  // The signal is sent again although autoConnect was already false, because stopping also ends
  // the waiting session and the interface has to leave its waiting page.
  EXPECT_EQ(auto_changed.count(), 2);
  EXPECT_EQ(backend_->currentSession(), nullptr);
  EXPECT_FALSE(backend_->wakeupStart());
  EXPECT_FALSE(backend_->wakeupStartTimer()->isActive());
  // The log stays empty, with no "changed none", since the waiting session had not been announced
  // either.
  EXPECT_EQ(take(), Calls{});
  // The resend timer is not stopped by the cancel itself. It notices at its next expiry that the
  // wait is over, sends nothing and stops.
  backend_->wakeupResendExpired();
  EXPECT_FALSE(backend_->wakeupResendTimer()->isActive());
  // The next session starts at once.
  backend_->createSession(info());
  calls_ = take();
  // The record carries the same nickname as before, so an immediate start also shows that the
  // cancel cleared the wake-up nickname.
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "start"), 1);
}

// An internet console's session waits for its connection set-up: discovery off, the connection page, the state.
TEST_F(BackendTest, InternetSessionHandsOverToTheConnectionSetUp) {
  struct Case {
    bool auto_regist;
    QmlBackend::PsnConnectState state;
  } cases[] = {{false, QmlBackend::PsnConnectState::InitiatingConnection},
               {true, QmlBackend::PsnConnectState::RegisteringConsole}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auto_regist);
    // Made anew for each case, so the counts start at zero.
    QSignalSpy connect_spy(backend_.get(), &QmlBackend::psnConnect);
    QSignalSpy page(backend_.get(), &QmlBackend::showPsnView);
    StreamSessionConnectInfo record = info();
    record.duid = "00aa11bb";
    record.auto_regist = c.auto_regist;
    take();
    backend_->createSession(record);
    EXPECT_FALSE(backend_->discoveryEnabled());
    EXPECT_EQ(page.count(), 1);
    EXPECT_EQ(backend_->connectState(), c.state);
    ASSERT_EQ(connect_spy.count(), 1);
    // The arguments are the session, the duid and the console type; the type is true here because
    // the record's target 1000100 counts as a PS5.
    EXPECT_EQ(connect_spy[0][1].toString(), "00aa11bb");
    EXPECT_TRUE(connect_spy[0][2].toBool());
    calls_ = take();
    EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "start"), 0);
    // The data connection's progress reaches the state.
    emit last_->DataHolepunchProgress(false);
    EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::DataConnectionStart);
    emit last_->DataHolepunchProgress(true);
    EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::DataConnectionFinished);
    // No result was scripted, so the set-up is still blocked and this releases it. The session
    // goes once the result has reached the GUI thread, and the next case needs it gone to create
    // its own.
    backend_->psnCancel(false);
    ASSERT_TRUE(SpinUntil([&] { return backend_->currentSession() == nullptr; }));
    EXPECT_TRUE(backend_->discoveryEnabled());
  }
}

// The set-up's result on the GUI thread: the session starts, or goes (never announced) with discovery on again.
TEST_F(BackendTest, InternetSetUpResults) {
  QObject::connect(backend_.get(), &QmlBackend::connectStateChanged, [this] {
    calls_.push_back("state " + std::to_string(static_cast<int>(backend_->connectState())));
  });
  settings_->SetGeometry(QRect(10, 20, 800, 600));
  // State 2 is InitiatingConnection. The set-up may have answered by the time this is compared,
  // but its result needs the event loop, so the first list ends here for each case.
  const Calls built{"fps 60", "build ", "state 2"};
  // After success the remaining steps of a normal start follow the state change to 3. HOST_DOWN
  // and HOST_UNREACH have states of their own, 9 and 10, and leave the window alone; TIMEOUT ends
  // in the general failure 8, which first restores the saved 800x600 geometry.
  struct Case {
    RovendErrorCode result;
    Calls then;
  } cases[] = {
      {ROVEND_ERR_SUCCESS,
       {"state 3", "arm", "resize 1280x720", "warmup 1280x720", "start", "overlay", "changed session", "inhibit"}},
      {ROVEND_ERR_HOST_DOWN, {"state 9"}},
      {ROVEND_ERR_HOST_UNREACH, {"state 10"}},
      {ROVEND_ERR_TIMEOUT, {"geometry 800x600", "normal", "state 8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    StreamSessionConnectInfo record = info();
    record.duid = "00aa11bb";
    // Queued before the session exists, because a set-up that finds no result begins to wait for a
    // cancel.
    setup_.Answer(c.result);
    take();
    backend_->createSession(record);
    EXPECT_EQ(take(), built);
    ASSERT_TRUE(SpinUntil([&] { return backend_->psnSetupsRunning() == 0; }));
    EXPECT_EQ(take(), c.then);
    if (c.result == ROVEND_ERR_SUCCESS) {
      ASSERT_NE(backend_->currentSession(), nullptr);
      EXPECT_FALSE(backend_->discoveryEnabled()) << "discovery stays off for a running internet session";
      emit last_->SessionQuit(1, "");
    } else {
      EXPECT_EQ(backend_->currentSession(), nullptr);
      EXPECT_TRUE(backend_->discoveryEnabled());
    }
  }
  // One request for each of the four cases, each with the duid and console type of its record.
  EXPECT_EQ(setup_.asked(), std::vector<std::string>(4, "00aa11bb ps5"));
  EXPECT_FALSE(setup_.on_gui_thread());
}

TEST_F(BackendTest, CancellingTheSetUpEndsItAndTheBackEndEndsARunningOne) {
  backend_->psnCancel(false);  // no session: nothing
  EXPECT_TRUE(take().empty());
  StreamSessionConnectInfo record = info();
  record.duid = "00aa11bb";
  record.target = 1000;  // a PS4
  backend_->createSession(record);
  // Becomes null when the object is deleted, so the test can tell a destroyed session from one
  // that was merely dropped.
  QPointer<ScriptedSession> session = last_;
  take();
  backend_->psnCancel(false);
  ASSERT_TRUE(SpinUntil([&] { return backend_->psnSetupsRunning() == 0; }));
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::ConnectFailed);
  EXPECT_EQ(backend_->currentSession(), nullptr);
  EXPECT_TRUE(backend_->discoveryEnabled());
  EXPECT_EQ(take(), (Calls{"cancel 0", "maximized"})) << "no saved geometry: the window is maximized";
  // Pumping events by hand outside a running event loop does not carry out deferred deletions, so
  // they are sent explicitly before the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(session.isNull());
  EXPECT_EQ(setup_.asked(), std::vector<std::string>{"00aa11bb ps4"});

  // A back-end destroyed during a set-up cancels it (with its notifications) instead of waiting for it forever.
  backend_->createSession(record);
  ASSERT_EQ(backend_->psnSetupsRunning(), 1);
  backend_.reset();
  // The first flag comes from psnCancel(false), the second from the destructor, which cancels with
  // true.
  EXPECT_EQ(setup_.stop_flags(), (std::vector<bool>{false, true}));
}

// A set-up whose session ended some other way meanwhile: its late result leaves the session made since alone.
TEST_F(BackendTest, AStaleSetUpResultLeavesTheNextSessionAlone) {
  StreamSessionConnectInfo record = info();
  record.duid = "00aa11bb";
  backend_->createSession(record);
  // Ends the session while its set-up is still blocked in Run, so the set-up outlives the session
  // it was started for.
  emit last_->SessionQuit(1, "");
  ASSERT_EQ(backend_->currentSession(), nullptr);
  backend_->createSession(info());
  ASSERT_NE(backend_->currentSession(), nullptr);
  // The late result is a cancellation. Applied without checking which session it belongs to, it
  // would take down the local session made above and set ConnectFailed; the state stays
  // InitiatingConnection, as the first session left it.
  setup_.Cancel(false);  // the first set-up returns now
  ASSERT_TRUE(SpinUntil([&] { return backend_->psnSetupsRunning() == 0; }));
  EXPECT_NE(backend_->currentSession(), nullptr);
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::InitiatingConnection);
}

// Only ConnectFailed moves the window; QML writing any other state stores it and signals.
TEST_F(BackendTest, ConnectStateWritesAndTheWindowAfterAFailure) {
  QSignalSpy changed(backend_.get(), &QmlBackend::connectStateChanged);
  // The last rectangle runs from x 10 to x 5, a width of 5 - 10 + 1 = -4, so it counts as no saved
  // geometry and the window is maximized. Here the geometry is set before the return to normal,
  // the reverse of the order at a session's start.
  struct Case {
    QRect saved;
    QmlBackend::PsnConnectState state;
    Calls window;
  } cases[] = {
      {QRect(0, 0, 640, 360), QmlBackend::PsnConnectState::LinkingConsole, {}},
      {QRect(5, 5, 640, 360), QmlBackend::PsnConnectState::ConnectFailed, {"geometry 640x360", "normal"}},
      {QRect(QPoint(10, 10), QPoint(5, 20)), QmlBackend::PsnConnectState::ConnectFailed, {"maximized"}},
  };
  for (const Case& c : cases) {
    settings_->SetGeometry(c.saved);
    changed.clear();
    take();
    // Goes through the meta-object as a write from QML does, and returns false if the value's type
    // does not fit the property.
    ASSERT_TRUE(backend_->setProperty("connectState", QVariant::fromValue(c.state)));
    EXPECT_EQ(backend_->connectState(), c.state);
    // One signal per write, also when the value is unchanged: the third case writes ConnectFailed
    // over ConnectFailed.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(take(), c.window);
  }
}

TEST_F(BackendTest, ConnectedSessionSwitchesDiscoveryOff) {
  backend_->createSession(info());
  EXPECT_TRUE(backend_->discoveryEnabled());
  // The signal alone is not enough: the handler asks IsConnected, so a change to disconnected
  // leaves discovery on. Creating a local session does not switch it off either.
  last_->connected = false;
  emit last_->ConnectedChanged();
  EXPECT_TRUE(backend_->discoveryEnabled());
  last_->connected = true;
  emit last_->ConnectedChanged();
  EXPECT_FALSE(backend_->discoveryEnabled());
}

TEST_F(BackendTest, ProfileSwitchRearmsTheAutoConnectTimerAndReplacesTheSleepHooks) {
  QTimer* first_timer = backend_->autoConnectTimer();
  QPointer<SystemdInhibit> first_inhibit = backend_->sleepInhibit();
  QPointer<WindowsWakeSleep> first_wake = backend_->wakeSleep();
  // Stopped so that an active timer after the switch must be a newly armed one.
  first_timer->stop();
  QSignalSpy discovery(backend_.get(), &QmlBackend::discoveryEnabledChanged);
  QSignalSpy hidden(backend_.get(), &QmlBackend::hiddenHostsChanged);
  // The first of the two expected changes; the second is the switch turning discovery back on for
  // the new profile.
  backend_->setDiscoveryEnabled(false);
  settings_->SetCurrentProfile("second");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_NE(backend_->autoConnectTimer(), first_timer);
  EXPECT_TRUE(backend_->autoConnectTimer()->isActive());
  // The guarded pointers turn null once the old hooks are deleted. Hooks left over from the first
  // profile would answer a suspend alongside the new ones.
  EXPECT_TRUE(first_inhibit.isNull());
  EXPECT_TRUE(first_wake.isNull());
  EXPECT_NE(backend_->sleepInhibit(), nullptr);
  EXPECT_TRUE(backend_->discoveryEnabled());
  EXPECT_EQ(discovery.count(), 2);
  EXPECT_EQ(hidden.count(), 1);
}

// The Steam shortcut from QML: each message reaches the callback as (message, ok, done), the pictures of the
// interface's resources are stored as the entry's artwork, and an undefined callback still creates the entry.
TEST_F(BackendTest, SteamShortcutReportsThroughTheCallbackAndStoresTheArtwork) {
  const QString steam = QString::fromStdString((root() / "Steam").string());
  // The least a Steam folder needs for this test: one user's config directory, in which the
  // shortcuts can be stored.
  QDir().mkpath(steam + "/userdata/42/config");
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(R"(
import QtQml
import org.mervale.rovending
QtObject {
  property var log: []
  function create(name, options, dir) {
    Rovend.createSteamShortcut(name, options, (m, ok, done) => { log.push([m, ok, done]); }, dir);
  }
  function createSilently(name, options, dir) { Rovend.createSteamShortcut(name, options, undefined, dir); }
})", QUrl("qrc:/steam.qml"));
  std::unique_ptr<QObject> object(component.create());
  ASSERT_NE(object, nullptr) << component.errorString().toStdString();
  // The newest callback entry as (message, ok, done), or an empty list if there is none yet, so a
  // missing report fails the comparison instead of crashing.
  const auto last = [&] {
    const auto log = object->property("log").toList();
    return log.isEmpty() ? QVariantList{} : log.back().toList();
  };

  QMetaObject::invokeMethod(object.get(), "create", Q_ARG(QVariant, "rovend-ng"), Q_ARG(QVariant, ""),
                            Q_ARG(QVariant, QString(steam + "/nowhere")));
  EXPECT_EQ(last(), (QVariantList{"[E] Steam does not exist, cannot create Steam Shortcut", false, true}));

  QMetaObject::invokeMethod(object.get(), "create", Q_ARG(QVariant, "rovend-ng"), Q_ARG(QVariant, ""),
                            Q_ARG(QVariant, steam));
  EXPECT_EQ(last(), (QVariantList{"[I] Added Steam entry: rovend-ng", true, true}));
  QMetaObject::invokeMethod(object.get(), "create", Q_ARG(QVariant, "rovend-ng p2"), Q_ARG(QVariant, ""),
                            Q_ARG(QVariant, steam));
  // Same executable and same empty options as the first call, so the existing entry is renamed,
  // and the list read back below has one entry.
  EXPECT_EQ(last(), (QVariantList{"[I] Updated Steam entry: rovend-ng p2", true, true}));
  const auto log = object->property("log").toList();
  // A message that reports a failure must also be the final one; nothing may follow a failed step.
  for (const auto& m : log) EXPECT_TRUE(m.toList().at(1).toBool() || m.toList().at(2).toBool());

  // A separate instance reads the shortcuts back from the folder, so the check covers what was
  // written and not what the back-end remembers.
  steam::SteamTools tools(nullptr, nullptr, steam);
  auto list = tools.parseShortcuts();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].getExe(), QCoreApplication::applicationFilePath());
  const QString id = QString::number((*list)[0].appId());
  EXPECT_EQ(QDir(tools.gridDir()).entryList({id + "*.png"}, QDir::Files).size(), 5) << "five pictures of the resources";

  QMetaObject::invokeMethod(object.get(), "createSilently", Q_ARG(QVariant, "rovend-ng p3"),
                            Q_ARG(QVariant, "--profile=p3"), Q_ARG(QVariant, steam));
  list = tools.parseShortcuts();
  ASSERT_TRUE(list);
  // The different launch options make this a second entry beside the first, where "rovend-ng p2"
  // with equal options replaced it.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[1].getLaunchOptions(), "--profile=p3");
  // The undefined callback was not called, and the log from the earlier calls is unchanged.
  EXPECT_EQ(object->property("log").toList().size(), log.size());
}
