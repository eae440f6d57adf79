#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QSettings>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <filesystem>
#include <optional>
#include <string>

#include "discovery/regist.h"
#include "rovend/keys.h"
#include "rovend/netconfig.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"

namespace {

class RegistTest : public client_test::ConfigFolderAppTest {};

TEST_F(RegistTest, RequestFromTheDialogTexts) {
  struct Case {
    const char* psn_id;
    int target;
    const char* pin;
    bool ok;
    uint32_t want_pin;
    const char* online_id;  // null: none
  };
  const Case cases[] = {
      {"AAAAAAAAAAA=", 1000100, "12345678", true, 12345678, nullptr},  // eight zero bytes
      {"AAAAAAAAAA==", 1000100, "1", false, 0, nullptr},               // seven bytes
      {"not base64 at all", 800, "abcd", true, 0, "not base64 at all"},
      {"AQIDBAUGBwg=", 1000, "4294967296", true, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.psn_id);
    RegistRequest r;
    QString error;
    ASSERT_EQ(MakeRegistRequest(QStringLiteral("10.0.0.1"), QString::fromLatin1(c.psn_id), QString::fromLatin1(c.pin),
                                QStringLiteral("0042"), false, c.target, &r, &error),
              c.ok);
    if (!c.ok) {
      EXPECT_EQ(error, QStringLiteral("The PSN Account-ID must be exactly 8 bytes encoded as base64."));
      continue;
    }
    EXPECT_EQ(r.info.pin, c.want_pin);
    EXPECT_EQ(r.info.console_pin, 42u);
    EXPECT_STREQ(r.info.host, "10.0.0.1");
    if (c.online_id) {
      EXPECT_STREQ(r.info.psn_online_id, c.online_id);
    } else {
      EXPECT_EQ(r.info.psn_online_id, nullptr);
    }
  }
  RegistRequest r;
  QString error;
  ASSERT_TRUE(MakeRegistRequest(QStringLiteral("h"), QStringLiteral("AQIDBAUGBwg="), {}, {}, false, 1000, &r, &error));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(r.info.psn_account_id), 8), QByteArray("\1\2\3\4\5\6\7\10"));
}

TEST_F(RegistTest, StoringARegisteredConsole) {
  Settings settings(QStringLiteral("p"));
  rovend_registered_host_t raw{};
  raw.target = ROVEND_TARGET_PS5_1;
  raw.server_mac[5] = 7;
  std::strcpy(raw.server_nickname, "Den");
  const RegisteredHost host(raw);

  StoreRegisteredConsole(settings, host, DisplayServer{}, QStringLiteral("den.lan"));  // typed address
  ASSERT_TRUE(settings.HasRegisteredHost(host.GetServerMAC()));
  EXPECT_TRUE(settings.HasNicknameRegisteredHost(QStringLiteral("Den")));
  ASSERT_EQ(settings.GetManualHosts().size(), 1);
  ManualHost manual = settings.GetManualHosts()[0];
  EXPECT_EQ(manual.GetHost(), QStringLiteral("den.lan"));
  EXPECT_TRUE(manual.GetRegistered());
  EXPECT_EQ(manual.GetMAC(), host.GetServerMAC());

  DisplayServer discovered;
  discovered.valid = discovered.discovered = true;
  StoreRegisteredConsole(settings, host, discovered, QStringLiteral("10.0.0.9"));
  EXPECT_EQ(settings.GetManualHosts().size(), 1);

  DisplayServer manual_row;
  manual_row.valid = true;
  manual_row.manual_host = ManualHost(manual.GetID(), QStringLiteral("den.lan"), false, HostMAC());
  StoreRegisteredConsole(settings, host, manual_row, QStringLiteral("ignored"));
  ASSERT_EQ(settings.GetManualHosts().size(), 1);
  EXPECT_EQ(settings.GetManualHosts()[0].GetHost(), QStringLiteral("den.lan"));
  EXPECT_TRUE(settings.GetManualHosts()[0].GetRegistered());
}

// The Register page's log without the protocol's key material: what is missing and the variable that names it, or
// the key file and its line; nothing is sent.
TEST_F(RegistTest, WithoutKeyMaterialTheLogSaysWhatIsMissing) {
  rovend_keys_clear();
  struct Case {
    std::string file;  // empty: no load tried
    std::string line;
  } cases[] = {
      {"", "The protocol's key material is missing: set ROVEND_KEYS_FILE to the file that holds it and start rovend "
           "again."},
      {"/nonexistent/keys.txt", "The protocol's key material could not be loaded from the file named by "
                                "ROVEND_KEYS_FILE: Failed to open key file /nonexistent/keys.txt: No such file or "
                                "directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.file.empty()) {
      rovend_log_t quiet;
      rovend_log_init(&quiet, 0, nullptr, nullptr);
      ASSERT_NE(rovend_keys_load_file(c.file.c_str(), &quiet), ROVEND_ERR_SUCCESS);
    }
    RegistRequest r;
    QString error;
    ASSERT_TRUE(MakeRegistRequest(QStringLiteral("127.0.0.1"), QStringLiteral("AAAAAAAAAAA="),
                                  QStringLiteral("12345678"), {}, false, ROVEND_TARGET_PS5_1, &r, &error));
    QObject owner;
    auto* regist = new QmlRegist(r.info, ROVEND_LOG_ALL, &owner);
    EXPECT_FALSE(regist->started());
    QStringList lines;
    int failed = 0;
    QObject::connect(regist, &QmlRegist::log, [&](uint32_t level, const QString& text) {
      EXPECT_EQ(level, static_cast<uint32_t>(ROVEND_LOG_ERROR));
      lines << text;
    });
    QObject::connect(regist, &QmlRegist::failed, [&] { failed++; });
    QPointer<QmlRegist> alive(regist);
    QElapsedTimer t;
    t.start();
    while (alive && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20), QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(lines, QStringList{QString::fromStdString(c.line)});
  }
  rovend_keys_clear();
}

