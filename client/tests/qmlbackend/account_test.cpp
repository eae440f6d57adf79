// The back-end's side of the console maker's account: the sign-in address and redirect, the sign-in and the token
// refresh against a scripted account service over loopback TLS (the real PSNToken and PSNAccountID), the account's
// console list from a scripted device service, and registration over the internet with scripted sessions. Every Qt
// message of each test program is kept, and none may show a token, the refresh token or the authorisation code.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "psnaccount/psnauth.h"
#include "qmlbackend/qmlbackend.h"
#include "qmlbackend/session.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"
#include "support/http_server/server.h"
#include "support/psn/console_peer.h"
#include "support/psn/services.h"
#include "support/scripted_discovery.h"
#include "support/scripted_session.h"

namespace {

using client_test::ScriptedSession;
using client_test::WaitFor;

using Calls = std::vector<std::string>;
using test_support::Recorded;
using test_support::Reply;

// The secrets of these tests: each carries "s3cret", which no log line or error text may show.
constexpr auto kAccess = "AT-s3cret-old";
constexpr auto kRefresh = "RT-s3cret-old";
constexpr auto kCode = "CODE-s3cret";
constexpr auto kNewAccess = "AT-s3cret-new";
constexpr auto kNewRefresh = "RT-s3cret-new";
constexpr auto kSecretMark = "s3cret";
constexpr auto kRedirect = "https://remoteplay.example.test/remoteplay/redirect";

// Every Qt message of the program, checked at its end.
class LogCapture : public ::testing::Environment {
 public:
  void SetUp() override {
    QLoggingCategory::setFilterRules(QStringLiteral("rovend.gui.*=true"));
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
      std::lock_guard lock(mutex());
      lines().push_back(text.toStdString());
    });
  }
  void TearDown() override {
    std::lock_guard lock(mutex());
    for (const std::string& line : lines())
      EXPECT_EQ(line.find(kSecretMark), std::string::npos) << "a secret in the log: " << line;
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static std::size_t Count(const std::string& part) {
    std::lock_guard lock(mutex());
    std::size_t n = 0;
    for (const std::string& line : lines()) n += line.find(part) != std::string::npos;
    return n;
  }
  static bool Seen(const std::string& part) { return Count(part) > 0; }
};
[[maybe_unused]] const auto* const g_capture = ::testing::AddGlobalTestEnvironment(new LogCapture);

// Takes the addresses handed to the system's browser.
class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

rovend_holepunch_device_info_t Device(const char* name, uint8_t duid_byte, bool remote_play = true) {
  rovend_holepunch_device_info_t d{};
  d.type = ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5;
  std::snprintf(d.device_name, sizeof(d.device_name), "%s", name);
  std::memset(d.device_uid, duid_byte, sizeof(d.device_uid));
  d.remoteplay_enabled = remote_play;
  return d;
}

// A QML callback of (message, ok, done) whose calls the test reads back as "message ok|failed[ done]".
class JsCallback {
 public:
  JsCallback() {
    engine_.evaluate("var seen = [];");
    fn_ = engine_.evaluate(
        "(function(msg, ok, done) { seen.push(msg + (ok ? ' ok' : ' failed') + (done ? ' done' : '')); })");
  }
  const QJSValue& fn() const { return fn_; }
  std::vector<std::string> take() {
    std::vector<std::string> out;
    const QJSValue seen = engine_.globalObject().property("seen");
    const int n = seen.property("length").toInt();
    for (int i = 0; i < n; ++i) out.push_back(seen.property(i).toString().toStdString());
    engine_.evaluate("seen = [];");
    return out;
  }

 private:
  QJSEngine engine_;
  QJSValue fn_;
};

QString Duid(uint8_t byte) { return QString::fromLatin1(QByteArray(32, static_cast<char>(byte)).toHex()); }
const QString kMainPs4Duid = QString("41").repeated(32);

class AccountTest : public client_test::ConfigFolderAppTest {
 protected:
  static const test_support::TestCa& ca() {
    static const test_support::TestCa made{[] {
      auto dir = std::filesystem::temp_directory_path() / ("rovend-account-ca-" + std::to_string(::getpid()));
      std::filesystem::create_directories(dir);
      return dir;
    }()};
    return made;
  }

