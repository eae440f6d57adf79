#include "xbox/auth/token.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "http/client.h"
#include "json/reader.h"
#include "json/writer.h"
#include "xbox/lib/request.h"

namespace xbox::auth {

namespace {

constexpr auto kMargin = std::chrono::seconds(60);
constexpr std::uint64_t kDefaultLifetime = 3600;
constexpr std::uint64_t kUnrepresentableLifetime = 86400;

// The chain's "Token" member, or the given failure.
Result<std::string> token_member(const std::string& text, std::string_view missing, json::Value* doc_out = nullptr) {
  auto doc = json::parse(text);
  if (!doc) return lib::unexpected_answer(doc.error());
  const json::Value* token = doc->find("Token");
  if (token == nullptr || !token->is_string()) return XboxError::msg(std::string(missing));
  std::string out = token->str();
  if (doc_out != nullptr) *doc_out = std::move(*doc);
  return out;
}

std::string claim(const json::Value& doc, std::string_view name) {
  const json::Value* claims = doc.find("DisplayClaims");
  const json::Value* xui = claims != nullptr ? claims->find("xui") : nullptr;
  if (xui == nullptr || !xui->is_array() || xui->arr().empty()) return {};
  const json::Value* v = xui->arr().front().find(name);
  return v != nullptr && v->is_string() ? v->str() : std::string();
}

}  // namespace

const json::Record<TokenAnswer>& json_record(const TokenAnswer*) {
  static const json::Record<TokenAnswer> r = json::Record<TokenAnswer>("TokenAnswer")
                                                 .field("access_token", &TokenAnswer::access_token, json::required)
                                                 .field("refresh_token", &TokenAnswer::refresh_token)
                                                 .field("expires_in", &TokenAnswer::expires_in);
  return r;
}

json::Result<TokenAnswer> read_token_answer(std::string_view text) { return json::from_text<TokenAnswer>(text); }

Token Token::from_answer(const TokenAnswer& answer, std::string previous_refresh, Instant now) {
  Token t;
  t.access_token = answer.access_token;
  t.refresh_token = answer.refresh_token && !answer.refresh_token->empty() ? *answer.refresh_token
                                                                          : std::move(previous_refresh);
  std::uint64_t seconds = answer.expires_in.value_or(kDefaultLifetime);
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Instant::max() - now).count();
  if (room < 0) {
    t.expires_at = now;
    return t;
  }
  if (seconds > static_cast<std::uint64_t>(room)) {
    seconds = std::min<std::uint64_t>(kUnrepresentableLifetime, static_cast<std::uint64_t>(room));
  }
  t.expires_at = now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
  return t;
}

std::shared_ptr<XboxAuth> XboxAuth::from_refresh_token(std::shared_ptr<const Context> ctx, std::string refresh,
                                                       Listener listener) {
  Token t;
  t.refresh_token = std::move(refresh);
  t.expires_at = ctx->clock.now();
  return std::make_shared<XboxAuth>(std::move(ctx), std::move(t), std::move(listener));
}

std::shared_ptr<XboxAuth> XboxAuth::from_token(std::shared_ptr<const Context> ctx, Token token, Listener listener) {
  return std::make_shared<XboxAuth>(std::move(ctx), std::move(token), std::move(listener));
}

Token XboxAuth::token() const {
  base::MutexLock lock(mu_);
  return token_;
}

Result<std::string> refresh_access_token(XboxAuth& auth, std::stop_token stop) {
  const Context& ctx = *auth.ctx_;
  base::MutexLock lock(auth.mu_);
  Token& stored = auth.token_;
  if (!stored.access_token.empty() && stored.expires_at > ctx.clock.now() + kMargin) return stored.access_token;
  if (stored.refresh_token.empty()) return XboxError::not_signed_in();
  if (auto missing = require(ctx.services.account_address, "account_address")) return *missing;
  auto client = lib::new_http_client(ctx);
  if (!client) return std::move(client).error();
  http::Request req = lib::request("POST", ctx.services.account_address + "/token");
  req.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  req.headers.push_back({"Cache-Control", "no-store, must-revalidate, no-cache"});
  const std::string sent = stored.refresh_token;
  req.body = lib::form_urlencode({{"client_id", ctx.services.client_id},
                                  {"grant_type", "refresh_token"},
                                  {"refresh_token", sent},
                                  {"scope", std::string(kAccountScope)}});
  auto text = lib::send_json(*client, std::move(req), stop);
  if (!text) {
    const XboxError& e = text.error();
    if (e.is(XboxError::Kind::Http) && (e.status == 400 || e.status == 401)) return XboxError::not_signed_in();
    return std::move(text).error();
  }
  auto answer = read_token_answer(*text);
  if (!answer) return lib::unexpected_answer(answer.error());
  stored = Token::from_answer(*answer, sent, ctx.clock.now());
  if (stored.refresh_token != sent && auth.listener_) auth.listener_(stored.refresh_token);
  return stored.access_token;
}

