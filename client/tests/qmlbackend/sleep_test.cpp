// The sleep hook over a private D-Bus daemon standing in for the system bus, with a fake systemd-logind of the
// test's own (on its own thread and connection): the inhibitor taken at a session's start and released at its end,
// PrepareForSleep driving the wake states, the session stopped once per suspend and resumed once; without logind a
// log line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QThread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qmlbackend/qmlbackend.h"
#include "settings/settings.h"
#include "support/config_folder.h"
#include "support/scripted_discovery.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace {

// Calls in the order they happen: the factory in MakeBackend writes "build" plus the host,
// ScriptedSession writes the rest. Tests clear it between phases, so an expectation covers one
// phase only.
std::vector<std::string> g_calls;
QStringList g_log;
void collect(QtMsgType, const QMessageLogContext&, const QString& m) { g_log << m; }

// The class info sets the D-Bus interface name under which the slots and the signal are exported;
// without it Qt would derive a name from the class, and calls addressed to logind's interface
// would not match.
class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
 public:
  std::mutex mutex;
  std::vector<int> inhibitors;  // read ends, one per Inhibit call
  QStringList last_args;
 public slots:
  // Each call makes a pipe and hands out its write end as the inhibitor. The read end stays here,
  // so the test can see the hang-up once the last copy of the write end is closed.
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    QDBusUnixFileDescriptor handed(fds[1]);
    // QDBusUnixFileDescriptor keeps its own duplicate, so the original must be closed; left open,
    // it would hold the pipe up and Released would stay false.
    close(fds[1]);
    // The slot runs on the fake's thread while Taken and Released read the list from the test's
    // thread.
    std::lock_guard lock(mutex);
    inhibitors.push_back(fds[0]);
    last_args = {what, who, why, mode};
    return handed;
  }
 signals:
  void PrepareForSleep(bool start);
};

// The fake on a thread of its own, so that the client's blocking calls are answered.
class LogindThread : public QThread {
 public:
  explicit LogindThread(QString address) : address_(std::move(address)) {}
  // Points at a local of run(), so it is usable only after ready is set and until the thread's
  // event loop has ended.
  FakeLogind* fake = nullptr;
  std::atomic<bool> ready{false};
  void Emit(bool start) {
    // Runs the emit on the fake's own thread and waits for it, so it must be called from another
    // thread while exec() is running. The backend's reaction still needs the test's event loop,
    // hence the spin_until after it.
    QMetaObject::invokeMethod(fake, [this, start] { emit fake->PrepareForSleep(start); }, Qt::BlockingQueuedConnection);
  }
  // Whether every holder of the n-th inhibitor has let it go.
  bool Released(size_t n) {
    std::lock_guard lock(fake->mutex);
    // An inhibitor not taken yet counts as not released, so polling for a later one is fine.
    if (n >= fake->inhibitors.size()) return false;
    pollfd p{fake->inhibitors[n], POLLIN, 0};
    // Nothing is ever written to the pipe, so the only event expected is POLLHUP; the zero timeout
    // makes this a check and not a wait.
    return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
  }
  size_t Taken() {
    std::lock_guard lock(fake->mutex);
    return fake->inhibitors.size();
  }

 protected:
  void run() override {
    // Built inside run() so that the object belongs to this thread and its slots are called here.
    FakeLogind logind;
    fake = &logind;
    {
      QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("fake-logind"));
      bus.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
      bus.registerService(QStringLiteral("org.freedesktop.login1"));
      // Set only once the object and the service name are registered, so a backend made after
      // StartLogind finds the service.
      ready = true;
      exec();
      bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    // Declared after logind, so the lock is released before the mutex it holds is destroyed.
    std::lock_guard lock(logind.mutex);
    for (int fd : logind.inhibitors) close(fd);
  }

 private:
  QString address_;
};

// Records the calls and does nothing else; in particular Stop does not end the session. A test
// ends it with Quit(), which lets it choose whether the end comes before or after the wake.
class ScriptedSession : public BackendSession {
 public:
  using BackendSession::BackendSession;
  void SetInputBlock(InputBlock) override {}
  void SendFeedbackState() override {}
  void Start() override { g_calls.push_back("start"); }
  void Stop() override { g_calls.push_back("stop"); }
  void GoToBed() override { g_calls.push_back("bed"); }
  void GoHome() override {}
  void SetLoginPIN(const QString&) override {}
  bool IsConnected() const override { return true; }
};