  void SetUp() override {
    ConfigFolderAppTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(ca().ok);
    server_ = std::make_unique<test_support::ScriptedServer>(ca());
    server_->handle([this](const Recorded& r) {
      std::lock_guard lock(replies_mutex_);
      return r.method == "POST" ? token_reply_ : account_reply_;
    });
    settings_ = std::make_unique<Settings>();
    settings_->SetWindowType(WindowType::SelectedResolution);

    ports_.psn_requests.token_url = QString::fromStdString(server_->origin()) + "/2.0/oauth/token";
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(ca().ca_pem.string())));
    ports_.psn_requests.ssl = ssl;
    ports_.psn_requests.timeout_ms = 20000;
    ports_.psn_requests.now = [this] { return now_; };
    ports_.psn_redirect_page = kRedirect;
    ports_.now = [this] { return now_; };
    ports_.make_session = [this](const StreamSessionConnectInfo& i, QObject* parent) -> BackendSession* {
      calls_.push_back("build " + std::to_string(i.target) + " duid=" + i.duid.toStdString() +
                       (i.auto_regist ? " auto" : "") + " token=" + i.psn_token.toStdString());
      last_ = new ScriptedSession(parent, &calls_);
      return last_;
    };
    ports_.psn_connect = [](StreamSession*, const QString&, bool) { return ROVEND_ERR_SUCCESS; };
    ports_.list_devices = [this](const QByteArray& token, rovend_log_t*,
                                 std::vector<rovend_holepunch_device_info_t>* out) {
      std::unique_lock lock(list_mutex_);
      listed_tokens_.push_back(token.toStdString());
      list_cv_.wait(lock, [this] { return !hold_list_; });
      if (list_results_.empty()) return ROVEND_ERR_UNKNOWN;
      auto [err, devices] = list_results_.front();
      list_results_.erase(list_results_.begin());
      *out = devices;
      return err;
    };
    ports_.controller_manager = [] { return nullptr; };
    ports_.discovery = discovery_;
    ports_.decoders = [] { return QStringList{"none"}; };
    ports_.inhibit_sleep = [] {};
    ports_.release_sleep = [] {};
  }

  void TearDown() override {
    Release();
    backend_.reset();
    settings_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    server_.reset();
    ConfigFolderAppTest::TearDown();
  }

  void MakeBackend() {
    backend_ = std::make_unique<QmlBackend>(settings_.get(), nullptr, nullptr, ports_);
    QObject::connect(backend_.get(), &QmlBackend::error, [this](const QString& t, const QString& m) {
      calls_.push_back("error " + t.toStdString() + ": " + m.toStdString());
    });
    QObject::connect(backend_.get(), &QmlBackend::psnCredsExpired, [this] { calls_.push_back("expired"); });
    QObject::connect(backend_.get(), &QmlBackend::psnTokenChanged, [this] { calls_.push_back("token changed"); });
    QObject::connect(backend_.get(), &QmlBackend::hostsChanged, [this] { ++hosts_changed_; });
    QObject::connect(backend_.get(), &QmlBackend::psnLoginAccountIdDone,
                     [this](const QString& id) { calls_.push_back("account id " + id.toStdString()); });
    QObject::connect(backend_.get(), &QmlBackend::psnLoginAccountIdError,
                     [this](const QString& e) { calls_.push_back("account id error " + e.toStdString()); });
  }

  // Tokens stored to run out `seconds` from now (no expiry for 0).
  void StoreTokens(int seconds) {
    settings_->SetPsnAuthToken(kAccess);
    settings_->SetPsnRefreshToken(kRefresh);
    settings_->SetPsnAuthTokenExpiry(seconds ? now_.addSecs(seconds).toString(settings_->GetTimeFormat()) : QString());
  }
  void AnswerTokens(Reply reply) {
    std::lock_guard lock(replies_mutex_);
    token_reply_ = std::move(reply);
  }
  void ScriptList(std::vector<std::pair<RovendErrorCode, std::vector<rovend_holepunch_device_info_t>>> results) {
    std::lock_guard lock(list_mutex_);
    list_results_ = std::move(results);
  }
  void Hold() {
    std::lock_guard lock(list_mutex_);
    hold_list_ = true;
  }
  void Release() {
    {
      std::lock_guard lock(list_mutex_);
      hold_list_ = false;
    }
    list_cv_.notify_all();
  }
  std::vector<std::string> ListedTokens() {
    std::lock_guard lock(list_mutex_);
    return listed_tokens_;
  }
  // The update finished: its entries are in the maps and its flag is clear.
  bool WaitForListUpdate() {
    return WaitFor([this] { return !backend_->updatingPsnHosts(); });
  }

  RegisteredHost Registered(uint8_t mac, const char* nickname, bool ps5) {
    rovend_registered_host_t r{};
    r.target = ps5 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS4_10;
    const uint8_t bytes[6] = {0xaa, 0, 0, 0, 0, mac};
    std::memcpy(r.server_mac, bytes, 6);
    std::snprintf(r.server_nickname, sizeof(r.server_nickname), "%s", nickname);
    RegisteredHost host(r);
    settings_->AddRegisteredHost(host);
    return host;
  }
  static rovend_registered_host_t Registration(uint8_t mac, const char* nickname, RovendTarget target) {
    rovend_registered_host_t r{};
    r.target = target;
    const uint8_t bytes[6] = {0xbb, 0, 0, 0, 0, mac};
    std::memcpy(r.server_mac, bytes, 6);
    std::snprintf(r.server_nickname, sizeof(r.server_nickname), "%s", nickname);
    return r;
  }
  static DiscoveryHost Discovered(uint8_t mac, const char* name, bool ps5) {
    DiscoveryHost h;
    h.host_id = QStringLiteral("CC000000000%1").arg(mac);
    h.host_name = QString::fromUtf8(name);
    h.host_addr = QStringLiteral("10.0.0.%1").arg(mac);
    h.state = ROVEND_DISCOVERY_HOST_STATE_READY;
    h.ps5 = ps5;
    h.target = ps5 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS4_10;
    return h;
  }

  Calls take() { return std::exchange(calls_, {}); }

  QDateTime now_ = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
  std::unique_ptr<test_support::ScriptedServer> server_;
  std::mutex replies_mutex_;
  Reply token_reply_{.body = std::string(R"({"access_token":")") + kNewAccess + R"(","refresh_token":")" +
                              kNewRefresh + R"(","expires_in":3600})"};
  Reply account_reply_{.body = R"({"user_id":"1"})"};
  std::mutex list_mutex_;
  std::condition_variable list_cv_;
  bool hold_list_ = false;
  std::vector<std::string> listed_tokens_;
  std::vector<std::pair<RovendErrorCode, std::vector<rovend_holepunch_device_info_t>>> list_results_;
  Calls calls_;
  int hosts_changed_ = 0;
  std::unique_ptr<Settings> settings_;
  std::shared_ptr<client_test::ScriptedDiscovery> discovery_ = std::make_shared<client_test::ScriptedDiscovery>();
  BackendPorts ports_;
  std::unique_ptr<QmlBackend> backend_;
  ScriptedSession* last_ = nullptr;
};

