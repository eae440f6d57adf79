// The maker's web site as the sign-in sees it: its address and token prefix (settings of the build), the two token
// rules, and the loopback callback's small HTTP side (reading one request, percent decoding, the answer page).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/folders.h"

// In namespace tesmir: one namespace for the program's side of the maker's site and service (account, support, logs).
namespace tesmir {

// The maker's site: its https origin without a trailing "/", the four-character prefix of the tokens it issues, and
// extra trust anchors for it (test builds only).
struct Site {
  std::string origin;
  std::string token_prefix;
  std::string ca_file;
};

// The site of this build. Test builds take QUORVEL_TEST_SITE_ORIGIN, QUORVEL_TEST_TOKEN_PREFIX and
// QUORVEL_TEST_MAKER_CA from the environment when they are set.
Site build_site(const config::EnvReader& env = config::process_env);

// Fails with kNoAccountService, before anything is sent, when the build left the site's address or token prefix unset
// (empty, a host under ".invalid", a prefix not of three lower-case letters and "_"): such a build has no account.
base::Status site_usable(const Site& site);

// The answer of every account request in a build without the maker's site, in the interface language.
inline constexpr std::string_view kNoAccountService = "این نسخهٔ تسمیر سرویس حساب ندارد.";

// The token rule of the site's routes: 4 to 80 bytes, visible ASCII without spaces, starting with the prefix.
bool site_token_ok(std::string_view token, std::string_view prefix);
// The token rule of the in-app sign-in: the prefix and 48 lower-case hexadecimal digits (52 bytes).
bool app_token_ok(std::string_view token, std::string_view prefix);

// The first `n` characters of a text (invalid UTF-8 read as U+FFFD).
std::string first_chars(std::string_view text, std::size_t n);

// "+" as a space, "%" and two hexadecimal digits as their byte; any other "%" copied. The result is read as UTF-8
// (invalid sequences become U+FFFD).
std::string percent_decode(std::string_view text);

// One request of the loopback callback: the target's path (not decoded) and its query, decoded; a later pair of the
// same name replaces an earlier one.
struct CallbackRequest {
  std::string path;
  std::map<std::string, std::string> query;
};

// Reads the request from the bytes received (the first line is used): none when there is no first line or it has no
// space.
std::optional<CallbackRequest> parse_callback_request(std::string_view bytes);

// Reads one request from a connected socket: chunks of up to 8192 bytes until the peer ends, a blank line arrives or
// more than 16383 bytes are held; none on a read error or when `timeout` passes (a silent client).
std::optional<CallbackRequest> read_callback_request(int fd, std::chrono::milliseconds timeout);

// The right-to-left page of the callback's answers.
std::string login_page(bool success, std::string_view message);

// The whole answer: "HTTP/1.1 {status}", the content type, length, no-store and close headers, then the body.
std::string page_response(std::string_view status, std::string_view body);
// Writes page_response to the socket; write errors are ignored.
void send_page(int fd, std::string_view status, std::string_view body);

// The texts of the callback's pages.
inline constexpr std::string_view kPageSignedIn =
    "به برنامهٔ تسمیر روی کامپیوتر برگردید؛ این صفحه را می‌توانید ببندید.";
inline constexpr std::string_view kPageWrongPath = "نشانی نادرست است.";
inline constexpr std::string_view kPageForeignState =
    "این ورود از همین برنامه شروع نشده بود؛ در برنامهٔ تسمیر دوباره «ورود با حساب تسمیر» را بزنید.";

}  // namespace tesmir