TEST_F(RegistTest, UnansweredRegistrationFailsWithItsLogLines) {
  {
    std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/../../../lib/tests/protocol/fixtures/synthetic_keys.txt");
    const std::string keys((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(rovend_keys_load_text(keys.data(), keys.size(), nullptr), ROVEND_ERR_SUCCESS);
  }
  // A silent socket where the console's registration port would be.
  const int silent = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len), 0);
  rovend_net_config()->session_port = ntohs(a.sin_port);
  rovend_net_config()->regist_timeout_ms = 300;

  RegistRequest r;
  QString error;
  ASSERT_TRUE(MakeRegistRequest(QStringLiteral("127.0.0.1"), QStringLiteral("AAAAAAAAAAA="), QStringLiteral("12345678"),
                                {}, false, ROVEND_TARGET_PS5_1, &r, &error));
  QObject owner;
  auto* regist = new QmlRegist(r.info, ROVEND_LOG_ALL, &owner);
  EXPECT_TRUE(regist->started());
  int lines = 0, failed = 0, succeeded = 0;
  bool failed_after_lines = false;
  QObject::connect(regist, &QmlRegist::log, [&](uint32_t, const QString&) { lines++; });
  QObject::connect(regist, &QmlRegist::failed, [&] {
    failed++;
    failed_after_lines = lines > 0;
  });
  QObject::connect(regist, &QmlRegist::success, [&](const RegisteredHost&) { succeeded++; });
  QPointer<QmlRegist> alive(regist);
  QElapsedTimer t;
  t.start();
  while (alive && t.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20), QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(alive);  // deleted itself after the outcome
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(succeeded, 0);
  EXPECT_TRUE(failed_after_lines);
  close(silent);
  rovend_keys_clear();
}

}  // namespace

#include "support/regist_console.h"

namespace {

TEST_F(RegistTest, AgainstAFakeConsole) {
  std::ifstream in(std::string(QV_TEST_DATA_DIR) + "/../../../lib/tests/protocol/fixtures/synthetic_keys.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string keys = text.str();
  ASSERT_EQ(rovend_keys_load_text(keys.data(), keys.size(), nullptr), ROVEND_ERR_SUCCESS);
  rovend_net_config()->regist_timeout_ms = 2000;
  const std::string ip = rovend_test::lo_addr(81);
  struct Case {
    const char* pin;
    bool ok;
  };
  for (const Case c : {Case{"12345678", true}, Case{"11111111", false}}) {
    SCOPED_TRACE(c.pin);
    rovend_test::FakeRegistConsole console(ip, true, 12345678);
    console.body =
        "PS5-Mac: 0A1b2C3d4E5f\r\nPS5-RegistKey: 3132616263643334\r\nRP-KeyType: 0x10\r\n"
        "RP-Key: 00112233445566778899AABBCCDDEEFF\r\nPS5-Nickname: My-PS5\r\n";
    RegistRequest r;
    QString error;
    ASSERT_TRUE(MakeRegistRequest(QString::fromStdString(ip), QStringLiteral("AAAAAAAAAAA="), QString::fromLatin1(c.pin),
                                  {}, false, ROVEND_TARGET_PS5_1, &r, &error));
    QObject owner;
    auto* regist = new QmlRegist(r.info, ROVEND_LOG_ALL_BUT_VERBOSE, &owner);
    int lines = 0, failed = 0;
    std::optional<RegisteredHost> got;
    QObject::connect(regist, &QmlRegist::log, [&](uint32_t, const QString&) { lines++; });
    QObject::connect(regist, &QmlRegist::failed, [&] { failed++; });
    QObject::connect(regist, &QmlRegist::success, [&](const RegisteredHost& h) { got = h; });
    QPointer<QmlRegist> alive(regist);
    QElapsedTimer t;
    t.start();
    while (alive && t.elapsed() < 30000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(alive);
    EXPECT_GT(lines, 0);
    if (c.ok) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(failed, 0);
      EXPECT_EQ(got->GetServerMAC().ToString(), QStringLiteral("0a1b2c3d4e5f"));
      EXPECT_EQ(got->GetServerNickname(), QStringLiteral("My-PS5"));
      Settings settings(QStringLiteral("p"));
      StoreRegisteredConsole(settings, *got, DisplayServer{}, QString::fromStdString(ip));
      EXPECT_TRUE(settings.HasRegisteredHost(got->GetServerMAC()));
      EXPECT_EQ(settings.GetManualHosts().size(), 1);
    } else {
      EXPECT_FALSE(got.has_value());
      EXPECT_EQ(failed, 1);
    }
  }
  rovend_keys_clear();
}

}  // namespace