TEST_F(AccountTest, SignInAddressesCarryAFreshDeviceIdAndOnlyHttpsReachesTheBrowser) {
  MakeBackend();
  const QRegularExpression tail("duid=0000000700410080([0-9a-f]{32})&$");
  const QString first = backend_->psnLoginUrl().toString();
  const QString second = backend_->psnLoginUrl().toString();
  ASSERT_TRUE(first.startsWith(PSNAuth::LOGIN_URL)) << first.toStdString();
  EXPECT_EQ(first.size(), PSNAuth::LOGIN_URL.size() + 5 + 48 + 1);
  const auto a = tail.match(first), b = tail.match(second);
  ASSERT_TRUE(a.hasMatch()) << first.toStdString();
  ASSERT_TRUE(b.hasMatch()) << second.toStdString();
  EXPECT_NE(a.captured(1), b.captured(1));

  OpenedUrls opened;
  for (const char* scheme : {"https", "http", "file"}) QDesktopServices::setUrlHandler(scheme, &opened, "open");
  const QString docs = backend_->openPlaceboOptionsLink();
  ASSERT_EQ(opened.urls.size(), 1);
  EXPECT_EQ(opened.urls[0].toEncoded(QUrl::FullyEncoded), docs.toLatin1());
  EXPECT_EQ(opened.urls[0].scheme(), "https");
  // This build's sign-in page is no https address, so it is shown but never opened.
  const QString link = backend_->openPsnLink();
  EXPECT_TRUE(tail.match(QUrl::fromEncoded(link.toLatin1()).toString()).hasMatch()) << link.toStdString();
  EXPECT_EQ(opened.urls.size(), 1);
  for (const char* scheme : {"https", "http", "file"}) QDesktopServices::unsetUrlHandler(scheme);
}

