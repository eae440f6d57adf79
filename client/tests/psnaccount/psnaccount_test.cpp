// The JSON requester and the PSN token and account-id requests against a scripted account service over loopback TLS
// (its CA trusted through the requests' TLS configuration): the time limit, error statuses, empty bodies, the order
// of the signals, what is stored and what error texts show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QSslCertificate>
#include <QStringList>

#include "psnaccount/jsonrequester.h"
#include "psnaccount/psntoken.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"
#include "support/http_server/server.h"

namespace {

using test_support::Recorded;
using test_support::Reply;

class PsnAccount : public client_test::ConfigFolderAppTest {
 protected:
  static const test_support::TestCa& ca() {
    static const test_support::TestCa made{[] {
      auto dir = std::filesystem::temp_directory_path() / ("rovend-psn-ca-" + std::to_string(::getpid()));
      std::filesystem::create_directories(dir);
      return dir;
    }()};
    return made;
  }
  void SetUp() override {
    ConfigFolderAppTest::SetUp();
    ASSERT_TRUE(ca().ok);
    server = std::make_unique<test_support::ScriptedServer>(ca());
    server->handle([this](const Recorded& r) { return r.method == "POST" ? token_reply : account_reply; });
    settings = std::make_unique<Settings>();
  }
  PsnRequestOptions options() {
    PsnRequestOptions o;
    o.token_url = QString::fromStdString(server->origin()) + QStringLiteral("/2.0/oauth/token");
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromStdString(ca().ca_pem.string())));
    o.ssl = ssl;
    o.timeout_ms = 20000;
    o.now = [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0)); };
    return o;
  }
  JsonRequester* requester(int timeout_ms = 20000) {
    auto* r = new JsonRequester(&owner);
    r->setTimeoutMs(timeout_ms);
    r->setSslConfiguration(*options().ssl);
    return r;
  }

  std::unique_ptr<test_support::ScriptedServer> server;
  std::unique_ptr<Settings> settings;
  QObject owner;
  Reply token_reply{.body = R"({"access_token":"a&b/c","refresh_token":"r1","expires_in":60})"};
  Reply account_reply{.body = R"({"user_id":"1"})"};
};

TEST(JsonRequesterHeaders, BasicAndBearer) {
  EXPECT_EQ(JsonRequester::generateBasicAuthHeader("user", ""), "Basic dXNlcjo=");
  EXPECT_EQ(JsonRequester::generateBasicAuthHeader("a", "b"), "Basic YTpi");
  EXPECT_EQ(JsonRequester::generateBearerAuthHeader("x y+/="), "Bearer x y+/=");
}

TEST_F(PsnAccount, RequesterTimeoutErrorStatusAndEmptyBody) {
  auto* r = requester(400);
  QSignalSpy done(r, &JsonRequester::requestFinished);
  QSignalSpy failed(r, &JsonRequester::requestError);
  server->reply({.body = "{}", .stall = std::chrono::milliseconds(2000)});
  const QString url = QString::fromStdString(server->origin()) + "/slow";
  r->makeGetRequest(url, "A", "application/json");
  ASSERT_TRUE(failed.wait(10000));
  EXPECT_EQ(failed.at(0).at(0).toString(), url);
  EXPECT_EQ(failed.at(0).at(1).toString(), "Request timed out");
  EXPECT_EQ(failed.at(0).at(2).value<QNetworkReply::NetworkError>(), QNetworkReply::OperationCanceledError);
  EXPECT_FALSE(done.wait(300));

  r->setTimeoutMs(20000);
  server->reply({.status = 500, .body = R"({"access_token":"x"})"});
  r->makePostRequest(url, "A", "text/plain", "b");
  ASSERT_TRUE(failed.wait(10000));
  EXPECT_EQ(failed.count(), 2);
  EXPECT_EQ(done.count(), 0);

  server->reply({.status = 200, .body = ""});
  r->makeGetRequest(url, "", "");
  ASSERT_TRUE(done.wait(10000));
  EXPECT_TRUE(done.at(0).at(1).value<QJsonDocument>().isEmpty());
  const auto seen = server->requests();
  ASSERT_NE(seen.back().header("Authorization"), nullptr);
  EXPECT_EQ(*seen.back().header("Authorization"), "");
}

