// Connections opened ahead of the first request: what the server sees of a warm-up (a connection, no request), the
// request after it on the same connection, and a warm-up that fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "http/client.h"
#include "support/files.h"
#include "support/h2_server/h2_server.h"
#include "support/http_server/server.h"

namespace fs = std::filesystem;

namespace {

class HttpWarmUp : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = test_support::fresh_dir(fs::temp_directory_path() / ("http-warm-" + std::to_string(::getpid())));
    ca_ = std::make_unique<test_support::TestCa>(dir_);
    ASSERT_TRUE(ca_->ok);
  }
  void TearDown() override { fs::remove_all(dir_); }

  http::Client client() {
    auto c = http::Client::make({.user_agent = "test-agent/1", .ca_file = ca_->ca_pem.string()});
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
  }

  fs::path dir_;
  std::unique_ptr<test_support::TestCa> ca_;
};

TEST_F(HttpWarmUp, OpensOneConnectionThatTheFirstRequestReuses) {
  test_support::H2Server server(*ca_, R"({"ok":true})");
  ASSERT_TRUE(server.ok());
  http::Client c = client();
  const base::Status warm = c.warm_up(server.origin() + "/translate");
  ASSERT_TRUE(warm.ok()) << warm.error().text();
  ASSERT_TRUE(server.wait_connections(1));
  EXPECT_TRUE(server.requests().empty());
  ASSERT_TRUE(server.wait_settled(1));  // as it is by the time a game's first line comes

  auto r = c.send({.method = "POST", .url = server.origin() + "/translate", .body = "{}"});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, R"({"ok":true})");
  ASSERT_TRUE(server.wait_requests(1));
  EXPECT_EQ(server.requests(), std::vector<std::string>{"POST /translate 2.0"});
  EXPECT_EQ(server.connections(), 1u);  // the request went over the warm-up's connection
}

TEST_F(HttpWarmUp, CancelCutsAHandshakeUnderWayShort) {
  // The stand-in holds the handshake far past the test's life; the cancel flag ends the warm-up instead.
  test_support::H2Server server(*ca_, "{}", std::chrono::minutes(10));
  ASSERT_TRUE(server.ok());
  http::Client c = client();
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    server.wait_accepted(1);
    cancel = true;
  });
  const base::Status warm = c.warm_up(server.origin(), &cancel);
  canceller.join();
  EXPECT_FALSE(warm.ok());
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(HttpWarmUp, SendsNoRequestToAnHttp11Server) {
  // libcurl drops an HTTP/1.1 connection whose transfer stopped before its request; nothing reached the server.
  test_support::ScriptedServer server(*ca_);
  ASSERT_TRUE(server.ok());
  server.reply({.body = "answer"});
  http::Client c = client();
  EXPECT_TRUE(c.warm_up(server.origin() + "/translate").ok());
  EXPECT_EQ(server.request_count(), 0u);
  auto r = c.send({.url = server.origin() + "/translate"});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->body, "answer");
  EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(HttpWarmUp, FailureIsAnErrorAndTheNextRequestWorksAsBefore) {
  test_support::ScriptedServer server(*ca_);
  ASSERT_TRUE(server.ok());
  server.reply({.body = "answer"});
  http::Client c = client();
  struct Case {
    const char* what;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"nothing listens", "https://127.0.0.1:1/translate"},
      {"not an address", "https://"},
      {"a scheme not spoken", "ftp://127.0.0.1/"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_FALSE(c.warm_up(k.url).ok());
  }
  {
    // an untrusted certificate fails the handshake: no connection is kept
    auto untrusting = http::Client::make({});
    ASSERT_TRUE(untrusting.ok());
    EXPECT_FALSE(untrusting->warm_up(server.origin()).ok());
  }
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(c.warm_up(server.origin(), &cancel).ok());
  EXPECT_EQ(server.request_count(), 0u);
  auto r = c.send({.url = server.origin() + "/translate"});
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->body, "answer");
}

}  // namespace