TEST_F(AccountTest, RedirectAddressesAndCodes) {
  MakeBackend();
  JsCallback callback;
  struct Case {
    const char* url;
    bool redirect;          // checkPsnRedirectURL
    const char* init_text;  // initPsnAuth's callback text when it stops before any request; null: it goes on
    const char* handle_error;
  } cases[] = {
      {"https://remoteplay.example.test/remoteplay/redirect?code=abc", true, nullptr, nullptr},
      // Letter case counts in the path (an address's scheme and host reach the back-end in lower case already).
      {"https://remoteplay.example.test/remoteplay/Redirect?code=abc", false,
       "[E] Invalid URL: Please make sure you have copy and pasted the URL correctly.",
       "Redirect URL invalid does not start with:\nhttps://remoteplay.example.test/remoteplay/redirect"},
      {"https://other.test/?next=https://remoteplay.example.test/remoteplay/redirect?code=abc", false,
       "[E] Invalid URL: Please make sure you have copy and pasted the URL correctly.",
       "Redirect URL invalid does not start with:\nhttps://remoteplay.example.test/remoteplay/redirect"},
      {"https://remoteplay.example.test/remoteplay/redirect?code=", true, "[E] Invalid code from redirect url.",
       "Redirect URL invalid"},
      {"https://remoteplay.example.test/remoteplay/redirect?state=1", true, "[E] Invalid code from redirect url.",
       "Redirect URL invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const QUrl url(QString::fromLatin1(c.url));
    EXPECT_EQ(backend_->checkPsnRedirectURL(url), c.redirect);
    if (!c.init_text) continue;
    backend_->initPsnAuth(url, callback.fn());
    EXPECT_EQ(callback.take(), std::vector<std::string>{std::string(c.init_text) + " failed done"});
    EXPECT_FALSE(backend_->handlePsnLoginRedirect(url));
    EXPECT_EQ(take(), Calls{std::string("account id error ") + c.handle_error});
  }
  EXPECT_EQ(server_->request_count(), 0u);

  // Without a redirect page (a build that names none) no address is one.
  ports_.psn_redirect_page.clear();
  backend_ = std::make_unique<QmlBackend>(settings_.get(), nullptr, nullptr, ports_);
  if (PSNAuth::REDIRECT_PAGE.isEmpty())
    EXPECT_FALSE(backend_->checkPsnRedirectURL(QUrl("https://anything.test/?code=1")));
}

TEST_F(AccountTest, SignInFromTheRedirectStoresTokensAndAccountIdThenListsConsoles) {
  MakeBackend();
  ScriptList({{ROVEND_ERR_SUCCESS, {Device("Den", 0x0d)}}, {ROVEND_ERR_SUCCESS, {Device("Den", 0x0d)}}});
  JsCallback callback;
  const QUrl url(QString(kRedirect) + "?code=" + kCode + "&cid=x");

  backend_->initPsnAuth(url, callback.fn());
  EXPECT_EQ(take(), Calls{"token changed"});  // at once, before the service has answered
  ASSERT_TRUE(WaitFor([&] { return !ListedTokens().empty(); }));
  ASSERT_TRUE(WaitForListUpdate());
  EXPECT_EQ(callback.take(), std::vector<std::string>{"[I] PSN Remote Connection Tokens Generated. ok done"});
  EXPECT_EQ(settings_->GetPsnAuthToken(), kNewAccess);
  EXPECT_EQ(settings_->GetPsnRefreshToken(), kNewRefresh);
  EXPECT_EQ(settings_->GetPsnAccountId(), "AQAAAAAAAAA=");
  EXPECT_EQ(ListedTokens(), std::vector<std::string>{kNewAccess});
  EXPECT_TRUE(backend_->psnHostsByName().contains("Den"));
  const auto sent = server_->requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_NE(sent[0].body.find(std::string("code=") + kCode + "&"), std::string::npos) << sent[0].body;

  backend_->handlePsnLoginRedirect(url);
  EXPECT_EQ(take(), Calls{"token changed"});
  ASSERT_TRUE(WaitFor([&] { return !calls_.empty(); }));
  EXPECT_EQ(take(), Calls{"account id AQAAAAAAAAA="});
  ASSERT_TRUE(WaitFor([&] { return ListedTokens().size() == 2; }));
  ASSERT_TRUE(WaitForListUpdate());

  // The service refuses the code: the failure's text reaches the callback and the error signal, and no list is asked.
  AnswerTokens({.status = 400, .body = "{}"});
  backend_->initPsnAuth(url, callback.fn());
  std::vector<std::string> reported;
  ASSERT_TRUE(WaitFor([&] {
    for (std::string& line : callback.take()) reported.push_back(std::move(line));
    return !reported.empty();
  }));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_TRUE(reported[0].ends_with(" failed done")) << reported[0];
  EXPECT_EQ(reported[0].find(kSecretMark), std::string::npos) << reported[0];
  EXPECT_EQ(take(), Calls{"token changed"});
  backend_->handlePsnLoginRedirect(url);
  ASSERT_TRUE(WaitFor([&] { return calls_.size() >= 2; }));
  const Calls failed = take();
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0], "token changed");
  EXPECT_EQ(failed[1].rfind("account id error ", 0), 0u) << failed[1];
  EXPECT_EQ(failed[1].find(kSecretMark), std::string::npos) << failed[1];
  EXPECT_TRUE(LogCapture::Seen("Could not retrieve psn token or account Id!"));
  EXPECT_EQ(ListedTokens().size(), 2u);
}

