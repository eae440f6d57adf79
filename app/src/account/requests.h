// The account's other requests to the maker's site and service: dropping a sign-in the service refuses, the account
// check, the sign-out, one step of the in-app sign-in, the PlayStation Network account lookup and the
// minimum-version notice. All block; each request builds its own client. The token goes only to the maker's own
// hosts, and wherever it enters a query it is percent-encoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "account/sign_in.h"
#include "base/result.h"
#include "json/value.h"

namespace tesmir {

inline constexpr std::string_view kLoggedOut =
    "ورود شما دیگر معتبر نیست (مثلاً با دستگاه دیگری وارد شده‌اید یا از حساب خارج شده‌اید)؛ دوباره «ورود با حساب "
    "تسمیر» را بزنید.";
inline constexpr std::string_view kNoSite = "به سایت تسمیر وصل نشد؛ اینترنت را بررسی کنید و دوباره بزنید.";
inline constexpr std::string_view kNotCompleted = "ورود کامل نشد؛ دوباره امتحان کنید.";
inline constexpr std::string_view kInAppUserAgent = "tesmir-pc/2.1.0";

// Empties a stored token (saved, "config" sent), deletes tesmir-account.json and sends "tesmir-logged-out". Nothing
// happens when no token is stored. A failed save writes one line to the status log.
void forget_invalid_login(const Home& home);

// The HTTP status of the service's answer to GET {service}/me?key=…&v=…&d=…&p=pc, 0 when none came. Key and version
// are trimmed.
int check_account(const AccountContext& ctx, std::string_view key, std::string_view version);

// Tells the site about a sign-out (once; the answer and failures are ignored).
void logout_request(const AccountContext& ctx, const std::string& token);
// Takes the token out of the settings and, when there was one, sends the sign-out on a thread of the context; saves
// the settings, sends "config" and deletes tesmir-account.json. A failed save writes one line to the status log.
void sign_out(AccountContext& ctx, const Home& home);

// The account as the pages see it: {"in", "name", "service"}; the account file is read only when a token is stored;
// "service" is false in a build without the maker's site (site_usable), which has no sign-in.
json::Value account_view(const AccountContext& ctx, const Home& home);

struct NativeAnswer {
  std::uint16_t status = 0;
  json::Value body;  // null when the answer is not JSON
};

// Sends one in-app step: the text members of `fields` and "step", members in byte order, to
// {site}/wp-json/tsapp/v1/native without following redirects.
base::Result<NativeAnswer> native_step(const AccountContext& ctx, const std::string& step, const json::Value& fields);

struct StepReply {
  json::Value reply;
  std::string token;  // the fit token of a finished sign-in, empty otherwise
};
// The reply of tesmir_native to the site's answer of a step: a "done" with a token fit for `token_prefix` replies
// {"name", "status": 200, "step": "done"} (name cut to 80 characters) and hands the token on; a "done" with any other
// token replies status 500 and the fixed message; any other answer is its object (an empty one when it is not an
// object) with "status" set to the HTTP status.
StepReply native_step_reply(NativeAnswer answer, std::string_view token_prefix);

// Sends the step and replies as native_step_reply; a finished sign-in is stored (finish_login) before the reply.
base::Result<json::Value> native_reply(const AccountContext& ctx, const Home& home, const std::string& step,
                                       const json::Value& fields);

struct PsnAccount {
  std::string online_id;
  std::string account_id;  // the account number's 8 bytes, little-endian, in Base64
  friend bool operator==(const PsnAccount&, const PsnAccount&) = default;
};

// Asks the site for the PSN account of an online id.
base::Result<PsnAccount> find_psn_account(const AccountContext& ctx, const std::string& token,
                                          const std::string& online_id);

struct MinNotice {
  std::string pc;
  std::string msg;
  friend bool operator==(const MinNotice&, const MinNotice&) = default;
};

// The service's minimum-version notice, kept in tesmir-min.json (saved atomically); the kept one when the service
// gives none. Never fails.
MinNotice load_min_notice(const AccountContext& ctx, const std::filesystem::path& data_dir);

}  // namespace tesmir
