// The console list as the back-end serves it: rows from scripted discovery, the settings and the internet consoles;
// hiding, adding and deleting; wake-ups with their 10 s nicknames; connecting to a row (registration, wake-and-start,
// token refresh); discovery updates; and registration against the protocol library's fake registration console.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QRegularExpression>
#include <QSignalSpy>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qmlbackend/qmlbackend.h"
#include "qmlbackend/session.h"
#include "rovend/keys.h"
#include "rovend/netconfig.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"
#include "support/regist_console.h"
#include "support/scripted_discovery.h"
#include "support/scripted_session.h"

namespace {

using client_test::ScriptedSession;
using client_test::WaitFor;

using Calls = std::vector<std::string>;

// A regist key as its text up to the first zero byte and its length.
std::string Key(const QByteArray& key) {
  // indexOf gives -1 when there is no zero byte, and then the whole key is shown. "ab12cd34"
  // padded to 16 bytes reads "ab12cd34#16", an empty key reads "#0".
  const qsizetype zero = key.indexOf('\0');
  return (zero < 0 ? key : key.left(zero)).toStdString() + "#" + std::to_string(key.size());
}

// Test MACs differ in their last byte alone, so Mac(0x10) sorts below Mac(0x20) and a test can
// predict the order of registered consoles.
HostMAC Mac(uint8_t last) {
  const uint8_t b[6] = {0xaa, 0, 0, 0, 0, last};
  return HostMAC(b);
}

// Discovery, sessions, token refresh and the backend's signals all write to the one list calls_,
// so a test can check the order of events across these sources. A test first fills settings_ and,
// where it needs them, discovery_->hosts, then calls MakeBackend, acts on a row and compares
// take() with the expected lines.
class ConsolesTest : public client_test::ConfigFolderAppTest {
 protected:
  void SetUp() override {
    ConfigFolderAppTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the fixture would go on without its configuration folder.
    if (HasFatalFailure()) return;
    settings_ = std::make_unique<Settings>();
    // With this window type the build lines carry no fullscreen, zoom or stretch suffix.
    // ConnectingToARow selects other types to get them.
    settings_->SetWindowType(WindowType::SelectedResolution);
    // The line is logged for failing sends too: with wakeup_error set, a test sees this line first
    // and the error after it.
    discovery_->on_wakeup = [this](const QString& host, const QByteArray& key, bool ps5) {
      calls_.push_back("wakeup " + host.toStdString() + " " + Key(key) + (ps5 ? " ps5" : " ps4"));
    };
    ports_.make_session = [this](const StreamSessionConnectInfo& i, QObject* parent) -> BackendSession* {
      // Optional flags add a word only when they are set, so an exact match of the line also
      // proves that the other flags are off.
      calls_.push_back("build " + i.host.toStdString() + " '" + i.nickname.toStdString() + "' " +
                       std::to_string(i.target) + " " + Key(i.regist_key) + " duid=" +
                       i.duid.toStdString() + " pin=" + i.initial_login_pin.toStdString() + (i.fullscreen ? " fullscreen" : "") +
                       (i.zoom ? " zoom" : "") + (i.stretch ? " stretch" : ""));
      // Tokens are kept apart from calls_, so the build lines stay the same whichever token was
      // used. take() does not empty this list.
      tokens_.push_back(i.psn_token.toStdString());
      last_ = new ScriptedSession(parent, &calls_);
      return last_;
    };
    // The backend has to work without a controller manager here, so no test depends on attached
    // hardware.
    ports_.controller_manager = [] { return nullptr; };
    ports_.discovery = discovery_;
    ports_.decoders = [] { return QStringList{"none"}; };
    ports_.inhibit_sleep = [] {};
    ports_.release_sleep = [] {};
    // The clock stands still, which makes the token limits exact: an expiry written as now plus 61
    // s is still 61 s away when the backend checks it.
    ports_.now = [] { return QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC); };
    // Shorter than the usual 10 s to keep the tests quick, yet long enough for two entries started
    // a second apart to be listed together.
    ports_.waking_nickname_ms = 3000;
    // done runs before this function returns, so connectToHost has finished its refresh path when
    // it comes back and the tests need no wait. "offline" is passed with every result, success
    // included.
    ports_.refresh_token = [this](const QString& token, std::function<void(TokenRefreshResult, const QString&)> done) {
      calls_.push_back("refresh " + token.toStdString());
      // The new token has to be stored before done is called, because the session made from there
      // is expected to carry "fresh-token".
      if (refresh_result_ == TokenRefreshResult::Success) settings_->SetPsnAuthToken("fresh-token");
      done(refresh_result_, "offline");
    };
  }