TEST_F(AccountTest, RefreshPsnTokenListsAtOnceWhileTokensAreGoodAndRefreshesFirstOtherwise) {
  struct Case {
    const char* name;
    int expires_in_s;        // 0: no expiry stored
    bool refresh_token;      // a refresh token is stored
    Reply answer;            // the service's answer to a refresh
    bool refreshed;          // the service was asked
    const char* listed;      // the token the console list used; null: no list
    Calls signals_seen;
  } cases[] = {
      {"ten minutes left", 600, true, {}, false, kAccess, {}},
      {"30 s left", 30, true, {}, true, kNewAccess, {}},
      {"no refresh token", 30, false, {}, false, nullptr, {}},
      {"no expiry", 0, true, {}, false, nullptr, {}},
      {"refused", 30, true, {.status = 400, .body = "{}"}, true, nullptr, {"expired"}},
      {"service error", 30, true, {.status = 500, .body = "{}"}, true, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreTokens(c.expires_in_s);
    if (!c.refresh_token) settings_->SetPsnRefreshToken(QString());
    AnswerTokens(c.answer.body.empty()
                     ? Reply{.body = std::string(R"({"access_token":")") + kNewAccess + R"(","refresh_token":")" +
                                     kNewRefresh + R"(","expires_in":3600})"}
                     : c.answer);
    ScriptList({{ROVEND_ERR_SUCCESS, {}}});
    {
      std::lock_guard lock(list_mutex_);
      listed_tokens_.clear();
    }
    const std::size_t asked_before = server_->request_count();
    const std::size_t failures_before =
        LogCapture::Count("Could not refresh token. Automatic PSN Connection Unavailable!");
    MakeBackend();  // the constructor refreshes as the console list page does
    // Done: the list was asked for, or the refresh failed (logged).
    ASSERT_TRUE(WaitFor([&] {
      return !c.refreshed || !ListedTokens().empty() ||
             LogCapture::Count("Could not refresh token. Automatic PSN Connection Unavailable!") > failures_before;
    }));
    ASSERT_TRUE(WaitForListUpdate());
    EXPECT_EQ(server_->request_count(), asked_before + (c.refreshed ? 1 : 0));
    EXPECT_EQ(ListedTokens(), c.listed ? std::vector<std::string>{c.listed} : std::vector<std::string>{});
    EXPECT_EQ(take(), c.signals_seen);
    EXPECT_EQ(LogCapture::Count("Could not refresh token. Automatic PSN Connection Unavailable!"),
              failures_before + (c.refreshed && c.answer.status != 200 ? 1 : 0));
    backend_.reset();
  }
  const auto sent = server_->requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_NE(sent.back().body.find(std::string("grant_type=refresh_token&refresh_token=") + kRefresh + "&"),
            std::string::npos);
}

// The refresh bound by default (PSNToken) serves connecting to an internet row and the reconnection after a resume:
// both reach the service, store its tokens and make the session with them.
TEST_F(AccountTest, ConnectingAndReconnectingUseTheBoundRefresh) {
  Registered(1, "Far", true);
  StoreTokens(30);
  ScriptList({{ROVEND_ERR_SUCCESS, {}}, {ROVEND_ERR_SUCCESS, {}}, {ROVEND_ERR_SUCCESS, {}}});
  MakeBackend();
  ASSERT_TRUE(WaitFor([&] { return server_->request_count() == 1; }));  // the constructor's refresh
  ASSERT_TRUE(WaitFor([&] { return !ListedTokens().empty(); }));
  ASSERT_TRUE(WaitForListUpdate());
  take();

  StoreTokens(30);
  backend_->setPsnHosts({{Duid(0x0f), PsnHost(Duid(0x0f), "Far", true)}});
  backend_->connectToHost(0);
  EXPECT_TRUE(take().empty());  // nothing before the service answers
  ASSERT_TRUE(WaitFor([&] { return calls_.size() >= 2; }));
  EXPECT_EQ(take(), (Calls{"build 1000100 duid=" + Duid(0x0f).toStdString() + " token=" + kNewAccess, "start"}));
  EXPECT_EQ(server_->request_count(), 2u);
  EXPECT_EQ(settings_->GetPsnRefreshToken(), kNewRefresh);

  // Suspended and resumed: the reconnection's refresh runs with the stored refresh token and restarts the session.
  backend_->goToSleep();
  emit last_->SessionQuit(ROVEND_QUIT_REASON_STOPPED, QString());
  ASSERT_TRUE(WaitFor([&] { return backend_->currentSession() == nullptr; }));
  settings_->SetPsnRefreshToken(kRefresh);
  AnswerTokens({.body = std::string(R"({"access_token":"AT-s3cret-third","refresh_token":"RT-s3cret-third",)") +
                        R"("expires_in":3600})"});
  backend_->resumeFromSleep();
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::WaitingForInternet);
  take();
  backend_->reconnectAttempt();
  ASSERT_TRUE(WaitFor([&] { return backend_->currentSession() != nullptr; }));
  // the session is set before it is started: on a loaded machine "start" may come a moment later
  ASSERT_TRUE(WaitFor([&] { return calls_.size() >= 2; }));
  EXPECT_EQ(take(), (Calls{"build 1000100 duid=" + Duid(0x0f).toStdString() + " token=AT-s3cret-third", "start"}));
  EXPECT_NE(server_->requests().back().body.find(std::string("refresh_token=") + kRefresh + "&"), std::string::npos);
  EXPECT_FALSE(backend_->reconnecting());
}

