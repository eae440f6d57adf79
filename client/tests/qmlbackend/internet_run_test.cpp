// The whole internet run from the client, in the internet-play network of namespaces (needs root; skipped
// otherwise): the real back-end, stream sessions, holepunch binding and library against the fake account service, the
// fake session and push services and the console behind router B. A pasted redirect address signs in, the account's
// device list gives the internet row, and connecting to it goes through the internet set-up's states to decoded
// pictures on the frame path, then one quit at the stop. A discovered console that the account knows is registered
// over the internet without a PIN and stored. No token, refresh token or code shows in a Qt message or a session log.
#include "far_console.h"
#include "punch_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QThreadPool>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "qmlbackend/qmlbackend.h"
#include "qmlbackend/session.h"
#include "rovend/holepunch_binding.h"
#include "sessionlog/sessionlog.h"
#include "settings/settings.h"
#include "support/config_folder.h"
#include "support/null_window.h"
#include "support/scripted_discovery.h"
#include "support/scripted_session.h"
#include "support/session_util.h"
#include "support/video_util.h"

namespace {

using namespace remote_test;
using client_test::WaitFor;
using State = QmlBackend::PsnConnectState;

// Every secret of the run carries this mark.
constexpr auto kSecretMark = "s3cret";
constexpr auto kAccess = "AT-s3cret-run";
constexpr auto kRefresh = "RT-s3cret-run";
constexpr auto kCode = "CODE-s3cret-run";
constexpr auto kRedirect = "https://remoteplay.example.test/remoteplay/redirect";
constexpr auto kStartCommand = "/api/cloudAssistedNavigation/v2/users/me/commands";

// Qt messages outside sessions (while one runs, the back-end's handler writes them into its log instead).
std::mutex g_lines_mutex;
std::vector<std::string> g_lines;

std::array<uint8_t, 32> DuidBytes(uint8_t byte) {
  std::array<uint8_t, 32> d{};
  d.fill(byte);
  d[31] = 0x0f;
  return d;
}
std::string Hex(const std::array<uint8_t, 32>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), 32).toHex().toStdString();
}

const p3::Clip& Clip() {
  static const p3::Clip c = p3::encode_h264(30, 40);
  return c;
}

// A window that counts the pictures the frame path hands it (on the thread "frame").
class CountingWindow : public client_test::NullWindow {
 public:
  void presentFrame(rovend_ffmpeg_frame_t frame, int lost, long long us) override {
    if (frame.frame && frame.frame->width == p3::kClipWidth && frame.frame->height == p3::kClipHeight) ++pictures;
    NullWindow::presentFrame(frame, lost, us);
  }
  std::atomic<int> pictures{0};
};

// The calling thread in a named network namespace until this goes (sockets and threads made meanwhile live there).
class InNamespace {
 public:
  explicit InNamespace(const std::string& name) {
    saved_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = saved_ >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
  }
  ~InNamespace() {
    if (ok_) ::setns(saved_, CLONE_NEWNET);
    if (saved_ >= 0) ::close(saved_);
  }
  bool ok() const { return ok_; }

 private:
  int saved_ = -1;
  bool ok_ = false;
};

