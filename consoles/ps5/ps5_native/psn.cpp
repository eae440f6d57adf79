#include "ps5/ps5_native/psn.h"

#include <array>
#include <charconv>
#include <system_error>
#include <thread>
#include <utility>

#include "base/base64.h"
#include "http/client.h"
#include "json/reader.h"
#include "json/value.h"
#include "ps5/ps5_native/state.h"
#include "psn_sign_in/settings.h"
#include "webview/shell.h"
#include "text/text.h"

namespace ps5 {

namespace {

constexpr std::string_view kNotConfigured = "PSN sign-in is not configured in this build";
constexpr std::size_t kPageChars = 200;

std::string basic_auth(const PsnService& svc) {
  return "Basic " + base::base64_encode(svc.client_id + ":" + svc.client_secret);
}

std::string token_address(const PsnService& svc) { return svc.service + std::string(kTokenPath); }

// The answer's body as JSON; anything else reads as null.
json::Value parse_or_null(const std::string& body) {
  auto v = json::parse(body);
  return v ? std::move(*v) : json::Value();
}

// A decimal number that fits in 64 bits, with an optional leading "+", after trimming.
std::optional<std::uint64_t> parse_account_number(std::string_view text) {
  text = text::trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// A transport failure as "PSN: {error}", with `secret` (the access token in an address) cut out of it.
base::Result<http::Response> send(http::Client& client, const http::Request& req, std::string_view secret = {}) {
  auto r = client.send(req);
  if (r) return r;
  std::string text = r.error().text();
  if (!secret.empty()) {
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "...");
    }
  }
  return base::Error("PSN: " + text);
}

void store_account(Ps5State& state, const PsnAccount& account) {
  auto s = state.settings();
  s.account_id = encode_account_id(account.number);
  s.account_name = account.online_id;
  state.set_error("");
  state.save_settings(std::move(s));
}

}  // namespace

PsnService configured_psn_service() {
  PsnService svc;
  svc.service = QV_PSN_SERVICE;
  svc.redirect_page = QV_PSN_REDIRECT_PAGE;
  svc.client_id = QV_PSN_CLIENT_ID;
  svc.client_secret = QV_PSN_CLIENT_SECRET;
  return svc;
}

std::string percent_encode(std::string_view text) { return text::percent_encode(text, "-._~"); }