TEST_F(AccountTest, AccountConsolesJoinTheMapsByTheListRules) {
  struct Case {
    const char* name;
    std::vector<std::pair<RovendErrorCode, std::vector<rovend_holepunch_device_info_t>>> results;
    bool registered_ps4;
    QStringList by_name;
    QStringList by_duid;  // device ids
    int failures_logged;  // "Failed to get PS5 devices trying again" lines
  } cases[] = {
      // "Den" is a registered console's nickname; "Loft" is not; "Off" has remote play off.
      {"listed consoles",
       {{ROVEND_ERR_SUCCESS, {Device("Den", 0x0d), Device("Loft", 0x0e), Device("Off", 0x0f, false)}}},
       false,
       {"Den", "Loft", "Main PS4 Console"},
       {Duid(0x0d)},
       0},
      {"a registered PS4 lets the main PS4 entry connect",
       {{ROVEND_ERR_SUCCESS, {Device("Den", 0x0d)}}},
       true,
       {"Den", "Main PS4 Console"},
       {Duid(0x0d), kMainPs4Duid},
       0},
      {"first try fails, the second lists",
       {{ROVEND_ERR_NETWORK, {}}, {ROVEND_ERR_SUCCESS, {Device("Loft", 0x0e)}}},
       false,
       {"Loft", "Main PS4 Console"},
       {},
       1},
      {"both tries fail", {{ROVEND_ERR_NETWORK, {}}, {ROVEND_ERR_NETWORK, {Device("Den", 0x0d)}}}, true,
       {"Main PS4 Console"}, {kMainPs4Duid}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings_ = std::make_unique<Settings>();
    for (const RegisteredHost& h : settings_->GetRegisteredHosts()) settings_->RemoveRegisteredHost(h.GetServerMAC());
    Registered(1, "Den", true);
    if (c.registered_ps4) Registered(2, "Study", false);
    settings_ = std::make_unique<Settings>();  // the registered PS4s are counted as the store is read
    settings_->SetPsnAuthToken(kAccess);
    MakeBackend();
    const std::size_t retries_before = LogCapture::Count("Failed to get PS5 devices trying again");
    const std::size_t gave_up_before = LogCapture::Count("Failed to get PS5 devices after max tries: 2");
    ScriptList(c.results);
    hosts_changed_ = 0;
    backend_->updatePsnHosts();
    EXPECT_TRUE(backend_->updatingPsnHosts());
    ASSERT_TRUE(WaitForListUpdate());
    EXPECT_EQ(backend_->psnHostsByName().keys(), c.by_name);
    QStringList duids = backend_->psnHostsByDuid().keys();
    QStringList expected = c.by_duid;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(duids, expected);
    EXPECT_EQ(hosts_changed_, 1);
    EXPECT_EQ(LogCapture::Count("Failed to get PS5 devices trying again"), retries_before + c.failures_logged);
    EXPECT_EQ(LogCapture::Count("Failed to get PS5 devices after max tries: 2"),
              gave_up_before + (c.results.size() == 2 && c.results[1].first != ROVEND_ERR_SUCCESS ? 1 : 0));
    backend_.reset();
  }
}

TEST_F(AccountTest, AnUpdateRunsAloneAndEntriesAreNeverReplaced) {
  Registered(1, "Den", true);
  settings_->SetPsnAuthToken(kAccess);
  MakeBackend();
  ScriptList({{ROVEND_ERR_SUCCESS, {Device("Den", 0x0d)}}, {ROVEND_ERR_SUCCESS, {Device("Den Renamed", 0x0d)}}});
  Hold();
  backend_->updatePsnHosts();
  const std::size_t skipped_before = LogCapture::Count("Already updating psn hosts, skipping...");
  backend_->updatePsnHosts();  // dropped while the first one runs
  EXPECT_EQ(LogCapture::Count("Already updating psn hosts, skipping..."), skipped_before + 1);
  Release();
  ASSERT_TRUE(WaitForListUpdate());
  EXPECT_EQ(ListedTokens().size(), 1u);

  // The console was renamed on the account: the old name stays, the new one joins; its device id keeps its entry.
  backend_->updatePsnHosts();
  ASSERT_TRUE(WaitForListUpdate());
  EXPECT_EQ(backend_->psnHostsByName().keys(), (QStringList{"Den", "Den Renamed", "Main PS4 Console"}));
  ASSERT_TRUE(backend_->psnHostsByDuid().contains(Duid(0x0d)));
  EXPECT_EQ(backend_->psnHostsByDuid()[Duid(0x0d)].GetName(), "Den");

  // Without an access token nothing is asked and nothing changes; the flag still clears.
  settings_->SetPsnAuthToken(QString());
  hosts_changed_ = 0;
  backend_->updatePsnHosts();
  ASSERT_TRUE(WaitForListUpdate());
  EXPECT_EQ(ListedTokens().size(), 2u);
  EXPECT_EQ(hosts_changed_, 0);
}

// Registration over the internet: the record of a discovered console that the account knows, the connection state,
// and what the session's report of the registration stores.
TEST_F(AccountTest, AutomaticRegistration) {
  Registered(1, "Den", false);  // a PS4 of the account is registered, so the main PS4 entry can connect
  settings_ = std::make_unique<Settings>();
  settings_->SetPsnAuthToken(kAccess);
  discovery_->hosts = {Discovered(5, "Attic", true), Discovered(6, "Loft", false)};
  MakeBackend();
  backend_->setPsnHostsByName({{"Attic", PsnHost(Duid(0x0a), "Attic", true)},
                               {"Main PS4 Console", PsnHost(kMainPs4Duid, "Main PS4 Console", false)}});
  StoreTokens(600);
  ScriptList({{ROVEND_ERR_SUCCESS, {}}, {ROVEND_ERR_SUCCESS, {}}});
  const auto registered_before = settings_->GetRegisteredHosts().size();

  // A PS5: its discovered target, automatic registration, and the state of a registration.
  backend_->connectToHost(0);
  ASSERT_TRUE(backend_->registDialogServer().valid);
  ASSERT_EQ(backend_->registDialogServer().duid, Duid(0x0a));
  take();
  backend_->autoRegister();
  EXPECT_EQ(take(), Calls{"build 1000100 duid=" + Duid(0x0a).toStdString() + " auto token=" + kAccess});
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::RegisteringConsole);
  ASSERT_TRUE(WaitFor([&] { return backend_->connectState() == QmlBackend::PsnConnectState::LinkingConsole; }));
  // Stored whatever the nickname the console gives, then the state and a console list update.
  const std::size_t listed_before = ListedTokens().size();
  emit last_->AutoRegistSucceeded(Registration(7, "Attic Upstairs", ROVEND_TARGET_PS5_1));
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::RegistrationFinished);
  EXPECT_TRUE(settings_->HasNicknameRegisteredHost("Attic Upstairs"));
  EXPECT_EQ(settings_->GetRegisteredHosts().size(), registered_before + 1);
  ASSERT_TRUE(WaitFor([&] { return ListedTokens().size() == listed_before + 1; }));
  ASSERT_TRUE(WaitForListUpdate());
  emit last_->SessionQuit(ROVEND_QUIT_REASON_STOPPED, QString());
  ASSERT_TRUE(WaitFor([&] { return backend_->currentSession() == nullptr; }));

  // A PS4 whose registration names another PS4 of the account: the error, nothing stored, the session goes on.
  backend_->connectToHost(1);
  ASSERT_EQ(backend_->registDialogServer().duid, kMainPs4Duid);
  take();
  backend_->autoRegister();
  ASSERT_TRUE(WaitFor([&] { return backend_->connectState() == QmlBackend::PsnConnectState::LinkingConsole; }));
  take();
  emit last_->AutoRegistSucceeded(Registration(8, "Den", ROVEND_TARGET_PS4_10));
  EXPECT_EQ(take(), Calls{"error PS4 Console Not Main: Can't proceed...Loft is not your main PS4 console in PSN"});
  EXPECT_EQ(settings_->GetRegisteredHosts().size(), registered_before + 1);
  EXPECT_NE(backend_->currentSession(), nullptr);
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::LinkingConsole);
  emit last_->SessionQuit(ROVEND_QUIT_REASON_STOPPED, QString());
  ASSERT_TRUE(WaitFor([&] { return backend_->currentSession() == nullptr; }));

  // Tokens running out: the refresh comes first, and the session carries the refreshed token.
  backend_->connectToHost(0);
  StoreTokens(30);
  take();
  backend_->autoRegister();
  EXPECT_TRUE(take().empty());
  ASSERT_TRUE(WaitFor([&] { return !calls_.empty(); }));
  EXPECT_EQ(calls_.front(), "build 1000100 duid=" + Duid(0x0a).toStdString() + " auto token=" + kNewAccess);

  // No tokens: nothing starts.
  emit last_->SessionQuit(ROVEND_QUIT_REASON_STOPPED, QString());
  ASSERT_TRUE(WaitFor([&] { return backend_->currentSession() == nullptr; }));
  settings_->SetPsnRefreshToken(QString());
  take();
  backend_->autoRegister();
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(backend_->currentSession(), nullptr);
}