class InternetRun : public RigTest {
 protected:
  static void SetUpTestSuite() {
    CaSuite::SetUpTestSuite();
    static int argc = 1;
    static char name[] = "client_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("rovend.gui.*=true"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      std::lock_guard lock(g_lines_mutex);
      g_lines.push_back(text.toStdString());
    });
  }

  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(p3::load_test_keys());
    use_internet_session_waits();
    ASSERT_TRUE(folder_.Make("rovend-internet"));
  }

  void TearDown() override {
    if (backend_ && backend_->currentSession()) {
      backend_->stopSession(false);
      WaitFor([&] { return backend_->currentSession() == nullptr; }, 60000);
    }
    backend_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThreadPool::globalInstance()->waitForDone();  // (its threads live in the namespace that goes)
    far_.reset();
    settings_.reset();
    account_.reset();
    ns_.reset();
    RigTest::TearDown();
    // no secret in any Qt message or session log line
    {
      std::lock_guard lock(g_lines_mutex);
      for (const std::string& line : g_lines)
        EXPECT_EQ(line.find(kSecretMark), std::string::npos) << "a secret in the log: " << line;
    }
    const std::string logs = SessionLogs();
    EXPECT_EQ(logs.find(kSecretMark), std::string::npos) << "a secret in a session log";
    folder_.Remove();
    rovend_net_config_reset();
  }

  // The rig with the console of this duid behind router B, the only console of the account's device list under that
  // name; this thread in the rig's home network; the account service and the back-end over the real parts.
  void MakeRun(const std::array<uint8_t, 32>& duid, const char* listed_name) {
    make_rig({});
    if (!rig_) return;
    peer_->configure([&](psn_fake::ConsolePeerOptions& o) {
      o.duid = duid;
      o.custom_data = custom_data_;
      o.devices_body = std::string(R"({"clients":[{"duid":")") + Hex(duid) +
                       R"(","device":{"enabledFeatures":["remotePlay"],"name":")" + listed_name + R"("}}]})";
    });
    ns_.emplace(rig_->home());
    ASSERT_TRUE(ns_->ok());
    BindProgramHolepunch();

    account_.emplace(*ca_);
    account_->handle([](const test_support::Recorded& r) {
      if (r.method == "POST")
        return test_support::Reply{.body = std::string(R"({"access_token":")") + kAccess + R"(","refresh_token":")" +
                                           kRefresh + R"(","expires_in":3600})"};
      return test_support::Reply{.body = R"({"user_id":"1"})"};
    });

    settings_ = std::make_unique<Settings>();
    settings_->SetCodecRemotePS5(ROVEND_CODEC_H264);
    settings_->SetCodecLocalPS5(ROVEND_CODEC_H264);
    BackendPorts ports;
    ports.psn_requests.token_url = QString::fromStdString(account_->origin()) + "/2.0/oauth/token";
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(ca_->ca_pem.string())));
    ports.psn_requests.ssl = ssl;
    ports.psn_requests.timeout_ms = 20000;
    ports.psn_redirect_page = kRedirect;
    ports.controller_manager = [] { return nullptr; };
    ports.discovery = discovery_;
    ports.decoders = [] { return QStringList{"none"}; };
    ports.inhibit_sleep = [] {};
    ports.release_sleep = [] {};
    // the real stream sessions (their quits counted before the back-end hears of them), internet set-up and device
    // list
    ports.make_session = [this](const StreamSessionConnectInfo& info, QObject* parent) -> BackendSession* {
      BackendSession* session = StreamSessionBinding::Factory()(info, parent);
      QObject::connect(session, &BackendSession::SessionQuit, [this](int, const QString&) { ++quits_; });
      return session;
    };
    backend_ = std::make_unique<QmlBackend>(settings_.get(), &window_, nullptr, ports);
    QObject::connect(backend_.get(), &QmlBackend::connectStateChanged,
                     [this] { states_.push_back(backend_->connectState()); });
    QObject::connect(backend_.get(), &QmlBackend::error, [this](const QString& title, const QString& text) {
      errors_.push_back(title.toStdString() + ": " + text.toStdString());
    });
  }

  // Signs in with a pasted redirect address; true once the tokens and the account id are in and the account's
  // console of that name is listed.
  bool SignIn(const QString& listed_name) {
    bool done = false;
    QObject::connect(backend_.get(), &QmlBackend::psnLoginAccountIdDone, backend_.get(), [&done] { done = true; });
    if (!backend_->handlePsnLoginRedirect(QUrl(QString(kRedirect) + "?code=" + kCode + "&cid=run"))) return false;
    return WaitFor([&] { return done && backend_->psnHostsByName().contains(listed_name); }, 60000) &&
           WaitFor([&] { return !backend_->updatingPsnHosts(); });
  }

  // The console's punching side once the client's set-up has its session started, and its side of the session once
  // the ctrl punch is over.
  void ServeConsole() {
    ASSERT_TRUE(WaitFor([&] { return SessionLogs().find(">> Started session") != std::string::npos; }, 120000))
        << SessionLogs();
    start_console({.ports = {9303, 9304}, .offer = {{"STATIC", Rig::kRouterBWan, 0}, {"LOCAL", Rig::kConsole, 0}}});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WaitFor([&] { return state_seen(State::LinkingConsole); }, 120000)) << SessionLogs();
    far_.emplace(*console_, [this] { return Material(); },
                 std::vector<p3::Resolution>{{p3::kClipWidth, p3::kClipHeight, Clip().header}});
  }

  // What the console knows for the registration: the two key blocks of the start command the service relayed, and
  // its own customData1.
  rovend_holepunch_regist_info_t Material() {
    rovend_holepunch_regist_info_t m{};
    std::memcpy(m.custom_data1, custom_data_.data(), 16);
    const auto starts = peer_->requests_to("POST", kStartCommand);
    if (starts.empty()) return m;
    std::string body = starts.back().body;
    std::erase(body, '\\');  // (the parameters are a JSON text inside the body)
    for (auto [key, out] : {std::pair{"data1", m.data1}, std::pair{"data2", m.data2}}) {
      std::smatch match;
      if (!std::regex_search(body, match, std::regex(std::string("\"") + key + "\":\"([A-Za-z0-9+/=]+)\""))) continue;
      const std::string text = match[1];
      size_t size = 16;
      rovend_base64_decode(text.c_str(), text.size(), out, &size);
    }
    return m;
  }

  bool state_seen(State s) const { return std::find(states_.begin(), states_.end(), s) != states_.end(); }
  // The first n states in the order they came, from the first of `first`.
  std::vector<State> states_from(State first, size_t n) const {
    auto it = std::find(states_.begin(), states_.end(), first);
    std::vector<State> out(it, states_.end());
    if (out.size() > n) out.resize(n);
    return out;
  }

  static std::string SessionLogs() {
    std::string all;
    const QDir dir(GetLogBaseDir());
    for (const QString& name : dir.entryList(QDir::Files)) {
      QFile f(dir.filePath(name));
      if (f.open(QIODevice::ReadOnly)) all += f.readAll().toStdString();
    }
    return all;
  }

  // Streams the clip once the switch came; true once pictures reached the window.
  bool StreamPictures() {
    if (!WaitFor([&] { return far_->stream() != nullptr && backend_->currentSession()->IsConnected(); }, 120000))
      return false;
    p3::StreamResponder* s = far_->stream();
    // One frame at a time, the next once the window showed a picture more: the frame path keeps only the newest
    // decoded picture, so a burst sent while its thread waits for a core (a loaded machine) would reach the window
    // as a few pictures. A frame that shows nothing (a decoder holding pictures back) lets the next go after a while.
    for (size_t f = 0; f < Clip().frames.size(); f++) {
      const int shown = window_.pictures;
      s->send_video_frame(static_cast<uint16_t>(f + 1), p3::frame_units(Clip().frames[f], 300, 1), 1);
      WaitFor([&] { return window_.pictures > shown; }, 10000);
    }
    // (a threaded decoder holds the newest pictures until more come: most of the clip, not all of it)
    return WaitFor([&] { return window_.pictures >= 10; }, 60000);
  }

  client_test::ConfigFolder folder_;
  std::optional<InNamespace> ns_;
  std::optional<test_support::ScriptedServer> account_;
  std::array<uint8_t, 16> custom_data_{0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
                                       0x49, 0x4a, 0x4b, 0x4c, 0x4d, 0x4e, 0x4f, 0x50};
  std::unique_ptr<Settings> settings_;
  std::shared_ptr<client_test::ScriptedDiscovery> discovery_ = std::make_shared<client_test::ScriptedDiscovery>();
  CountingWindow window_;
  std::unique_ptr<QmlBackend> backend_;
  std::optional<FarConsole> far_;
  std::vector<State> states_;
  std::vector<std::string> errors_;
  std::atomic<int> quits_{0};  // (the quit is told on the session's own thread)
};

