// The loopback callback of a sign-in attempt over raw sockets: paths, states, token rules, the query's decoding, an
// over-long request, a silent client, and the answer byte for byte; percent decoding and the request line as tables.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/site.h"
#include "app_records/prefs.h"
#include "fixture.h"
#include "support/deadline.h"
#include "support/raw_client/client.h"

namespace {

using namespace account_test;

TEST(PercentDecode, Table) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a+b", "a b"},         {"a%20b", "a b"},       {"%zz1", "%zz1"},   {"50%", "50%"},
      {"%4", "%4"},           {"%4g", "%4g"},         {"%41%62", "Ab"},   {"%C3%A9", "\xC3\xA9"},
      {"%ff", "\xEF\xBF\xBD"}, {"%%41", "%A"},        {"", ""},           {"%2B", "+"},
  };
  for (const Case& c : cases) EXPECT_EQ(tesmir::percent_decode(c.in), c.out) << c.in;
}

TEST(CallbackRequest, FirstLineTable) {
  struct Case {
    std::string bytes;
    bool read;
    std::string path;
    std::map<std::string, std::string> query;
  } cases[] = {
      {"GET /tsapp-login?state=a&token=b HTTP/1.1\r\n\r\n", true, "/tsapp-login", {{"state", "a"}, {"token", "b"}}},
      {"GET /tsapp-login?state=1&state=2 HTTP/1.1\r\n", true, "/tsapp-login", {{"state", "2"}}},
      {"POST /x?name=A+B%20C&flag HTTP/1.0", true, "/x", {{"name", "A B C"}, {"flag", ""}}},
      {"GET /a%20b HTTP/1.1\r\n", true, "/a%20b", {}},
      {"GET /p?a=1&&b=2\n", true, "/p", {{"a", "1"}, {"", ""}, {"b", "2"}}},
      {"GET", false, "", {}},
      {"", false, "", {}},
      {"\r\nGET / HTTP/1.1\r\n", false, "", {}},
  };
  for (const Case& c : cases) {
    auto r = tesmir::parse_callback_request(c.bytes);
    ASSERT_EQ(r.has_value(), c.read) << c.bytes;
    if (!r) continue;
    EXPECT_EQ(r->path, c.path) << c.bytes;
    const auto& expected = c.query;
    EXPECT_EQ(r->query, expected) << c.bytes;
  }
}