// A refresh still running when its profile's store goes (a second profile switch) goes with the store: its answer
// writes nowhere and lists nothing, while the refresh of the profile now in use works.
TEST_F(AccountTest, ARefreshInFlightGoesWithItsProfilesStore) {
  ScriptList({{ROVEND_ERR_SUCCESS, {}}, {ROVEND_ERR_SUCCESS, {}}});
  MakeBackend();
  settings_->SetCurrentProfile("first");
  Settings* first = backend_->currentSettings();
  ASSERT_NE(first, settings_.get());
  first->SetPsnRefreshToken(kRefresh);
  AnswerTokens({.body = std::string(R"({"access_token":"AT-s3cret-first","refresh_token":"r","expires_in":60})"),
                .stall = std::chrono::milliseconds(300)});
  backend_->refreshAuth();
  ASSERT_TRUE(WaitFor([&] { return server_->request_count() == 1; }));
  AnswerTokens({.body = std::string(R"({"access_token":")") + kNewAccess + R"(","refresh_token":")" + kNewRefresh +
                        R"(","expires_in":3600})"});
  first->SetCurrentProfile("second");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the first profile's store goes here
  Settings* second = backend_->currentSettings();
  second->SetPsnRefreshToken(kRefresh);
  const std::size_t refreshed_before = LogCapture::Count("PSN Remote Connection Tokens Refreshed.");
  backend_->refreshAuth();
  // The service answers one request at a time, in order: the first answer has gone out before the second.
  ASSERT_TRUE(WaitFor([&] {
    return LogCapture::Count("PSN Remote Connection Tokens Refreshed.") == refreshed_before + 1 &&
           !ListedTokens().empty() && !backend_->updatingPsnHosts();
  }));
  EXPECT_EQ(second->GetPsnAuthToken(), kNewAccess);
  EXPECT_EQ(ListedTokens(), std::vector<std::string>{kNewAccess});
}