  // Call this after settings_ and ports_ are prepared. The signals are connected once the
  // constructor has returned, so anything emitted during construction is not logged. Assigning to
  // backend_ builds the new object before the old one is destroyed, which is why tests that loop
  // reset backend_ first.
  void MakeBackend() {
    backend_ = std::make_unique<QmlBackend>(settings_.get(), nullptr, nullptr, ports_);
    QObject::connect(backend_.get(), &QmlBackend::error, [this](const QString& t, const QString& m) {
      calls_.push_back("error " + t.toStdString() + ": " + m.toStdString());
    });
    QObject::connect(backend_.get(), &QmlBackend::wakeupStartInitiated, [this] { calls_.push_back("waiting"); });
    QObject::connect(backend_.get(), &QmlBackend::psnCredsExpired, [this] { calls_.push_back("expired"); });
    QObject::connect(backend_.get(), &QmlBackend::registDialogRequested,
                     [this](const QString& host, bool ps5, const QString& duid) {
                       calls_.push_back("regist " + host.toStdString() + (ps5 ? " ps5 " : " ps4 ") + duid.toStdString());
                     });
  }

  void TearDown() override {
    // The backend was given a raw pointer to settings_, so it has to go first.
    backend_.reset();
    settings_.reset();
    // Objects released with deleteLater are destroyed here, while calls_ and the other members
    // they may refer to still exist. Without a running event loop they would otherwise outlive the
    // fixture.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ConfigFolderAppTest::TearDown();
  }

  // Returns the log and leaves it empty, so the next check sees just what happened after this one.
  Calls take() { return std::exchange(calls_, {}); }

  // A registered console; its regist key is the text `key` padded with zero bytes to 16.
  RegisteredHost Registered(uint8_t mac, const char* nickname, bool ps5 = true, const char* key = "ab12cd34") {
    // The zeroed record supplies the padding of the regist key: the copy below writes the text
    // without a terminator and the rest of the field stays zero.
    rovend_registered_host_t r{};
    // The target shows up as a number in the build lines: 1000100 for the PS5 records and 1000 for
    // the PS4 one.
    r.target = ps5 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS4_10;
    std::memcpy(r.server_mac, Mac(mac).GetMAC(), 6);
    std::snprintf(r.server_nickname, sizeof(r.server_nickname), "%s", nickname);
    std::memcpy(r.rp_regist_key, key, std::strlen(key));
    // Read back as the text "1234", which is the pin= part of the build lines.
    r.console_pin = 1234;
    RegisteredHost host(r);
    settings_->AddRegisteredHost(host);
    return host;
  }
  static DiscoveryHost Discovered(uint8_t mac, const char* name, const char* addr,
                                  RovendDiscoveryHostState state = ROVEND_DISCOVERY_HOST_STATE_READY, bool ps5 = true) {
    DiscoveryHost h;
    // The id is the MAC's text in upper case, so matching it to a registered console must not
    // depend on lower-case letters.
    h.host_id = Mac(mac).ToString().toUpper();
    h.host_name = QString::fromUtf8(name);
    h.host_addr = QString::fromUtf8(addr);
    h.state = state;
    h.ps5 = ps5;
    return h;
  }

  Calls calls_;
  std::vector<std::string> tokens_;
  std::unique_ptr<Settings> settings_;
  std::shared_ptr<client_test::ScriptedDiscovery> discovery_ = std::make_shared<client_test::ScriptedDiscovery>();
  BackendPorts ports_;
  std::unique_ptr<QmlBackend> backend_;
  // Set by make_session and not deleted here. It may be used only while the backend still holds
  // that session, so not after teardownSession.
  ScriptedSession* last_ = nullptr;
  // Read when a refresh is asked for, so a test can change it at any time before it connects.
  TokenRefreshResult refresh_result_ = TokenRefreshResult::Success;
};