std::optional<std::string> url_query_param(std::string_view address, std::string_view name) {
  address = text::trim(address);
  const auto q = address.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = address.substr(q + 1);
  query = query.substr(0, query.find('#'));
  while (true) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == name) {
      std::string value = text::form_decode(piece.substr(eq + 1));
      if (value.empty()) return std::nullopt;
      return value;
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::optional<std::string> psn_code_param(std::string_view address) { return url_query_param(address, "code"); }

std::string psn_redirect_error(std::string_view address) {
  if (auto d = url_query_param(address, "error_description")) return *d;
  if (auto e = url_query_param(address, "error")) return *e;
  return "no code";
}

bool is_psn_redirect(const PsnService& svc, std::string_view address) {
  if (svc.redirect_page.empty()) return false;
  return text::trim(address).starts_with(svc.redirect_page);
}

std::string encode_account_id(std::uint64_t number) {
  std::array<std::uint8_t, 8> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(number >> (8 * i));
  return base::base64_encode(std::span<const std::uint8_t>(bytes));
}

std::string psn_login_url(const PsnService& svc) {
  return svc.service + std::string(kAuthorizePath) +
         "?service_entity=urn:service-entity:psn&response_type=code&client_id=" + svc.client_id +
         "&redirect_uri=" + percent_encode(svc.redirect_page) + "&scope=" + percent_encode(kPsnScope) +
         "&request_locale=en_US&ui=pr&service_logo=ps&layout_type=popup&smcid=remoteplay&prompt=always"
         "&PlatformPrivacyWs1=minimal";
}

base::Result<PsnAccount> psn_exchange_code(const PsnService& svc, std::string_view code) {
  if (svc.service.empty() || svc.redirect_page.empty()) return base::Error(std::string(kNotConfigured));
  http::Options opt;
  opt.timeout = svc.timeout;
  opt.ca_file = svc.ca_file;
  auto client = http::Client::make(std::move(opt));
  if (!client) return base::Error("PSN: " + client.error().text());
  const std::string auth = basic_auth(svc);

  http::Request token_req;
  token_req.method = "POST";
  token_req.url = token_address(svc);
  token_req.headers = {{"Authorization", auth}, {"Content-Type", "application/x-www-form-urlencoded"}};
  token_req.body = "grant_type=authorization_code&code=" + percent_encode(code) +
                   "&scope=" + percent_encode(kPsnScope) + "&redirect_uri=" + percent_encode(svc.redirect_page);
  auto token_answer = send(*client, token_req);
  if (!token_answer) return std::move(token_answer).error();
  std::string token_segment;
  {
    const json::Value v = parse_or_null(token_answer->body);
    const json::Value* t = v.find("access_token");
    if (!t || !t->is_string()) {
      return base::Error("PSN answered " + std::to_string(token_answer->status) + ": " +
                         std::string(text::first_chars(token_answer->body, kPageChars)));
    }
    token_segment = percent_encode(t->str());
  }

  http::Request account_req;
  account_req.url = token_address(svc) + "/" + token_segment;
  account_req.headers = {{"Authorization", auth}};
  auto account_answer = send(*client, account_req, token_segment);
  if (!account_answer) return std::move(account_answer).error();
  const json::Value v = parse_or_null(account_answer->body);
  std::optional<std::uint64_t> number;
  if (const json::Value* u = v.find("user_id")) {
    if (u->is_string()) {
      number = parse_account_number(u->str());
    } else if (u->is_u64()) {
      number = u->get_u64();
    }
  }
  if (!number) return base::Error("PSN gave no account number (" + std::to_string(account_answer->status) + ")");
  PsnAccount account;
  account.number = *number;
  if (const json::Value* o = v.find("online_id"); o && o->is_string()) account.online_id = o->str();
  return account;
}

base::Result<PsnAccount> account_from_code(const PsnService& svc, std::string_view code) {
  return psn_exchange_code(svc, code);
}

base::Status finish_psn_sign_in(Ps5State& state, std::string_view address) {
  const auto code = psn_code_param(address);
  if (!code) return base::Error("no code");
  auto account = account_from_code(state.ports().psn, *code);
  if (!account) return std::move(account).error();
  store_account(state, *account);
  return {};
}

void psn_redirect_thread(Ps5State& state, std::string_view address) {
  const auto code = psn_code_param(address);
  if (!code) return state.set_error("PSN: " + psn_redirect_error(address));
  auto account = account_from_code(state.ports().psn, *code);
  if (!account) {
    // Transport errors carry the prefix already; it is shown once.
    const std::string& text = account.error().text();
    return state.set_error(text.starts_with("PSN: ") ? text : "PSN: " + text);
  }
  store_account(state, *account);
}

std::function<bool(const std::string& address)> psn_navigation_handler(std::shared_ptr<Ps5State> state,
                                                                       std::shared_ptr<shell::Shell> shell,
                                                                       std::shared_ptr<std::atomic<bool>> handled) {
  // The window holds this handler, so it holds the shell only weakly; the thread too, which hands its closing of the
  // window to the event loop: a shell is used and let go of on its loop's thread only (its windows' toolkit allows
  // no other), and a loop that has ended leaves the closing undone instead of keeping the thread waiting.
  std::weak_ptr<shell::Shell> weak = shell;
  return [state = std::move(state), weak = std::move(weak), handled = std::move(handled)](const std::string& address) {
    if (!is_psn_redirect(state->ports().psn, address)) return true;
    if (handled->exchange(true)) return false;
    try {
      std::thread([state, weak, address] {
        psn_redirect_thread(*state, address);
        if (auto held = weak.lock()) {
          shell::Shell* loop = held.get();
          loop->post([held = std::move(held)] {
            if (held->exists(kPsnWindow)) (void)held->destroy(kPsnWindow);
          });
        }
      }).detach();
    } catch (const std::system_error& e) {
      state->set_error(std::string("PSN: ") + e.what());
    }
    return false;
  };
}

base::Status open_psn_sign_in(std::shared_ptr<Ps5State> state, std::shared_ptr<shell::Shell> shell,
                              const std::filesystem::path& data_folder) {
  if (!shell) return base::Error("no window shell");
  if (shell->exists(kPsnWindow)) {
    (void)shell->focus(kPsnWindow);
    return {};
  }
  state->set_error("");
  const PsnService& svc = state->ports().psn;
  if (svc.service.empty() || svc.redirect_page.empty()) return base::Error(std::string(kNotConfigured));
  const std::string address = psn_login_url(svc);
  if (http::url_host(address).empty()) return base::Error("not an address: " + address);
  shell::WindowOptions w =
      shell::outside_page_window(std::string(kPsnWindow), address, std::string(kPsnWindowTitle), 520, 760);
  w.data_folder = data_folder / "psn-web";
  w.on_navigation = psn_navigation_handler(state, shell, std::make_shared<std::atomic<bool>>(false));
  auto made = shell->create_window(w);
  // A second sign-in that raced this one made the window first: it is the one window.
  if (!made && shell->exists(kPsnWindow)) {
    (void)shell->focus(kPsnWindow);
    return {};
  }
  return made;
}

}  // namespace ps5