RegisteredHost StoreRegistered(Settings& settings, const char* nickname) {
  rovend_registered_host_t r{};
  r.target = ROVEND_TARGET_PS5_1;
  const uint8_t mac[6] = {0xaa, 0, 0, 0, 0, 0x01};
  std::memcpy(r.server_mac, mac, 6);
  std::snprintf(r.server_nickname, sizeof(r.server_nickname), "%s", nickname);
  std::memcpy(r.rp_regist_key, "12abcd34", 8);
  std::memcpy(r.rp_key, FarConsole::kRpKey, 16);
  RegisteredHost host(r);
  settings.AddRegisteredHost(host);
  return host;
}

TEST_F(InternetRun, SignInListConnectStreamAndStop) {
  const auto duid = DuidBytes(0x3c);
  MakeRun(duid, "Far");
  if (!rig_ || HasFatalFailure()) return;
  StoreRegistered(*settings_, "Far");

  ASSERT_TRUE(SignIn("Far")) << SessionLogs();
  EXPECT_EQ(settings_->GetPsnAuthToken(), kAccess);
  EXPECT_EQ(settings_->GetPsnRefreshToken(), kRefresh);
  EXPECT_EQ(settings_->GetPsnAccountId(), "AQAAAAAAAAA=");
  const QVariantList rows = backend_->hosts();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toMap()["name"], "Far");
  EXPECT_EQ(rows[0].toMap()["duid"].toString().toStdString(), Hex(duid));
  EXPECT_TRUE(backend_->psnHostsByDuid().contains(QString::fromStdString(Hex(duid))));

  backend_->connectToHost(0);
  ASSERT_NE(backend_->currentSession(), nullptr) << (errors_.empty() ? "" : errors_.front());
  ServeConsole();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return far_->ctrl_acked(); }, 120000)) << SessionLogs();
  far_->send_session_id();
  ASSERT_TRUE(far_->serve_network_test(std::chrono::seconds(120))) << SessionLogs();
  ASSERT_TRUE(StreamPictures()) << window_.pictures << " pictures\n" << SessionLogs();
  EXPECT_EQ(states_from(State::InitiatingConnection, 4),
            (std::vector<State>{State::InitiatingConnection, State::LinkingConsole, State::DataConnectionStart,
                                State::DataConnectionFinished}));
  EXPECT_EQ(far_->session_key(), FarConsole::kSessionId);
  // the start command carried the token the sign-in stored
  const auto starts = peer_->requests_to("POST", kStartCommand);
  ASSERT_FALSE(starts.empty());
  ASSERT_NE(starts[0].header("Authorization"), nullptr);
  EXPECT_EQ(*starts[0].header("Authorization"), std::string("Bearer ") + kAccess);

  EXPECT_EQ(quits_, 0);
  backend_->stopSession(false);
  ASSERT_TRUE(WaitFor([&] { return backend_->currentSession() == nullptr; }, 60000)) << SessionLogs();
  QCoreApplication::processEvents();
  EXPECT_EQ(quits_, 1);
  EXPECT_EQ(errors_, std::vector<std::string>{});
  const std::string logs = SessionLogs();
  for (const char* line : {"Far-PS5 successfully registered", ">> Punched hole for data connection!",
                           "StreamConnection completed successfully"})
    EXPECT_NE(logs.find(line), std::string::npos) << line;
}