TEST_F(PsnAccount, TokenRefreshStoresAndReportsInOrder) {
  struct Case {
    Reply answer;
    QStringList order;
  };
  const Case cases[] = {
      {{.body = R"({"access_token":"a","refresh_token":"r2","expires_in":60})"}, {"success", "finished"}},
      {{.status = 400, .body = "{}"}, {"error", "unauthorized", "finished"}},
      {{.status = 401, .body = "{}"}, {"error", "finished"}},
      {{.status = 500, .body = "{}"}, {"error", "finished"}},
      {{.body = R"({"refresh_token":"r3"})"}, {"error", "finished"}},
  };
  for (const auto& c : cases) {
    settings->SetPsnAuthToken("old");
    token_reply = c.answer;
    PSNToken token(settings.get(), nullptr, options());
    QStringList seen;
    QString error;
    QObject::connect(&token, &PSNToken::PSNTokenSuccess, [&] { seen << "success"; });
    QObject::connect(&token, &PSNToken::PSNTokenError, [&](QString e) { seen << "error"; error = e; });
    QObject::connect(&token, &PSNToken::UnauthorizedError, [&] { seen << "unauthorized"; });
    QObject::connect(&token, &PSNToken::Finished, [&] { seen << "finished"; });
    QSignalSpy finished(&token, &PSNToken::Finished);
    token.RefreshPsnToken("r&x=1");
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(seen, c.order) << c.answer.status;
    if (c.order.front() == "success") {
      EXPECT_EQ(settings->GetPsnAuthToken(), "a");
      EXPECT_EQ(settings->GetPsnRefreshToken(), "r2");
      EXPECT_TRUE(settings->GetPsnAuthTokenExpiry().startsWith("2026-03-01 12:01:00"))
          << settings->GetPsnAuthTokenExpiry().toStdString();
    } else {
      EXPECT_EQ(settings->GetPsnAuthToken(), "old");
      EXPECT_TRUE(error.startsWith("[E] : Url (")) << error.toStdString();
    }
  }
  const auto sent = server->requests().back();
  EXPECT_EQ(sent.path, "/2.0/oauth/token");
  EXPECT_TRUE(sent.body.starts_with("grant_type=refresh_token&refresh_token=r%26x%3D1&scope=psn:clientapp "))
      << sent.body;
  EXPECT_TRUE(sent.body.ends_with("&"));
  EXPECT_EQ(*sent.header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(PsnAccount, TokenTimeoutAndExpiryWithoutExpiresIn) {
  auto o = options();
  o.timeout_ms = 400;
  token_reply = {.body = "{}", .stall = std::chrono::milliseconds(2000)};
  PSNToken slow(settings.get(), nullptr, o);
  QStringList seen;
  QString error;
  QObject::connect(&slow, &PSNToken::PSNTokenError, [&](QString e) { seen << "error"; error = e; });
  QObject::connect(&slow, &PSNToken::UnauthorizedError, [&] { seen << "unauthorized"; });
  QSignalSpy finished(&slow, &PSNToken::Finished);
  slow.InitPsnToken("c");
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_EQ(seen, QStringList{"error"});
  EXPECT_TRUE(error.contains("returned error (Request timed out)")) << error.toStdString();

  token_reply = {.body = R"({"access_token":"a"})"};
  PSNToken token(settings.get(), nullptr, options());
  QSignalSpy done(&token, &PSNToken::Finished);
  token.InitPsnToken("c");
  ASSERT_TRUE(done.wait(10000));
  EXPECT_TRUE(settings->GetPsnAuthTokenExpiry().startsWith("2026-03-01 12:00:00"));
}

TEST_F(PsnAccount, AccountIdFromTheUserId) {
  struct Case {
    std::string body;
    QString id;  // empty: an error
  };
  const Case cases[] = {
      {R"({"user_id":"1"})", "AQAAAAAAAAA="},
      {R"({"user_id":"-1"})", "//////////8="},
      {R"({"user_id":"x1"})", ""},
      {R"({"user_id":"18446744073709551615"})", ""},
      {R"({"user_id":1})", ""},
      {R"({})", ""},
  };
  for (const auto& c : cases) {
    settings->SetPsnAccountId("old");
    account_reply = {.body = c.body};
    PSNAccountID account(settings.get(), nullptr, options());
    QStringList seen;
    QObject::connect(&account, &PSNAccountID::AccountIDResponse, [&](QString id) { seen << "id:" + id; });
    QObject::connect(&account, &PSNAccountID::AccountIDError, [&](const QString& url, const QString&) {
      seen << "error";
      EXPECT_FALSE(url.contains("a%26b")) << url.toStdString();
    });
    QObject::connect(&account, &PSNAccountID::Finished, [&] { seen << "finished"; });
    QSignalSpy finished(&account, &PSNAccountID::Finished);
    account.GetPsnAccountId("co&de");
    ASSERT_TRUE(finished.wait(10000));
    if (c.id.isEmpty()) {
      EXPECT_EQ(seen, (QStringList{"error", "finished"})) << c.body;
      EXPECT_EQ(settings->GetPsnAccountId(), "old");
    } else {
      EXPECT_EQ(seen, (QStringList{"id:" + c.id, "finished"})) << c.body;
      EXPECT_EQ(settings->GetPsnAccountId(), c.id);
    }
    EXPECT_EQ(settings->GetPsnAuthToken(), "a&b/c");
  }
  const auto sent = server->requests();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_TRUE(sent[0].body.starts_with("grant_type=authorization_code&code=co%26de&scope=")) << sent[0].body;
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].target, "/2.0/oauth/token/a%26b%2Fc");
  EXPECT_EQ(*sent[1].header("Content-Type"), "application/json");

  // A failing user-id request shows the address without the token.
  account_reply = {.status = 404, .body = "{}"};
  PSNAccountID failing(settings.get(), nullptr, options());
  QString url, error;
  QObject::connect(&failing, &PSNAccountID::AccountIDError, [&](const QString& u, const QString& e) {
    url = u;
    error = e;
  });
  QSignalSpy finished(&failing, &PSNAccountID::Finished);
  failing.GetPsnAccountId("c");
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_TRUE(url.endsWith("/2.0/oauth/token/...")) << url.toStdString();
  EXPECT_FALSE(error.contains("a%26b")) << error.toStdString();
}

