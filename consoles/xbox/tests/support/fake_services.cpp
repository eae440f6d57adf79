/*
 * Answers HTTPS requests from queues of canned replies keyed by "METHOD /path", and builds
 * contexts whose service addresses lead to that server. A test fills the queues, usually through
 * the chain or session helpers, and then makes its calls; the handler set in the constructor picks
 * the reply on the server's thread. The mutex guards the queues and both callbacks, while the
 * queries about past requests read the server's own record without it.
 */
#include "support/fake_services.h"

#include <unistd.h>

#include <filesystem>
#include <set>

namespace test_support {

// Names are compared exactly, case included, and repeated headers are all kept.
std::vector<std::pair<std::string, std::string>> own_headers(const Recorded& r) {
  static const std::set<std::string> transport = {"Host", "Content-Length", "Connection", "User-Agent",
                                                  "Accept-Encoding", "Expect"};
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& h : r.headers) {
    if (transport.count(h.first) == 0) out.push_back(h);
  }
  return out;
}

const TestCa& xbox_test_ca() {
  static const TestCa ca = [] {
    // The process id keeps test processes that run side by side apart, and the removal clears what
    // an earlier process with the same id left behind.
    const auto dir = std::filesystem::temp_directory_path() / ("qv-xbox-ca-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return TestCa(dir);
  }();
  return ca;
}

FakeXbox::FakeXbox(std::string host) : server_(xbox_test_ca(), std::move(host)) {
  server_.handle([this](const Recorded& r) {
    // The lock is held until the reply is chosen, so a hook that called `script` or `on_request`
    // would deadlock on this non-recursive mutex.
    std::lock_guard lock(mu_);
    if (hook_) hook_(r);
    if (answer_) {
      if (std::optional<Reply> a = answer_(r)) return *a;
    }
    auto it = scripts_.find(r.method + " " + r.path);
    if (it == scripts_.end() || it->second.empty()) return Reply{.status = 404, .body = "unscripted"};
    Reply reply = it->second.front();
    // With a 503 and a 200 queued, the first request gets the 503 and drops it; the second and
    // later ones get the 200, which stays because it is the last.
    if (it->second.size() > 1) it->second.pop_front();
    return reply;
  });
}

std::shared_ptr<xbox::Context> FakeXbox::context(std::optional<base::Clock> clock) const {
  auto ctx = std::make_shared<xbox::Context>();
  xbox::ServiceSettings& s = ctx->services;
  const std::string o = origin();
  s.account_address = o + "/account";
  s.user_auth_address = o + "/auth";
  s.xsts_address = o + "/sts";
  s.stream_login_address = o + "/gs";
  s.console_control_address = o + "/control";
  s.presence_address = o + "/presence";
  s.console_command_address = o + "/cmd";
  s.account_sign_in_address = o + "/msa";
  s.purpose_address = "http://account.test/purpose::";
  s.user_auth_relying_party = "http://auth.xboxlive.test";
  s.web_api_relying_party = "http://xboxlive.test";
  s.stream_relying_party = "http://gssv.xboxlive.test/";
  s.site_name = "user.auth.xboxlive.test";
  s.web_origin = "https://www.xbox.test";
  if (clock) ctx->clock = std::move(*clock);
  ctx->ca_file = xbox_test_ca().ca_pem.string();
  return ctx;
}

// Replaces whatever was left of the path's earlier queue; an empty list brings back the 404.
void FakeXbox::script(const std::string& method_path, std::vector<Reply> replies) {
  std::lock_guard lock(mu_);
  scripts_[method_path] = std::deque<Reply>(replies.begin(), replies.end());
}

void FakeXbox::script_chain() {
  script("POST /account/token",
         {{.body = std::string(R"({"access_token":")") + kAccessMarker +
                   R"(","refresh_token":"RT-rotated","expires_in":3600,"token_type":"bearer"})"}});
  script("POST /auth/user/authenticate", {{.body = std::string(R"({"Token":")") + kUserMarker + R"("})"}});
  script("POST /sts/xsts/authorize", {{.body = std::string(R"({"Token":")") + kXstsMarker +
                                           R"(","DisplayClaims":{"xui":[{"uhs":"UH1","gtg":"Tag"}]}})"}});
  // The region is this same server under "/rA", so the calls that follow the login land in the
  // same queues and the same record.
  script("POST /gs/v2/login/user",
         {{.body = std::string(R"({"gsToken":")") + kGsMarker + R"(","offeringSettings":{"regions":[{"baseUri":")" +
                   origin() + R"(/rA/","isDefault":true}]}})"}});
}

void FakeXbox::script_session_start(int keep_alive) {
  script_chain();
  script("GET /rA/v6/servers/home", {{.body = R"({"results":[{"serverId":"F1","powerState":"On"}]})"}});
  script("POST /rA/v5/sessions/home/play", {{.body = R"({"sessionPath":"/v5/sessions/home/S1"})"}});
  script("GET /rA/v5/sessions/home/S1/state", {{.body = R"({"state":"Provisioned"})"}});
  script("GET /rA/v5/sessions/home/S1/configuration",
         {{.body = R"({"keepAlivePulseInSeconds":)" + std::to_string(keep_alive) + "}"}});
}

std::vector<Recorded> FakeXbox::sent(const std::string& method_path) const {
  std::vector<Recorded> out;
  for (const Recorded& r : server_.requests()) {
    if (r.method + " " + r.path == method_path) out.push_back(r);
  }
  return out;
}

void FakeXbox::answer_with(std::function<std::optional<Reply>(const Recorded&)> f) {
  std::lock_guard lock(mu_);
  answer_ = std::move(f);
}

void FakeXbox::on_request(std::function<void(const Recorded&)> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

std::vector<std::string> FakeXbox::paths() const {
  std::vector<std::string> out;
  for (const Recorded& r : server_.requests()) out.push_back(r.method + " " + r.path);
  return out;
}

// The whole string has to match: a request to a longer path under the same prefix is not counted.
std::size_t FakeXbox::count(const std::string& method_path) const {
  std::size_t n = 0;
  for (const std::string& p : paths()) n += p == method_path ? 1 : 0;
  return n;
}

}  // namespace test_support