TEST(CallbackPage, StatusLineAndHeadersByteForByte) {
  EXPECT_EQ(tesmir::page_response("404 Not Found", "ab"),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 2\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\nab");
  const std::string ok = tesmir::login_page(true, "x");
  EXPECT_NE(ok.find("lang=\"fa\" dir=\"rtl\""), std::string::npos);
  EXPECT_NE(ok.find("#7ce38b"), std::string::npos);
  EXPECT_NE(ok.find("ورود انجام شد"), std::string::npos);
  const std::string bad = tesmir::login_page(false, "<b>");
  EXPECT_NE(bad.find("#ff6b6b"), std::string::npos);
  EXPECT_NE(bad.find("&lt;b&gt;"), std::string::npos);
}

class Callback : public ::testing::Test {
 protected:
  void SetUp() override {
    tesmir::AccountOptions options = rig.options("http://127.0.0.1:9");
    if (read_timeout.count() > 0) options.waits.read_timeout = read_timeout;
    ctx = std::make_unique<tesmir::AccountContext>(rig.generation, options);
    ASSERT_TRUE(tesmir::start_login(*ctx, rig.home, [this](const std::string& a) {
                  address = a;
                  return base::Status();
                }, true).ok());
    const auto state_at = address.find("state=") + 6;
    state = address.substr(state_at, 32);
    port = static_cast<std::uint16_t>(std::stoi(address.substr(address.find("&port=") + 6)));
  }
  std::string ask(const std::string& target) {
    return test_client::exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  static std::string page(std::string_view status, bool ok, std::string_view text) {
    return tesmir::page_response(status, tesmir::login_page(ok, text));
  }

  std::chrono::milliseconds read_timeout{0};  // the rig's short one unless a fixture sets another
  Rig rig;
  std::unique_ptr<tesmir::AccountContext> ctx;
  std::string address, state;
  std::uint16_t port = 0;
};

TEST_F(Callback, AttemptAddressHasTheStateAndPort) {
  EXPECT_TRUE(address.starts_with("http://127.0.0.1:9/?tsapp_login=1&state=")) << address;
  EXPECT_EQ(state.size(), 32u);
  EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(state[12], '4');  // version 4
  EXPECT_NE(std::string("89ab").find(state[16]), std::string::npos);
  EXPECT_GT(port, 0);
}

TEST_F(Callback, RefusedRequestsLeaveTheServerListening) {
  const std::string valid = "&token=" + kSiteToken;
  struct Case {
    std::string target;
    std::string status;
    std::string_view text;
  } cases[] = {
      {"/tsapp-login/?state=" + state + valid, "404 Not Found", tesmir::kPageWrongPath},
      {"/TSAPP-LOGIN?state=" + state + valid, "404 Not Found", tesmir::kPageWrongPath},
      {"/tsapp-login", "400 Bad Request", tesmir::kPageForeignState},
      {"/tsapp-login?state=" + state + "&token=tsk", "400 Bad Request", tesmir::kPageForeignState},
      {"/tsapp-login?state=" + state + "&token=tsk_" + std::string(77, 'a'), "400 Bad Request",
       tesmir::kPageForeignState},
      {"/tsapp-login?state=" + state + "&token=tsk_a%0D%0AX-Evil:%201", "400 Bad Request",
       tesmir::kPageForeignState},
      {"/tsapp-login?state=" + state + "&token=abc_" + std::string(10, 'a'), "400 Bad Request",
       tesmir::kPageForeignState},
      {"/tsapp-login?state=" + std::string(32, '0') + valid, "400 Bad Request", tesmir::kPageForeignState},
      {"/tsapp-login?state=" + state + "&state=other" + valid, "400 Bad Request", tesmir::kPageForeignState},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.target), page(c.status, false, c.text)) << c.target;
  EXPECT_EQ(rig.key(), "");

  // An 80-byte token is still fit; the second state counts; "+" and "%20" are spaces.
  const std::string token80 = "tsk_" + std::string(76, 'b');
  EXPECT_EQ(ask("/tsapp-login?state=nope&state=" + state + "&token=" + token80 + "&name=Ali+B%20C"),
            page("200 OK", true, tesmir::kPageSignedIn));
  // The page goes out before the sign-in is stored.
  ASSERT_TRUE(eventually([&] { return rig.shell->count("tesmir-login") == 1; }));
  EXPECT_EQ(rig.key(), token80);
  EXPECT_EQ(tesmir::stored_account_name(rig.dir), "Ali B C");
  // The server ends with its success, the claim poll at its next look at the done flag, both without an event.
  EXPECT_TRUE(eventually([&] { return ctx->running() == 0; }));
  EXPECT_EQ(rig.shell->count("tesmir-login-failed"), 0u);
}

TEST_F(Callback, LongRequestWithoutBlankLineUsesItsFirstLine) {
  std::string request = "GET /other?state=" + state + " HTTP/1.1\r\nX-Fill: ";
  request += std::string(20000 - request.size(), 'x');
  EXPECT_EQ(test_client::exchange(port, request), page("404 Not Found", false, tesmir::kPageWrongPath));
}

TEST_F(Callback, SilentClientIsClosedAfterTheReadTimeWithoutAnswer) {
  test_client::RawClient silent(port);
  ASSERT_TRUE(silent.connected());
  bool closed = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(silent.read_all(5s, &closed), "");
  EXPECT_TRUE(closed);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  // And the server goes on.
  EXPECT_EQ(ask("/x"), page("404 Not Found", false, tesmir::kPageWrongPath));
}

// Idle local connections (any web page can open them) are read side by side with the browser's callback, each under
// its own deadline: the callback is answered at once, not after every idle one has timed out. The read time is long
// here, so that "at once" has a sanitizer build's room on a busy machine and still tells it from a single idle one.
class CallbackWithLongReads : public Callback {
 protected:
  void SetUp() override {
    read_timeout = 6s;
    Callback::SetUp();
  }
};

TEST_F(CallbackWithLongReads, IdleConnectionsDoNotHoldUpTheCallback) {
  std::vector<std::unique_ptr<test_client::RawClient>> idle;
  for (int i = 0; i < 18; ++i) {
    idle.push_back(std::make_unique<test_client::RawClient>(port));
    ASSERT_TRUE(idle.back()->connected());
  }
  idle.front()->send("GET /tsapp-login?state=");  // one has begun its request and stalls
  std::this_thread::sleep_for(50ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ask("/tsapp-login?state=" + state + "&token=" + kSiteToken), page("200 OK", true, tesmir::kPageSignedIn));
  // Within the read time of a single idle one.
  EXPECT_LT(std::chrono::steady_clock::now() - start, test_support::deadline_limit(3s));
  ASSERT_TRUE(eventually([&] { return rig.shell->count("tesmir-login") == 1; }));
  EXPECT_EQ(rig.key(), kSiteToken);
  // The server ends with its success and lets the idle ones go.
  EXPECT_TRUE(eventually([&] { return ctx->running() == 0; }));
  for (auto& c : idle) EXPECT_TRUE(c->wait_closed(4s));  // before their own read time
}

}  // namespace
