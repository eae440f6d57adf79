// The PSN sign-in: the authorize address, the query reading and encoding, and the code exchange against a scripted
// account service over loopback TLS (the token request, the token-information request, their failures), with the
// account stored by the pasted-address and redirect flows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "base/base64.h"
#include "json/writer.h"
#include "ps5/ps5_native/psn.h"
#include "ps5_fixture.h"
#include "shell_support/recording_shell.h"
#include "support/eventually.h"
#include "support/http_server/server.h"

namespace {

using namespace ps5_test;
using test_support::Recorded;
using test_support::Reply;

constexpr const char* kToken = "tok&en/=x";
constexpr const char* kRedirect = "https://redirect.example/remoteplay/redirect";

// Asks every 10 ms, for up to 30 s, until `done` holds; whether it did.
bool eventually(const std::function<bool()>& done) {
  return test_support::eventually(done, std::chrono::seconds(30), std::chrono::milliseconds(10));
}

TEST(PsnAddress, LoginUrlHasTheQueryInOrderWithEncodedRedirectAndScope) {
  ps5::PsnService svc;
  svc.service = "https://auth.example";
  svc.redirect_page = kRedirect;
  EXPECT_EQ(ps5::psn_login_url(svc),
            "https://auth.example/2.0/oauth/authorize?service_entity=urn:service-entity:psn&response_type=code"
            "&client_id=ae957b62-922f-834e-a07f-ea745f6d4287"
            "&redirect_uri=https%3A%2F%2Fredirect.example%2Fremoteplay%2Fredirect"
            "&scope=psn%3Aclientapp%20referenceDataService%3AcountryConfig.read%20pushNotification%3AwebSocket."
            "desktop.connect%20sessionManager%3AremotePlaySession.system.update"
            "&request_locale=en_US&ui=pr&service_logo=ps&layout_type=popup&smcid=remoteplay&prompt=always"
            "&PlatformPrivacyWs1=minimal");
}

TEST(PsnAddress, PercentEncode) {
  const std::pair<std::string, std::string> cases[] = {
      {"a b", "a%20b"}, {"-._~", "-._~"}, {"Az09", "Az09"}, {"\xC3\xA9", "%C3%A9"}, {"a+b&c=d/", "a%2Bb%26c%3Dd%2F"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ps5::percent_encode(in), out) << in;
}

TEST(PsnAddress, QueryParam) {
  struct Case {
    std::string address, name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"https://r/x?state=1&code=ab%2Bc#x", "code", "ab+c"},
      {"  https://r/x?code=a+b  ", "code", "a b"},
      {"https://r/x?code=%zz1", "code", "%zz1"},
      {"https://r/x?code=%4a%4A", "code", "JJ"},
      {"https://r/x?a=1#code=2", "code", std::nullopt},
      {"https://r/x?code=", "code", std::nullopt},
      {"https://r/x?code=&code=2", "code", std::nullopt},
      {"https://r/x?code=1&code=2", "code", "1"},
      {"https://r/x?codes=1&Code=2&code", "code", std::nullopt},
      {"https://r/x?codes=1&code=3", "code", "3"},
      {"https://r/x/code=1", "code", std::nullopt},
      {"https://r/x?code=a%FFb", "code", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ps5::url_query_param(c.address, c.name), c.value) << c.address;
}

TEST(PsnAddress, RedirectErrorAndRedirectTest) {
  EXPECT_EQ(ps5::psn_redirect_error("https://r?error=access_denied"), "access_denied");
  EXPECT_EQ(ps5::psn_redirect_error("https://r?error=access_denied&error_description=User+said+no"), "User said no");
  EXPECT_EQ(ps5::psn_redirect_error("https://r?x=1"), "no code");
  ps5::PsnService svc;
  EXPECT_FALSE(ps5::is_psn_redirect(svc, "anything"));
  svc.redirect_page = kRedirect;
  EXPECT_TRUE(ps5::is_psn_redirect(svc, std::string(" ") + kRedirect + "?code=1"));
  EXPECT_FALSE(ps5::is_psn_redirect(svc, "https://redirect.example/remoteplay/Redirect?code=1"));
}

TEST(PsnAddress, AccountIdIsLittleEndianBase64) {
  EXPECT_EQ(ps5::encode_account_id(1), "AQAAAAAAAAA=");
  EXPECT_EQ(ps5::encode_account_id(UINT64_MAX), "//////////8=");
  EXPECT_EQ(ps5::decode_account_id(ps5::encode_account_id(0x0102030405060708ull)), 0x0102030405060708ull);
}

// The account service: a token answer and a token-information answer, each replaceable per case.
class PsnExchange : public Ps5Test {
 protected:
  PsnExchange() {
    server.handle([this](const Recorded& r) {
      if (r.method == "POST") return token_reply;
      return account_reply;
    });
  }
  ps5::PsnService service() {
    ps5::PsnService svc;
    svc.service = server.origin();
    svc.redirect_page = kRedirect;
    svc.ca_file = ca.ca_pem.string();
    svc.timeout = std::chrono::milliseconds(20000);
    return svc;
  }
  std::shared_ptr<ps5::Ps5State> state() {
    auto p = recording_ports(seen);
    p.psn = service();
    return make(std::move(p));
  }
  std::string all_files() {
    std::string all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
    }
    return all;
  }

  // One CA for the suite: making one takes the openssl tool a while.
  static const test_support::TestCa& shared_ca() {
    static const test_support::TestCa made{test_support::appdata_dir("ps5-ca")};
    return made;
  }
  const test_support::TestCa& ca = shared_ca();
  test_support::ScriptedServer server{ca};
  Reply token_reply{.body = std::string(R"({"access_token":")") + kToken + R"(","expires_in":3600})"};
  Reply account_reply{.body = R"({"user_id":"1","online_id":"Sara"})"};
};

TEST_F(PsnExchange, SendsBothRequestsExactly) {
  ASSERT_TRUE(ca.ok);
  auto r = ps5::psn_exchange_code(service(), "ab+c d");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->number, 1u);
  EXPECT_EQ(r->online_id, "Sara");
  const auto seen_requests = server.requests();
  ASSERT_EQ(seen_requests.size(), 2u);
  const std::string basic =
      "Basic " + base::base64_encode(std::string("ae957b62-922f-834e-a07f-ea745f6d4287:Qe7pLw3TnX9bHc2D"));
  const auto& t = seen_requests[0];
  EXPECT_EQ(t.method, "POST");
  EXPECT_EQ(t.path, "/2.0/oauth/token");
  ASSERT_NE(t.header("Authorization"), nullptr);
  EXPECT_EQ(*t.header("Authorization"), basic);
  EXPECT_EQ(*t.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(t.body,
            "grant_type=authorization_code&code=ab%2Bc%20d"
            "&scope=psn%3Aclientapp%20referenceDataService%3AcountryConfig.read%20pushNotification%3AwebSocket."
            "desktop.connect%20sessionManager%3AremotePlaySession.system.update"
            "&redirect_uri=https%3A%2F%2Fredirect.example%2Fremoteplay%2Fredirect");
  const auto& a = seen_requests[1];
  EXPECT_EQ(a.method, "GET");
  EXPECT_EQ(a.target, "/2.0/oauth/token/tok%26en%2F%3Dx");
  EXPECT_EQ(*a.header("Authorization"), basic);
  EXPECT_TRUE(a.body.empty());
}

TEST_F(PsnExchange, AnswersAndTheirTexts) {
  ASSERT_TRUE(ca.ok);
  const std::string page = "<html>" + std::string(300, 'x') + "</html>";
  std::string multi;
  for (int i = 0; i < 250; ++i) multi += "\xC3\xA9";
  std::string multi200;
  for (int i = 0; i < 200; ++i) multi200 += "\xC3\xA9";
  struct Case {
    Reply token, account;
    std::optional<std::uint64_t> number;
    std::string error;
  };
  const Reply good_token{.body = R"({"access_token":"t"})"};
  const Case cases[] = {
      {good_token, {.body = R"({"user_id":1234})"}, 1234, ""},
      {good_token, {.body = R"({"user_id":" +5 "})"}, 5, ""},
      {good_token, {.body = R"({"user_id":"18446744073709551615"})"}, UINT64_MAX, ""},
      {good_token, {.body = R"({"user_id":"123456789012345678901"})"}, std::nullopt, "PSN gave no account number (200)"},
      {good_token, {.status = 403, .body = R"({"user_id":"-1"})"}, std::nullopt, "PSN gave no account number (403)"},
      {good_token, {.body = R"({"user_id":1.5})"}, std::nullopt, "PSN gave no account number (200)"},
      {good_token, {.body = "not json"}, std::nullopt, "PSN gave no account number (200)"},
      {{.status = 500, .body = page}, {}, std::nullopt, "PSN answered 500: " + page.substr(0, 200)},
      {{.status = 500, .body = multi}, {}, std::nullopt, "PSN answered 500: " + multi200},
      {{.body = R"({"access_token":5})"}, {}, std::nullopt, R"(PSN answered 200: {"access_token":5})"},
  };
  for (const auto& c : cases) {
    token_reply = c.token;
    account_reply = c.account;
    auto r = ps5::psn_exchange_code(service(), "code");
    if (c.number) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(r->number, *c.number);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST_F(PsnExchange, TransportFailuresAndTheLimit) {
  ASSERT_TRUE(ca.ok);
  auto svc = service();
  svc.service = "https://127.0.0.1:1";
  auto refused = ps5::psn_exchange_code(svc, "code");
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().text().starts_with("PSN: ")) << refused.error().text();

  svc = service();
  svc.timeout = std::chrono::milliseconds(1500);
  account_reply.stall = std::chrono::milliseconds(30000);
  const auto start = std::chrono::steady_clock::now();
  auto slow = ps5::psn_exchange_code(svc, "code");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15000));  // not the stall's 30 s
  ASSERT_FALSE(slow.ok());
  EXPECT_TRUE(slow.error().text().starts_with("PSN: ")) << slow.error().text();
  EXPECT_EQ(slow.error().text().find("tok"), std::string::npos);

  svc.service.clear();
  auto unset = ps5::psn_exchange_code(svc, "code");
  ASSERT_FALSE(unset.ok());
  EXPECT_EQ(unset.error().text(), "PSN sign-in is not configured in this build");
}

TEST_F(PsnExchange, PastedAddressStoresTheAccountAndKeepsTheConsole) {
  ASSERT_TRUE(ca.ok);
  auto st = state();
  auto s = st->settings();
  s.account_id = kOtherAccount;
  s.console = ps5::Console{};
  s.console->nickname = "PS5-1";
  st->save_settings(s);
  st->set_error("old");

  EXPECT_EQ(ps5::finish_psn_sign_in(*st, "https://r/x").error().text(), "no code");
  EXPECT_EQ(ps5::finish_psn_sign_in(*st, "https://r/x?code=").error().text(), "no code");
  token_reply = {.status = 400, .body = "bad"};
  EXPECT_EQ(ps5::finish_psn_sign_in(*st, "https://r/x?code=1").error().text(), "PSN answered 400: bad");
  EXPECT_EQ(st->settings().account_id, kOtherAccount);

  token_reply = {.body = std::string(R"({"access_token":")") + kToken + R"("})"};
  ASSERT_TRUE(ps5::finish_psn_sign_in(*st, "https://r/x?state=1&code=ab%2Bc#x").ok());
  EXPECT_NE(server.requests().back().target.find("tok"), std::string::npos);
  EXPECT_NE(server.requests()[server.request_count() - 2].body.find("code=ab%2Bc&"), std::string::npos);
  EXPECT_EQ(st->settings().account_id, "AQAAAAAAAAA=");
  EXPECT_EQ(st->settings().account_name, "Sara");
  ASSERT_TRUE(st->settings().console.has_value());
  EXPECT_EQ(st->settings().console->nickname, "PS5-1");
  EXPECT_EQ(st->status().error, "");
  EXPECT_EQ(all_files().find("tok&en"), std::string::npos);
  EXPECT_EQ(all_files().find("tok%26en"), std::string::npos);
  for (const auto& l : seen->log_lines()) EXPECT_EQ(l.find("tok"), std::string::npos) << l;
}

TEST_F(PsnExchange, RedirectThreadPrefixesOnce) {
  ASSERT_TRUE(ca.ok);
  auto st = state();
  struct Case {
    std::string address;
    std::string error;
  };
  const Case cases[] = {
      {"https://r/x?error=access_denied", "PSN: access_denied"},
      {"https://r/x?error=access_denied&error_description=Cancelled%20by%20user", "PSN: Cancelled by user"},
      {"https://r/x?code=", "PSN: no code"},
  };
  for (const auto& c : cases) {
    ps5::psn_redirect_thread(*st, c.address);
    EXPECT_EQ(st->status().error, c.error);
  }
  token_reply = {.status = 500, .body = "down"};
  ps5::psn_redirect_thread(*st, "https://r/x?code=1");
  EXPECT_EQ(st->status().error, "PSN: PSN answered 500: down");

  auto p = recording_ports(seen);
  p.psn = service();
  p.psn.service = "https://127.0.0.1:1";
  auto st2 = make(std::move(p));
  ps5::psn_redirect_thread(*st2, "https://r/x?code=1");
  EXPECT_TRUE(st2->status().error.starts_with("PSN: ")) << st2->status().error;
  EXPECT_FALSE(st2->status().error.starts_with("PSN: PSN: ")) << st2->status().error;

  token_reply = {.body = R"({"access_token":"t"})"};
  ps5::psn_redirect_thread(*st, "https://r/x?code=1");
  EXPECT_EQ(st->status().error, "");
  EXPECT_EQ(st->settings().account_id, "AQAAAAAAAAA=");
}

// The window's handler: other loads go on; the first redirect load is blocked and starts the one thread that finishes
// the sign-in, a second one (a reload, a racing redirect) is blocked and starts nothing.
TEST_F(PsnExchange, NavigationHandlerStartsOneThreadForTheFirstRedirect) {
  ASSERT_TRUE(ca.ok);
  auto st = state();
  auto handled = std::make_shared<std::atomic<bool>>(false);
  const auto handler = ps5::psn_navigation_handler(st, nullptr, handled);
  EXPECT_TRUE(handler("https://account.example/2.0/oauth/authorize?x=1"));
  EXPECT_TRUE(handler(std::string("https://other.example/?next=") + kRedirect));
  EXPECT_FALSE(handled->load());
  EXPECT_FALSE(handler(std::string("  ") + kRedirect + "?code=1"));
  EXPECT_FALSE(handler(std::string(kRedirect) + "?code=2"));
  // The status event of the stored account comes last, after ps5.json is written.
  auto stored = [&] {
    std::lock_guard<std::mutex> g(seen->m);
    for (const auto& e : seen->events)
      if (json::to_string(e).find("AQAAAAAAAAA=") != std::string::npos) return true;
    return false;
  };
  eventually(stored);
  EXPECT_EQ(st->settings().account_id, "AQAAAAAAAAA=");
  std::size_t posts = 0;
  for (const auto& r : server.requests()) posts += r.method == "POST";
  EXPECT_EQ(posts, 1u);
  EXPECT_NE(server.requests().front().body.find("&code=1&"), std::string::npos);
}

// A shell whose event loop is the test's own: post() keeps the jobs until run_posted(), and the destructor notes its
// thread, since a real shell may only be used and let go of on its loop's thread.
class LoopShell : public test_support::RecordingShell {
 public:
  explicit LoopShell(std::shared_ptr<std::atomic<bool>> destroyed_elsewhere)
      : destroyed_elsewhere_(std::move(destroyed_elsewhere)) {}
  ~LoopShell() override { *destroyed_elsewhere_ = std::this_thread::get_id() != loop_thread_; }
  void post(std::function<void()> fn) override {
    std::lock_guard l(jobs_m_);
    posted_.push_back(std::move(fn));
  }
  std::size_t posted() {
    std::lock_guard l(jobs_m_);
    return posted_.size();
  }
  void run_posted() {
    std::vector<std::function<void()>> jobs;
    {
      std::lock_guard l(jobs_m_);
      jobs.swap(posted_);
    }
    for (auto& j : jobs) j();
  }

 private:
  std::shared_ptr<std::atomic<bool>> destroyed_elsewhere_;
  std::thread::id loop_thread_ = std::this_thread::get_id();
  std::mutex jobs_m_;
  std::vector<std::function<void()>> posted_;
};

// The finishing thread closes the window through the shell's loop and holds no shell: one given up while the token
// exchange runs goes at once, on its own thread, and the thread finds nothing left to close; one still there gets the
// closing as a job of its loop.
TEST_F(PsnExchange, TheFinishingThreadClosesTheWindowOnTheShellsLoopAndKeepsNoShell) {
  ASSERT_TRUE(ca.ok);
  std::mutex gate_m;
  std::condition_variable gate_cv;
  bool open_gate = false;
  server.handle([&](const Recorded& r) {
    if (r.method == "POST") {
      std::unique_lock l(gate_m);
      gate_cv.wait_for(l, std::chrono::seconds(60), [&] { return open_gate; });
      return token_reply;
    }
    return account_reply;
  });
  auto open = [&] {
    std::lock_guard l(gate_m);
    open_gate = true;
    gate_cv.notify_all();
  };
  auto account_stored = [&](ps5::Ps5State& st) {
    eventually([&] { return !st.settings().account_id.empty(); });
    return st.settings().account_id == "AQAAAAAAAAA=";
  };

  {  // given up during the exchange
    auto elsewhere = std::make_shared<std::atomic<bool>>(false);
    auto sh = std::make_shared<LoopShell>(elsewhere);
    sh->add_window("psn");
    std::weak_ptr<LoopShell> watch = sh;
    auto st = state();
    const auto handler = ps5::psn_navigation_handler(st, sh, std::make_shared<std::atomic<bool>>(false));
    EXPECT_FALSE(handler(std::string(kRedirect) + "?code=1"));
    ASSERT_TRUE(server.wait_requests(1, std::chrono::seconds(30)));
    sh.reset();
    EXPECT_TRUE(watch.expired()) << "the handler or its thread keeps the shell";
    EXPECT_FALSE(*elsewhere);
    open();
    EXPECT_TRUE(account_stored(*st));
  }
  {  // still there: the closing is a job of its loop, run there
    auto elsewhere = std::make_shared<std::atomic<bool>>(false);
    auto sh = std::make_shared<LoopShell>(elsewhere);
    sh->add_window("psn");
    auto st = state();
    const auto handler = ps5::psn_navigation_handler(st, sh, std::make_shared<std::atomic<bool>>(false));
    EXPECT_FALSE(handler(std::string(kRedirect) + "?code=2"));
    ASSERT_TRUE(account_stored(*st));
    eventually([&] { return sh->posted() > 0; });
    ASSERT_EQ(sh->posted(), 1u);
    EXPECT_TRUE(sh->exists("psn")) << "closed off the loop";
    sh->run_posted();
    EXPECT_FALSE(sh->exists("psn"));
    EXPECT_EQ(sh.use_count(), 1) << "the thread keeps the shell";
    sh.reset();
    EXPECT_FALSE(*elsewhere);
  }
}

}  // namespace