// Tests the condition first, then handles events until it holds or the time is up. With a
// condition that is always false it serves as a fixed wait that keeps events flowing.
bool spin_until(const std::function<bool()>& pred, int ms = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents called outside a running event loop leaves deleteLater objects alone, so they
    // are deleted here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

class SleepTest : public ::testing::Test {
 protected:
  // The settings stores of every test of the suite, and the system bus's socket, in one fresh folder.
  static void SetUpTestSuite() {
    ASSERT_TRUE(folder_.Make("rovend-sleep"));
    const std::string socket = (folder_.root() / "system_bus").string();
    address_ = "unix:path=" + socket;
    daemon_ = fork();
    if (daemon_ == 0) {
      // --nofork keeps the daemon under the forked pid, which TearDownTestSuite signals and waits
      // for.
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", ("--address=" + address_).c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // Waits up to 300 x 50 ms = 15 s for the daemon to create its socket.
    for (int i = 0; i < 300 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Must be set before the first use of the system bus, because Qt opens that connection once
    // and shares it.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    // QCoreApplication keeps references to argc and argv, so they must outlive this function.
    static int argc = 1;
    static char arg0[] = "test_sleephook";
    static char* argv[] = {arg0, nullptr};
    new QCoreApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    // A failed fork leaves -1 here, and kill(-1) would signal every process the user may signal.
    if (daemon_ > 0) {
      kill(daemon_, SIGTERM);
      waitpid(daemon_, nullptr, 0);
    }
    folder_.Remove();
  }

  void SetUp() override {
    g_calls.clear();
    g_log.clear();
    settings_ = std::make_unique<Settings>();
  }
  void TearDown() override {
    // The backend holds a plain pointer to the settings, so it goes first; the fake goes last and
    // can still answer while the backend is torn down.
    backend_.reset();
    settings_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (logind_) {
      logind_->quit();
      // A QThread must have finished before it is destroyed.
      logind_->wait();
      logind_.reset();
    }
  }

  void StartLogind() {
    logind_ = std::make_unique<LogindThread>(QString::fromStdString(address_));
    logind_->start();
    ASSERT_TRUE(spin_until([&] { return logind_->ready.load(); }));
  }
  void MakeBackend() {
    BackendPorts ports;
    ports.make_session = [](const StreamSessionConnectInfo& info, QObject* parent) -> BackendSession* {
      g_calls.push_back("build " + info.host.toStdString());
      return new ScriptedSession(parent);
    };
    ports.controller_manager = [] { return nullptr; };
    // discovery that searches nowhere: these tests send nothing onto the network
    auto discovery = std::make_shared<client_test::ScriptedDiscovery>();
    discovery->wakeup_error = "no network";
    ports.discovery = discovery;
    ports.decoders = [] { return QStringList{"none", "auto"}; };
    backend_ = std::make_unique<QmlBackend>(settings_.get(), nullptr, nullptr, ports);
  }
  StreamSessionConnectInfo Info() {
    return StreamSessionConnectInfo(settings_.get(), 1000100, "10.1.1.1", "Den", QByteArray(16, 'r'),
                                    QByteArray(16, 'm'), QString(), QString(), false, false, false, false);
  }
  // Emits the end of the session from the test's thread, in place of the real session's own
  // signal.
  void Quit() { emit backend_->currentSession()->SessionQuit(1, QString()); }

  static inline client_test::ConfigFolder folder_;
  static inline std::string address_;
  static inline pid_t daemon_ = -1;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<LogindThread> logind_;
  std::unique_ptr<QmlBackend> backend_;
};

using Calls = std::vector<std::string>;

TEST_F(SleepTest, WithoutLogindTheInhibitorIsALogLine) {
  MakeBackend();
  QtMessageHandler previous = qInstallMessageHandler(collect);
  backend_->createSession(Info());
  qInstallMessageHandler(previous);
  EXPECT_FALSE(backend_->sleepInhibit()->held());
  bool logged = false;
  // Only the start of the line is compared, as the rest is the error's text.
  for (const QString& line : g_log) logged |= line.startsWith("Could not take the sleep inhibitor:");
  EXPECT_TRUE(logged) << g_log.join("\n").toStdString();
  EXPECT_EQ(g_calls, (Calls{"build 10.1.1.1", "start"}));  // streaming is unaffected
}

TEST_F(SleepTest, SuspendWhileStreamingStopsOnceAndResumesOnce) {
  StartLogind();
  MakeBackend();
  ASSERT_TRUE(backend_->wakeSleep()->registered());
  settings_->SetSuspendAction(SuspendAction::Sleep);
  backend_->createSession(Info());
  ASSERT_EQ(logind_->Taken(), 1u);
  EXPECT_EQ(logind_->fake->last_args, (QStringList{"sleep", "Rovend", "Remote Play session", "delay"}));
  EXPECT_FALSE(logind_->Released(0));
  g_calls.clear();

  logind_->Emit(true);
  // Waits for the calls as well as the state, since the signal arrives through the event loop.
  ASSERT_TRUE(spin_until([&] { return backend_->wakeState() == QmlBackend::GoingToSleep && !g_calls.empty(); }));
  EXPECT_EQ(g_calls, (Calls{"bed", "stop"}));  // rest request before the stop, once
  Quit();                                      // the stopped session ends before the PC sleeps
  EXPECT_EQ(backend_->wakeState(), QmlBackend::SessionEndedWhileGoingToSleep);
  EXPECT_TRUE(spin_until([&] { return logind_->Released(0); }));  // the suspend may go on
  g_calls.clear();

  logind_->Emit(false);
  ASSERT_TRUE(spin_until([&] { return g_calls.size() >= 2; }));
  EXPECT_EQ(g_calls, (Calls{"build 10.1.1.1", "start"}));
  EXPECT_EQ(backend_->wakeState(), QmlBackend::Awake);
  // Taken counts Inhibit calls and does not drop on release, so 2 means the resumed session took
  // an inhibitor of its own.
  EXPECT_TRUE(spin_until([&] { return logind_->Taken() == 2; }));
  logind_->Emit(false);  // a second resume notification does nothing
  // That something does not happen can't be waited for, so events run for 300 ms before the count
  // is checked.
  spin_until([] { return false; }, 300);
  EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(SleepTest, WakeBeforeTheSessionEndedResumesAfterTheEnd) {
  StartLogind();
  MakeBackend();
  // With this action the suspend sends no rest request, so "stop" stands alone where the Sleep
  // action gives "bed", "stop".
  settings_->SetSuspendAction(SuspendAction::Nothing);
  backend_->createSession(Info());
  g_calls.clear();
  logind_->Emit(true);
  ASSERT_TRUE(spin_until([&] { return !g_calls.empty(); }));
  EXPECT_EQ(g_calls, Calls{"stop"});
  logind_->Emit(false);
  ASSERT_TRUE(spin_until([&] { return backend_->wakeState() == QmlBackend::Awake; }));
  EXPECT_EQ(g_calls, Calls{"stop"});  // only the wake state was reset
  Quit();
  // Three calls are the earlier "stop" plus "build" and "start" of the resumed session; the 10 s
  // limit leaves room for the delay.
  ASSERT_TRUE(spin_until([&] { return g_calls.size() == 3; }, 10000));  // 2 s after the end
  EXPECT_EQ(g_calls, (Calls{"stop", "build 10.1.1.1", "start"}));
}

TEST_F(SleepTest, SuspendWithoutASessionResumesNothing) {
  StartLogind();
  MakeBackend();
  logind_->Emit(true);
  ASSERT_TRUE(spin_until([&] { return backend_->wakeState() == QmlBackend::GoingToSleep; }));
  logind_->Emit(false);
  ASSERT_TRUE(spin_until([&] { return backend_->wakeState() == QmlBackend::Awake; }));
  logind_->Emit(false);
  spin_until([] { return false; }, 300);
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace

#include "sleep_test.moc"