TEST_F(ConsolesTest, HostsJoinDiscoveryManualAndInternetConsoles) {
  Registered(1, "Den");
  // An id of -1 asks for a new entry. Both manual consoles are added this way and both appear as
  // rows of their own.
  settings_->SetManualHost(ManualHost(-1, "10.0.0.7", true, Mac(1)));
  settings_->SetManualHost(ManualHost(-1, "game.lan", false, HostMAC()));
  discovery_->hosts = {Discovered(2, "Attic", "10.0.0.2", ROVEND_DISCOVERY_HOST_STATE_STANDBY)};
  MakeBackend();
  // "Attic" is seen on the LAN, so its internet row stays out of the list.
  backend_->setPsnHosts({{"d1", PsnHost("d1", "Attic", true)}, {"d2", PsnHost("d2", "Far", false)}});
  const QVariantList rows = backend_->hosts();
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0].toMap()["name"], "Attic");
  EXPECT_EQ(rows[0].toMap()["state"], "standby");
  EXPECT_EQ(rows[1].toMap()["name"], "Den");  // the registered manual entry shows the console's nickname
  EXPECT_EQ(rows[1].toMap()["address"], "10.0.0.7");
  EXPECT_EQ(rows[2].toMap()["name"], "game.lan");
  EXPECT_EQ(rows[3].toMap()["name"], "Far");
  // Actions name a console by its row index, so displayServerAt has to count exactly as hosts()
  // does, left-out rows included.
  for (int i = 0; i < rows.size(); i++) {
    const QmlBackend::DisplayServer row = backend_->displayServerAt(i);
    ASSERT_TRUE(row.valid) << i;
    EXPECT_EQ(row.Address(), rows[i].toMap()["address"].toString()) << i;
  }
  EXPECT_FALSE(backend_->displayServerAt(4).valid);
  EXPECT_FALSE(backend_->displayServerAt(-1).valid);
  // Row 3 is "Far" and not "Attic": the internet console already seen on the LAN is skipped in the
  // lookup by index as well.
  EXPECT_EQ(backend_->displayServerAt(3).duid, "d2");
}

TEST_F(ConsolesTest, HideUnhideAddAndDeleteEmitTheirSignalsInOrder) {
  // The higher MAC is registered first, so that index 0 meaning "Low" further down proves the
  // order by MAC and not by time of registration.
  Registered(0x20, "High");
  Registered(0x10, "Low");
  MakeBackend();
  Calls order;
  QObject::connect(backend_.get(), &QmlBackend::hiddenHostsChanged, [&] { order.push_back("hidden"); });
  QObject::connect(backend_.get(), &QmlBackend::hostsChanged, [&] { order.push_back("hosts"); });

  // The MAC is accepted with colons and without; both spellings name one console. The hidden
  // list's signal comes before the host list's, so a listener to hostsChanged finds the hidden
  // list already up to date.
  backend_->hideHost("aa:00:00:00:00:05", "Attic");
  backend_->hideHost("aa0000000005", "Attic 2");  // the same console: the nickname is replaced
  EXPECT_EQ(order, (Calls{"hidden", "hosts", "hidden", "hosts"}));
  const QVariantList hidden = backend_->hiddenHosts();
  ASSERT_EQ(hidden.size(), 1);
  EXPECT_EQ(hidden[0].toMap()["name"], "Attic 2");
  EXPECT_EQ(hidden[0].toMap()["mac"], "aa0000000005");

  order.clear();
  for (const char* bad : {"aa00000000", "aa000000000000"}) backend_->hideHost(bad, "x");  // 5 and 7 bytes
  EXPECT_TRUE(order.empty());
  backend_->unhideHost("aa0000000009");  // not hidden: only the list signal
  EXPECT_EQ(order, Calls{"hosts"});
  order.clear();
  backend_->unhideHost("aa0000000005");
  EXPECT_EQ(order, (Calls{"hidden", "hosts"}));
  EXPECT_TRUE(backend_->hiddenHosts().isEmpty());

  // Index 0 ties the entry to the lowest MAC; -1 and the count give unregistered entries; one address twice is two.
  order.clear();
  backend_->addManualHost(0, "10.0.0.3");
  backend_->addManualHost(-1, "10.0.0.4");
  // Two consoles are registered, so the valid indexes are 0 and 1, and 2 is the first one past the
  // end.
  backend_->addManualHost(2, "10.0.0.4");
  EXPECT_EQ(order, (Calls{"hosts", "hosts", "hosts"}));
  const QList<ManualHost> manual = settings_->GetManualHosts();
  ASSERT_EQ(manual.size(), 3);
  EXPECT_TRUE(manual[0].GetRegistered());
  EXPECT_EQ(manual[0].GetMAC(), Mac(0x10));
  EXPECT_FALSE(manual[1].GetRegistered());
  EXPECT_FALSE(manual[2].GetRegistered());
  EXPECT_NE(manual[1].GetID(), manual[2].GetID());

  backend_->setPsnHosts({{"d1", PsnHost("d1", "Far", true)}});
  // Cleared after setPsnHosts, so that a signal from that call is not taken for one from
  // deleteHost.
  order.clear();
  // Nothing is discovered here, so rows 0 to 2 are the manual entries and row 3 is the internet
  // console, which has no stored entry to delete.
  backend_->deleteHost(3);   // the internet row
  backend_->deleteHost(99);  // no row
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(settings_->GetManualHosts().size(), 3);
  backend_->deleteHost(1);
  EXPECT_EQ(order, Calls{"hosts"});
  ASSERT_EQ(settings_->GetManualHosts().size(), 2);
  EXPECT_EQ(settings_->GetManualHosts()[1].GetID(), manual[2].GetID());
}