TEST_F(InternetRun, ADiscoveredConsoleOfTheAccountIsRegisteredOverTheInternetAndStored) {
  const auto duid = DuidBytes(0x5a);
  MakeRun(duid, "Attic");
  if (!rig_ || HasFatalFailure()) return;
  ASSERT_TRUE(SignIn("Attic")) << SessionLogs();
  EXPECT_FALSE(backend_->psnHostsByDuid().contains(QString::fromStdString(Hex(duid)))) << "no console of that name";

  DiscoveryHost attic;
  attic.host_id = QStringLiteral("CC0000000005");
  attic.host_name = QStringLiteral("Attic");
  attic.host_addr = QStringLiteral("10.0.0.5");
  attic.state = ROVEND_DISCOVERY_HOST_STATE_READY;
  attic.ps5 = true;
  attic.target = ROVEND_TARGET_PS5_1;
  discovery_->hosts = {attic};
  const auto registered_before = settings_->GetRegisteredHosts().size();

  backend_->connectToHost(0);
  ASSERT_TRUE(backend_->registDialogServer().valid);
  ASSERT_EQ(backend_->registDialogServer().duid.toStdString(), Hex(duid));
  backend_->autoRegister();
  EXPECT_EQ(backend_->connectState(), State::RegisteringConsole);
  ASSERT_NE(backend_->currentSession(), nullptr) << (errors_.empty() ? "" : errors_.front());
  ServeConsole();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitFor([&] { return state_seen(State::RegistrationFinished); }, 120000)) << SessionLogs();
  EXPECT_TRUE(settings_->HasNicknameRegisteredHost("Far-PS5"));
  EXPECT_EQ(settings_->GetRegisteredHosts().size(), registered_before + 1);
  const RegisteredHost stored = settings_->GetNicknameRegisteredHost("Far-PS5");
  EXPECT_EQ(stored.GetRPKey(), QByteArray(reinterpret_cast<const char*>(FarConsole::kRpKey), 16));
  EXPECT_EQ(states_from(State::RegisteringConsole, 3),
            (std::vector<State>{State::RegisteringConsole, State::LinkingConsole, State::RegistrationFinished}));

  // the registration's session ends by itself once the console is registered: one quit, no stop needed
  ASSERT_TRUE(WaitFor([&] { return backend_->currentSession() == nullptr; }, 60000)) << SessionLogs();
  QCoreApplication::processEvents();
  EXPECT_EQ(quits_, 1);
  EXPECT_NE(SessionLogs().find("Console auto registered successfully"), std::string::npos);
}

}  // namespace