// The tokens are stored before the user id is asked for, and the account id only from its answer: while the user-id
// request hangs, the new tokens are in the settings and the old account id is still there.
TEST_F(PsnAccount, TokensAreStoredBeforeTheUserIdRequest) {
  settings->SetPsnAuthToken("old-token");
  settings->SetPsnRefreshToken("old-refresh");
  settings->SetPsnAccountId("old");
  account_reply = {.body = R"({"user_id":"1"})", .stall = std::chrono::milliseconds(60000)};
  PSNAccountID account(settings.get(), nullptr, options());
  QStringList seen;
  QObject::connect(&account, &PSNAccountID::AccountIDResponse, [&](QString id) { seen << "id:" + id; });
  QObject::connect(&account, &PSNAccountID::AccountIDError, [&](const QString&, const QString&) { seen << "error"; });
  QSignalSpy finished(&account, &PSNAccountID::Finished);
  account.GetPsnAccountId("c");
  QDeadlineTimer limit(20000);
  while (server->request_count() < 2 && !limit.hasExpired()) QTest::qWait(10);
  ASSERT_EQ(server->request_count(), 2u);
  EXPECT_EQ(settings->GetPsnAuthToken(), "a&b/c");
  EXPECT_EQ(settings->GetPsnRefreshToken(), "r1");
  EXPECT_TRUE(settings->GetPsnAuthTokenExpiry().startsWith("2026-03-01 12:01:00"))
      << settings->GetPsnAuthTokenExpiry().toStdString();
  EXPECT_EQ(settings->GetPsnAccountId(), "old");
  // The service goes away mid-answer: an error, and the account id stays.
  server.reset();
  ASSERT_TRUE(finished.count() == 1 || finished.wait(20000));
  EXPECT_EQ(seen, QStringList{"error"});
  EXPECT_EQ(settings->GetPsnAccountId(), "old");
}

TEST_F(PsnAccount, UnconfiguredServiceFailsCleanly) {
  PsnRequestOptions o = options();
  o.token_url = "/2.0/oauth/token";
  PSNToken token(settings.get(), nullptr, o);
  QStringList seen;
  QObject::connect(&token, &PSNToken::PSNTokenError, [&](QString e) { seen << e; });
  QObject::connect(&token, &PSNToken::Finished, [&] { seen << "finished"; });
  token.RefreshPsnToken("r");
  EXPECT_EQ(seen, (QStringList{"PSN sign-in is not configured in this build", "finished"}));
  EXPECT_EQ(server->request_count(), 0u);
}

}  // namespace