Result<XstsToken> xbox_live_tokens(XboxAuth& auth, std::string_view relying_party, std::stop_token stop) {
  const Context& ctx = auth.context();
  const ServiceSettings& s = ctx.services;
  for (const auto& [value, name] : {std::pair<std::string_view, std::string_view>{s.user_auth_address, "user_auth_address"},
                                    {s.xsts_address, "xsts_address"},
                                    {s.user_auth_relying_party, "user_auth_relying_party"},
                                    {s.site_name, "site_name"},
                                    {s.web_origin, "web_origin"},
                                    {relying_party, "the relying party"}}) {
    if (auto missing = require(value, name)) return *missing;
  }
  auto access = refresh_access_token(auth, stop);
  if (!access) return std::move(access).error();
  auto client = lib::new_http_client(ctx);
  if (!client) return std::move(client).error();

  json::Value user_body = json::Value::object();
  json::Value props = json::Value::object();
  props.set("AuthMethod", "RPS");
  props.set("RpsTicket", "d=" + *access);
  props.set("SiteName", s.site_name);
  user_body.set("Properties", std::move(props));
  user_body.set("RelyingParty", s.user_auth_relying_party);
  user_body.set("TokenType", "JWT");
  http::Request user_req = lib::request("POST", s.user_auth_address + "/user/authenticate");
  user_req = lib::xbox_live_headers(std::move(user_req), ctx);
  user_req.body = json::to_string(user_body);
  auto user_text = lib::send_json(*client, std::move(user_req), stop);
  if (!user_text) return std::move(user_text).error();
  auto user_token = token_member(*user_text, "Xbox Live gave no user token");
  if (!user_token) return std::move(user_token).error();

  json::Value xsts_body = json::Value::object();
  json::Value xprops = json::Value::object();
  xprops.set("SandboxId", "RETAIL");
  json::Value tokens = json::Value::array();
  tokens.push_back(*user_token);
  xprops.set("UserTokens", std::move(tokens));
  xsts_body.set("Properties", std::move(xprops));
  xsts_body.set("RelyingParty", std::string(relying_party));
  xsts_body.set("TokenType", "JWT");
  http::Request xsts_req = lib::request("POST", s.xsts_address + "/xsts/authorize");
  xsts_req = lib::xbox_live_headers(std::move(xsts_req), ctx);
  xsts_req.body = json::to_string(xsts_body);
  auto xsts_text = lib::send_json(*client, std::move(xsts_req), stop);
  if (!xsts_text) return std::move(xsts_text).error();
  json::Value doc;
  auto xsts = token_member(*xsts_text, "Xbox Live gave no token", &doc);
  if (!xsts) return std::move(xsts).error();
  return XstsToken{std::move(*xsts), claim(doc, "uhs"), claim(doc, "gtg")};
}

PollOutcome parse_device_poll_error(std::uint16_t status, std::string_view body) {
  auto outcome = [](PollOutcome::Kind k, std::string error = {}) {
    PollOutcome o;
    o.kind = k;
    o.error = std::move(error);
    return o;
  };
  const PollOutcome by_status = outcome(status == 429 ? PollOutcome::Kind::SlowDown : PollOutcome::Kind::Pending);
  auto doc = json::parse(body);
  if (!doc) return by_status;
  const json::Value* error = doc->find("error");
  if (error == nullptr || !error->is_string() || error->str().empty()) return by_status;
  if (error->str() == "authorization_pending") return outcome(PollOutcome::Kind::Pending);
  if (error->str() == "slow_down") return outcome(PollOutcome::Kind::SlowDown);
  return outcome(PollOutcome::Kind::Failed, error->str());
}

}  // namespace xbox::auth