TEST_F(ConsolesTest, WakeUpHostListsEachNicknameForItsOwnTime) {
  Registered(1, "Den");
  // Row 0 matches the registered console and row 1 does not, which gives both the allowed and the
  // refused wake-up.
  discovery_->hosts = {Discovered(1, "Den", "10.0.0.1", ROVEND_DISCOVERY_HOST_STATE_STANDBY),
                       Discovered(2, "Attic", "10.0.0.2")};
  MakeBackend();
  QSignalSpy hosts_changed(backend_.get(), &QmlBackend::hostsChanged);

  backend_->wakeUpHost(1, "Attic");  // not registered: nothing
  backend_->wakeUpHost(0);           // no nickname: the datagram only
  EXPECT_TRUE(take().empty());       // the send waits for the next turn of the event loop
  EXPECT_TRUE(backend_->wakingNicknames().isEmpty());
  ASSERT_TRUE(WaitFor([&] { return !calls_.empty(); }));
  EXPECT_EQ(take(), Calls{"wakeup 10.0.0.1 ab12cd34#16 ps5"});

  backend_->wakeUpHost(0, "Den");
  QElapsedTimer between;
  between.start();
  // Waiting on a condition instead of sleeping lets timers and posted events run during this
  // second.
  ASSERT_TRUE(WaitFor([&] { return between.elapsed() > 1000; }));
  backend_->wakeUpHost(0, "Den");
  // One nickname may be listed twice. With 3000 ms per entry, the first goes about 3 s after its
  // own call and the second about a second later, so there is a stretch with exactly one left.
  EXPECT_EQ(backend_->wakingNicknames(), (QStringList{"Den", "Den"}));
  // Drops the signals from adding the entries, so the counts below are those of the removals.
  hosts_changed.clear();
  // Each entry goes with its own timer, each time with the list signal.
  ASSERT_TRUE(WaitFor([&] { return backend_->wakingNicknames().size() < 2; }));
  EXPECT_EQ(backend_->wakingNicknames(), QStringList{"Den"});
  EXPECT_EQ(hosts_changed.size(), 1);
  ASSERT_TRUE(WaitFor([&] { return backend_->wakingNicknames().isEmpty(); }));
  EXPECT_EQ(hosts_changed.size(), 2);

  // A failed send: the error for the user, the list entry stays for its time all the same.
  take();
  discovery_->wakeup_error = "network unreachable";
  backend_->wakeUpHost(0, "Den");
  ASSERT_TRUE(WaitFor([&] { return calls_.size() >= 2; }));
  EXPECT_EQ(take(), (Calls{"wakeup 10.0.0.1 ab12cd34#16 ps5",
                           "error Wakeup failed: Failed to send Wakeup packet:\nnetwork unreachable"}));
  EXPECT_EQ(backend_->wakingNicknames(), QStringList{"Den"});

  // The row form refuses a row without a registered console, without a word.
  EXPECT_FALSE(backend_->sendWakeup(backend_->displayServerAt(1)));
  EXPECT_TRUE(take().empty());
}

