// The token chain: one saved Microsoft refresh token turned into the account access token (kept until shortly before
// it runs out), then the Xbox Live user token and the XSTS token of one relying party.
//
//   auto auth = xbox::auth::XboxAuth::from_refresh_token(ctx, saved_refresh, [](const std::string& t) { save(t); });
//   auto xsts = xbox::auth::xbox_live_tokens(*auth, ctx->services.web_api_relying_party, stop);
//   if (!xsts) return xsts.error();
//   std::string authorization = "XBL3.0 x=" + xsts->uhs + ";" + xsts->token;
//
// The token lock is held across the grant, so callers on several threads make one grant between them; the listener
// runs under it and must not call back into the same `XboxAuth` (lock order: the token lock, then the caller's own).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/thread_annotations.h"
#include "json/error.h"
#include "json/record.h"
#include "xbox/lib/context.h"
#include "xbox/lib/error.h"

namespace xbox::auth {

inline constexpr std::string_view kAccountScope = "xboxlive.signin openid profile offline_access";

// The account token endpoint's answer, for the refresh and the device-code grants alike.
struct TokenAnswer {
  std::string access_token;
  std::optional<std::string> refresh_token;  // absent or null: none
  std::optional<std::uint64_t> expires_in;   // seconds; absent or null: none
};
const json::Record<TokenAnswer>& json_record(const TokenAnswer*);

// "missing field `access_token`", "duplicate field `…`" and the reader's type errors; other keys are ignored.
json::Result<TokenAnswer> read_token_answer(std::string_view text);

// The account token kept in memory (never written to disk).
struct Token {
  std::string access_token;   // empty until the first grant
  std::string refresh_token;  // empty: nobody is signed in
  Instant expires_at{};

  // The answer's tokens; the previous refresh token when the answer has none or an empty one. The expiry is `now`
  // plus expires_in seconds (3600 without one; one day when the instant can't be represented).
  static Token from_answer(const TokenAnswer& answer, std::string previous_refresh, Instant now);
  friend bool operator==(const Token&, const Token&) = default;
};

class XboxAuth {
 public:
  using Listener = std::function<void(const std::string& refresh_token)>;

  // A handle whose access token is empty and due at once.
  static std::shared_ptr<XboxAuth> from_refresh_token(std::shared_ptr<const Context> ctx, std::string refresh,
                                                      Listener listener);
  // A handle from a token the device-code sign-in has just received.
  static std::shared_ptr<XboxAuth> from_token(std::shared_ptr<const Context> ctx, Token token, Listener listener);

  XboxAuth(std::shared_ptr<const Context> ctx, Token token, Listener listener)
      : ctx_(std::move(ctx)), token_(std::move(token)), listener_(std::move(listener)) {}

  const Context& context() const noexcept { return *ctx_; }
  // The same context, shared (for what outlives this call, like the home API context).
  std::shared_ptr<const Context> shared_context() const noexcept { return ctx_; }
  // A copy of the stored token, taken under the token lock.
  Token token() const;

 private:
  friend Result<std::string> refresh_access_token(XboxAuth& auth, std::stop_token stop);

  std::shared_ptr<const Context> ctx_;
  mutable base::Mutex mu_;  // the token lock: guards token_, held across a grant and the listener
  Token token_ QV_GUARDED_BY(mu_);
  Listener listener_;
};

// The result of the chain.
struct XstsToken {
  std::string token;
  std::string uhs;       // the user hash; empty when the answer lacks it
  std::string gamertag;  // the "gtg" claim; empty when the answer lacks it
};

// The current access token, refreshed with a grant when it has 60 s or less left. A refused grant (400, 401) and an
// empty refresh token are `NotSignedIn`; the stored token stays as it was on every failure.
Result<std::string> refresh_access_token(XboxAuth& auth, std::stop_token stop = {});

// The whole chain for one relying party. The user and XSTS tokens are fetched on every call.
Result<XstsToken> xbox_live_tokens(XboxAuth& auth, std::string_view relying_party, std::stop_token stop = {});
// The callers' name for the same chain.
inline Result<XstsToken> refresh_xbox_tokens(XboxAuth& auth, std::string_view relying_party,
                                             std::stop_token stop = {}) {
  return xbox_live_tokens(auth, relying_party, std::move(stop));
}

// One device-code poll's state. `Done` is made by the caller from a successful answer.
struct PollOutcome {
  enum class Kind : std::uint8_t { Pending, SlowDown, Done, Failed };
  Kind kind = Kind::Pending;
  std::optional<Token> token;  // Done
  std::string error;           // Failed: the service's error code
  friend bool operator==(const PollOutcome&, const PollOutcome&) = default;
};

// The outcome of a failed poll from its status and body (never `Done`).
PollOutcome parse_device_poll_error(std::uint16_t status, std::string_view body);

}  // namespace xbox::auth