// A pasted redirect address to a running internet set-up, with the library's own device listing against the fake
// device service: the tokens and account id stored, the listed console as an internet row, and the session made
// for it with the new token.
TEST_F(AccountTest, FromAPastedRedirectToAnInternetSessionThroughTheLibrarysDeviceList) {
  const std::string duid = std::string(62, 'a') + "0f";
  psn_fake::ConsolePeerOptions options;
  options.devices_body = R"({"clients":[{"duid":")" + duid +
                         R"(","device":{"enabledFeatures":["remotePlay"],"name":"Far"}},{"duid":")" +
                         std::string(64, 'b') + R"(","device":{"enabledFeatures":[],"name":"Away"}}]})";
  psn_fake::ConsolePeer peer(ca(), options);
  psn_fake::use_services(peer.web(), peer.ca_file());
  Registered(1, "Far", true);
  ports_.list_devices = nullptr;  // the library's
  MakeBackend();

  JsCallback callback;
  backend_->initPsnAuth(QUrl(QString(kRedirect) + "?code=" + kCode), callback.fn());
  std::vector<std::string> reported;
  ASSERT_TRUE(WaitFor([&] {
    for (std::string& line : callback.take()) reported.push_back(std::move(line));
    return !reported.empty() && backend_->psnHostsByDuid().contains(QString::fromStdString(duid));
  }));
  EXPECT_EQ(reported, std::vector<std::string>{"[I] PSN Remote Connection Tokens Generated. ok done"});
  EXPECT_EQ(settings_->GetPsnAccountId(), "AQAAAAAAAAA=");
  EXPECT_EQ(backend_->psnHostsByName().keys(), (QStringList{"Far", "Main PS4 Console"}));
  const auto listed = peer.requests_to("GET", "/api/cloudAssistedNavigation/v2/users/me/clients");
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_NE(listed[0].header("Authorization"), nullptr);
  EXPECT_EQ(*listed[0].header("Authorization"), std::string("Bearer ") + kNewAccess);

  const QVariantList rows = backend_->hosts();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toMap()["name"], "Far");
  take();
  backend_->connectToHost(0);
  EXPECT_EQ(take(), Calls{"build 1000100 duid=" + duid + " token=" + kNewAccess});
  EXPECT_EQ(backend_->connectState(), QmlBackend::PsnConnectState::InitiatingConnection);
  ASSERT_TRUE(WaitFor([&] { return backend_->connectState() == QmlBackend::PsnConnectState::LinkingConsole; }));
  EXPECT_EQ(take(), Calls{"start"});
  psn_fake::clear_services();
}

}  // namespace

#include "account_test.moc"