// Each case connects to row 0 of a fresh backend with the same registered console; window type,
// discovery state and nickname vary. The expected lines are compared as a whole, so a missing
// "start" means that the session was not started.
TEST_F(ConsolesTest, ConnectingToARow) {
  struct Case {
    const char* name;
    int window_type;
    RovendDiscoveryHostState state;
    const char* nickname;
    Calls expected;
  } cases[] = {
      {"ready console", 0, ROVEND_DISCOVERY_HOST_STATE_READY, "Den",
       {"build 10.0.0.1 'Den' 1000100 ab12cd34#16 duid= pin=1234", "start"}},
      {"zoom window", 4, ROVEND_DISCOVERY_HOST_STATE_READY, "",
       {"build 10.0.0.1 '' 1000100 ab12cd34#16 duid= pin=1234 zoom", "start"}},
      {"fullscreen window", 3, ROVEND_DISCOVERY_HOST_STATE_READY, "",
       {"build 10.0.0.1 '' 1000100 ab12cd34#16 duid= pin=1234 fullscreen", "start"}},
      // Woken first; the session is made but waits for the console.
      {"standby with nickname", 0, ROVEND_DISCOVERY_HOST_STATE_STANDBY, "Den",
       {"wakeup 10.0.0.1 ab12cd34#16 ps5", "build 10.0.0.1 'Den' 1000100 ab12cd34#16 duid= pin=1234", "waiting"}},
      {"standby without nickname", 0, ROVEND_DISCOVERY_HOST_STATE_STANDBY, "", {"wakeup 10.0.0.1 ab12cd34#16 ps5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old backend and its deferred objects must be gone before the next case changes the
    // settings and builds a new one.
    backend_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settings_->SetWindowType(static_cast<WindowType>(c.window_type));
    Registered(1, "Den");
    discovery_->hosts = {Discovered(1, "Den", "10.0.0.1", c.state)};
    MakeBackend();
    QSignalSpy window_type(backend_.get(), &QmlBackend::windowTypeUpdated);
    // Also drops what tearing down the previous case's session may have logged.
    take();
    backend_->connectToHost(0, QString::fromUtf8(c.nickname));
    EXPECT_EQ(take(), c.expected);
    // Every case that makes a session expects at least two lines. The standby case without a
    // nickname has just the wake-up line, so it counts as not made.
    const bool made = c.expected.size() > 1;
    EXPECT_EQ(window_type.size(), made ? 1 : 0);
    // A nickname is listed as waking only when a wake-up was sent and a nickname was given. A
    // ready console is not listed even with one.
    EXPECT_EQ(backend_->wakingNicknames(), c.state == ROVEND_DISCOVERY_HOST_STATE_STANDBY && *c.nickname
                                               ? QStringList{"Den"}
                                               : QStringList{});
    if (backend_->currentSession()) backend_->teardownSession();
  }
}

TEST_F(ConsolesTest, ConnectingToUnregisteredManualAndFailedWakeRows) {
  Registered(1, "Den", false, "0badf00d");
  settings_->SetManualHost(ManualHost(-1, "den.lan", true, Mac(1)));
  discovery_->hosts = {Discovered(2, "Attic", "10.0.0.2", ROVEND_DISCOVERY_HOST_STATE_STANDBY, false)};
  MakeBackend();
  // The discovered "Attic" has no duid of its own. The registration request below gets "d9"
  // through this table, looked up by name.
  backend_->setPsnHostsByName({{"Attic", PsnHost("d9", "Attic", false)}});

  backend_->connectToHost(0);  // not registered: the registration is asked for, nothing else
  EXPECT_EQ(take(), Calls{"regist 10.0.0.2 ps4 d9"});
  EXPECT_TRUE(backend_->registDialogServer().valid);
  EXPECT_TRUE(backend_->registDialogServer().discovered);

  backend_->connectToHost(1, "Den");  // the manual entry's address is the host
  EXPECT_EQ(take(), (Calls{"build den.lan 'Den' 1000 0badf00d#16 duid= pin=1234", "start"}));
  backend_->teardownSession();

  // A wake-up that cannot be sent makes no session.
  Registered(2, "Attic");
  discovery_->wakeup_error = "network unreachable";
  backend_->connectToHost(0, "Attic");
  const Calls calls = take();
  ASSERT_EQ(calls.size(), 2u);
  // rfind with position 0 tests for a prefix: it gives 0 when the text starts that way and npos
  // otherwise.
  EXPECT_EQ(calls[1].rfind("error Wakeup failed", 0), 0u);
  EXPECT_EQ(backend_->currentSession(), nullptr);
  // Unlike wakeUpHost, which keeps its entry after a failed send, connecting leaves no waking
  // nickname behind.
  EXPECT_TRUE(backend_->wakingNicknames().isEmpty());
}

// The limit is inclusive: 60 s left asks for a refresh, 61 s does not. Host and key are empty in
// the build lines because an internet console is reached by its duid, and no "start" follows
// within the call.
TEST_F(ConsolesTest, ConnectingToAnInternetConsoleRefreshesTokensRunningOutWithinAMinute) {
  struct Case {
    const char* name;
    int expires_in_s;  // 0: no expiry stored
    TokenRefreshResult result;
    Calls expected;
    const char* token;  // the token the session was made with
  } cases[] = {
      {"two hours left", 7200, TokenRefreshResult::Success, {"build  '' 1000100 #0 duid=d1 pin=1234"}, "old-token"},
      {"61 s left", 61, TokenRefreshResult::Success, {"build  '' 1000100 #0 duid=d1 pin=1234"}, "old-token"},
      {"30 s left", 30, TokenRefreshResult::Success,
       {"refresh rt", "build  '' 1000100 #0 duid=d1 pin=1234"}, "fresh-token"},
      {"60 s left, refused", 60, TokenRefreshResult::Unauthorized, {"refresh rt", "expired"}, nullptr},
      {"refresh fails", 30, TokenRefreshResult::Error, {"refresh rt"}, nullptr},
      {"no expiry", 0, TokenRefreshResult::Success, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Emptied by hand, because take() clears calls_ alone and the check below expects exactly one
    // token per case.
    tokens_.clear();
    // The stored record has the same nickname as the internet console, which is how its PIN 1234
    // gets into the build line.
    Registered(1, "Far");
    settings_->SetPsnAuthToken("old-token");
    settings_->SetPsnRefreshToken("rt");
    // The expiry is stored as text in the settings' own time format and counted from the fixed
    // clock: 61 s gives 12:01:01. An empty text stands for no expiry, and then connecting neither
    // refreshes nor makes a session.
    settings_->SetPsnAuthTokenExpiry(
        c.expires_in_s ? ports_.now().addSecs(c.expires_in_s).toString(settings_->GetTimeFormat()) : QString());
    refresh_result_ = c.result;
    MakeBackend();
    backend_->setPsnHosts({{"d1", PsnHost("d1", "Far", true)}});
    take();
    backend_->connectToHost(0);
    EXPECT_EQ(take(), c.expected);
    if (c.token) {
      ASSERT_EQ(tokens_.size(), 1u);
      EXPECT_EQ(tokens_[0], c.token);
    } else {
      EXPECT_TRUE(tokens_.empty());
    }
    if (backend_->currentSession()) backend_->teardownSession();
  }
}

TEST_F(ConsolesTest, ConsolePinIsStoredOnlyWithARegisteredConsole) {
  Registered(1, "Den");
  settings_->SetManualHost(ManualHost(-1, "den.lan", true, Mac(1)));
  settings_->SetManualHost(ManualHost(-1, "other.lan", false, HostMAC()));
  MakeBackend();
  backend_->setPsnHosts({{"d1", PsnHost("d1", "Stranger", true)}});
  // The count is compared afterwards to make sure that a refused PIN does not leave a new, empty
  // record behind.
  const auto registered_count = settings_->GetRegisteredHosts().size();
  backend_->setConsolePin(1, "9999");  // unregistered manual entry
  backend_->setConsolePin(2, "9999");  // internet console with no stored record
  // Past the last row: the list has two manual entries and one internet console.
  backend_->setConsolePin(7, "9999");
  EXPECT_EQ(settings_->GetRegisteredHosts().size(), registered_count);
  EXPECT_EQ(settings_->GetRegisteredHost(Mac(1)).GetConsolePin(), "1234");
  backend_->setConsolePin(0, "9999");
  EXPECT_EQ(settings_->GetRegisteredHost(Mac(1)).GetConsolePin(), "9999");
}

TEST_F(ConsolesTest, DiscoveryUpdatesStartWakeAndAutoConnect) {
  Registered(1, "Den");
  MakeBackend();
  QSignalSpy hosts_changed(backend_.get(), &QmlBackend::hostsChanged);
  discovery_->Update();  // no session, no automatic connection
  EXPECT_EQ(hosts_changed.size(), 1);
  EXPECT_TRUE(take().empty());

  // A session waiting for its woken console, which already reports ready: the zero-delay run starts it.
  discovery_->hosts = {Discovered(1, "Den", "10.0.0.1", ROVEND_DISCOVERY_HOST_STATE_STANDBY)};
  backend_->connectToHost(0, "Den");
  // The wake-up and build lines come before "waiting"; the other connection test checks them in
  // full.
  EXPECT_EQ(take().back(), "waiting");
  discovery_->hosts = {Discovered(1, "Den", "10.0.0.1")};
  // Update is not called here: the backend looks at the discovered hosts by itself once the event
  // loop runs.
  ASSERT_TRUE(WaitFor([&] { return !calls_.empty(); }));
  EXPECT_EQ(take(), Calls{"start"});
  EXPECT_FALSE(backend_->wakeupStart());
  EXPECT_FALSE(backend_->wakeupStartTimer()->isActive());
  discovery_->Update();  // started once only
  EXPECT_TRUE(take().empty());

  // The started session's console falls to standby while the session still connects: one wake-up per update.
  discovery_->hosts = {Discovered(1, "Den", "10.0.0.1", ROVEND_DISCOVERY_HOST_STATE_STANDBY),
                       Discovered(1, "Den", "10.0.0.1", ROVEND_DISCOVERY_HOST_STATE_STANDBY)};
  discovery_->Update();
  EXPECT_EQ(take(), Calls{"wakeup 10.0.0.1 ab12cd34#16 ps5"});
  // Connected: never woken again.
  last_->connect_wait = false;
  discovery_->Update();
  EXPECT_TRUE(take().empty());
  // Re-registered with another key since the session was made: passed over.
  last_->connect_wait = true;
  // The running session was made with the key "ab12cd34", so the stored record no longer matches
  // it and the standby console is left asleep.
  Registered(1, "Den", true, "ffff0000");
  discovery_->Update();
  EXPECT_TRUE(take().empty());
  backend_->teardownSession();
}

TEST_F(ConsolesTest, ReadyConsoleWithAnotherNameDoesNotStartTheWaitingSession) {
  Registered(1, "Den");
  discovery_->hosts = {Discovered(1, "Den", "10.0.0.1", ROVEND_DISCOVERY_HOST_STATE_STANDBY)};
  MakeBackend();
  backend_->connectToHost(0, "Den");
  take();
  // MAC and address are unchanged and just the name differs, so the waiting session is matched by
  // the nickname it was connected with.
  discovery_->hosts = {Discovered(1, "Renamed", "10.0.0.1")};
  discovery_->Update();
  // Gives a pending zero-delay run its chance too, so the empty log covers both ways of starting
  // the session.
  QCoreApplication::processEvents();
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(backend_->wakeupStart());
  backend_->stopAutoConnect();  // the waiting session goes without being started
  EXPECT_EQ(backend_->currentSession(), nullptr);
  EXPECT_FALSE(backend_->wakeupStart());
}

TEST_F(ConsolesTest, HiddenAutoConnectConsoleIsConnectedOnce) {
  const RegisteredHost den = Registered(1, "Den");
  // The automatic connection is chosen by MAC bytes and read when the backend is built, so it must
  // be stored before MakeBackend.
  settings_->SetAutoConnectHost(den.GetServerMAC().ToByteArray());
  settings_->AddHiddenHost(HiddenHost(Mac(1), "Den"));
  MakeBackend();
  ASSERT_TRUE(backend_->autoConnect());
  // The wanted console comes second, so connecting simply to the first discovered host would fail
  // the check below.
  discovery_->hosts = {Discovered(2, "Attic", "10.0.0.2"), Discovered(1, "Den", "10.0.0.1")};
  discovery_->Update();
  EXPECT_EQ(take(), (Calls{"build 10.0.0.1 'Den' 1000100 ab12cd34#16 duid= pin=1234", "start"}));
  // The flag and its timer are cleared with the first connection; otherwise the next update could
  // connect again.
  EXPECT_FALSE(backend_->autoConnect());
  EXPECT_FALSE(backend_->autoConnectTimer()->isActive());
  discovery_->Update();
  EXPECT_TRUE(take().empty());
  backend_->teardownSession();
}

TEST_F(ConsolesTest, UnregisteredNicknameOverTheInternetStopsTheSession) {
  Registered(1, "Den");
  discovery_->hosts = {Discovered(1, "Den", "10.0.0.1")};
  MakeBackend();
  backend_->checkNickname("Den");  // no session: nothing
  backend_->connectToHost(0, "Den");
  take();
  backend_->checkNickname("Den");
  EXPECT_TRUE(take().empty());
  // The console's own nickname passes silently; one that no registered console has gives the error
  // first and then stops the session.
  backend_->checkNickname("Stranger");
  EXPECT_EQ(take(), (Calls{"error PS4 Console Unregistered: Can't proceed...please register your PS4 console locally",
                           "stop"}));
  backend_->teardownSession();
}

// Registration through the interface's operation against the fake registration console.
TEST_F(ConsolesTest, RegisterHostReportsToTheCallbackAndStoresTheConsole) {
  MakeBackend();
  QJSEngine engine;
  engine.globalObject().setProperty("lines", engine.newArray());
  const QJSValue callback = engine.evaluate("(function(msg, ok, done) { lines.push([msg, ok, done]); })");
  ASSERT_TRUE(callback.isCallable());
  // Gives each callback call as "msg|ok|done". The array is looked up anew each time, so
  // reset_lines can simply put a fresh one in its place.
  auto lines = [&] {
    QStringList out;
    const QJSValue a = engine.globalObject().property("lines");
    for (int i = 0; i < a.property("length").toInt(); i++) {
      const QJSValue l = a.property(i);
      out << QStringLiteral("%1|%2|%3").arg(l.property(0).toString(), l.property(1).toString(), l.property(2).toString());
    }
    return out;
  };
  auto reset_lines = [&] { engine.globalObject().setProperty("lines", engine.newArray()); };

  // Seven bytes of account id: refused before anything starts.
  EXPECT_FALSE(backend_->registerHost("10.0.0.1", "AAAAAAAAAA==", "12345678", "", false, ROVEND_TARGET_PS5_1, callback));
  EXPECT_EQ(take(), Calls{"error Invalid Account-ID: The PSN Account-ID must be exactly 8 bytes encoded as base64."});

  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/../../../lib/tests/protocol/fixtures/synthetic_keys.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string keys = text.str();
  // Registration needs the protocol keys, so they are loaded before the first attempt that gets
  // past the account id check.
  ASSERT_EQ(rovend_keys_load_text(keys.data(), keys.size(), nullptr), ROVEND_ERR_SUCCESS);
  rovend_net_config()->regist_timeout_ms = 2000;
  const std::string ip = rovend_test::lo_addr(182);
  const QString host = QString::fromStdString(ip);
  const char* kAnswer =
      "PS5-Mac: 0A1b2C3d4E5f\r\nPS5-RegistKey: 3132616263643334\r\nRP-KeyType: 0x10\r\n"
      "RP-Key: 00112233445566778899AABBCCDDEEFF\r\nPS5-Nickname: My-PS5\r\n";
  {
    // The fake console lives just for this block, so the next block can open another one on the
    // same address.
    rovend_test::FakeRegistConsole console(ip, true, 12345678);
    console.body = kAnswer;
    // A typed address with no console behind the dialog: stored with a registered manual entry for the address.
    ASSERT_TRUE(backend_->registerHost(host, "AAAAAAAAAAA=", "12345678", "", false, ROVEND_TARGET_PS5_1, callback));
    // Registration reports from the event loop. Only its last line has done set, so a line ending
    // in "|true" marks the end.
    ASSERT_TRUE(WaitFor([&] { return !lines().isEmpty() && lines().last().endsWith("|true"); }));
    const QStringList got = lines();
    EXPECT_EQ(got.last(), "|true|true");
    EXPECT_GT(got.size(), 1);
    // The lines before the last are log output: they begin with a level in brackets and have done
    // false.
    for (int i = 0; i + 1 < got.size(); i++) {
      EXPECT_TRUE(got[i].startsWith("[")) << got[i].toStdString();
      EXPECT_TRUE(got[i].endsWith("|true|false")) << got[i].toStdString();
    }
    EXPECT_TRUE(got.filter(QRegularExpression("^\\[I\\] ")).size() > 0);
    // The console answers with the MAC in mixed case, and comparing bytes makes the spelling
    // irrelevant.
    const HostMAC mac = HostMAC::FromByteArray(QByteArray::fromHex("0a1b2c3d4e5f"));
    EXPECT_TRUE(settings_->HasRegisteredHost(mac));
    EXPECT_TRUE(settings_->HasNicknameRegisteredHost("My-PS5"));
    ASSERT_EQ(settings_->GetManualHosts().size(), 1);
    EXPECT_EQ(settings_->GetManualHosts()[0].GetHost(), host);
    EXPECT_TRUE(settings_->GetManualHosts()[0].GetRegistered());
    EXPECT_EQ(settings_->GetManualHosts()[0].GetMAC(), mac);
  }
  {
    // A wrong PIN for the console the dialog was opened for: failed, and the dialog's console forgotten.
    discovery_->hosts = {Discovered(3, "Attic", host.toUtf8().constData())};
    // "Attic" is not registered, so connecting opens the registration dialog and makes this row
    // the dialog's console.
    backend_->connectToHost(0);
    ASSERT_TRUE(backend_->registDialogServer().valid);
    take();
    // Without a fresh array the wait below would end at once on the final line of the successful
    // registration.
    reset_lines();
    rovend_test::FakeRegistConsole console(ip, true, 12345678);
    console.body = kAnswer;
    ASSERT_TRUE(backend_->registerHost(host, "AAAAAAAAAAA=", "11111111", "", false, ROVEND_TARGET_PS5_1, callback));
    ASSERT_TRUE(WaitFor([&] { return !lines().isEmpty() && lines().last().endsWith("|true") ; }));
    EXPECT_EQ(lines().last(), "|false|true");
    EXPECT_FALSE(backend_->registDialogServer().valid);
    // The failed attempt adds no manual entry; the one counted is from the registration above.
    EXPECT_EQ(settings_->GetManualHosts().size(), 1);
  }
  // The loaded keys are not tied to this fixture, so they are cleared to keep later tests from
  // running with them.
  rovend_keys_clear();
}

}  // namespace
