// Signing in to PlayStation Network: the authorize address, the redirect address and its query, the exchange of an
// authorization code for the account (token request, then the token-information request) and storing the account.
//
// Two ways in: the "psn" sign-in window (open_psn_sign_in) whose navigation handler stops the redirect load and hands
// the address to psn_redirect_thread; a pasted address goes through finish_psn_sign_in. The access token lives only for the second
// request: it is never stored, logged or part of an error text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace shell {
class Shell;
}

// In namespace ps5: the main program's PS5 side, named after the console.
namespace ps5 {

class Ps5State;

// The account service, its redirect page and the client's credentials (from the build configuration).
struct PsnService {
  std::string service;        // https origin of the account service; empty: not configured
  std::string redirect_page;  // the full https address of the redirect page; empty: not configured
  std::string client_id = "ae957b62-922f-834e-a07f-ea745f6d4287";
  std::string client_secret = "Qe7pLw3TnX9bHc2D";
  std::string ca_file;  // extra trust anchors for the two requests (tests)
  std::chrono::milliseconds timeout{20000};  // the whole of each request
};

// The service as the build configured it.
PsnService configured_psn_service();

inline constexpr std::string_view kPsnScope =
    "psn:clientapp referenceDataService:countryConfig.read pushNotification:webSocket.desktop.connect "
    "sessionManager:remotePlaySession.system.update";
inline constexpr std::string_view kAuthorizePath = "/2.0/oauth/authorize";
inline constexpr std::string_view kTokenPath = "/2.0/oauth/token";

struct PsnAccount {
  std::string online_id;
  std::uint64_t number = 0;
};

// Every byte outside A-Z a-z 0-9 "-._~" as "%" and two upper-case hex digits.
std::string percent_encode(std::string_view text);
// The decoded value of the first query pair named exactly `name` (before any "#"); none when absent or empty.
std::optional<std::string> url_query_param(std::string_view address, std::string_view name);
std::optional<std::string> psn_code_param(std::string_view address);
// error_description, else error, else "no code".
std::string psn_redirect_error(std::string_view address);
bool is_psn_redirect(const PsnService& svc, std::string_view address);
// The 8 bytes of the number, little-endian, in standard Base64 (12 characters).
std::string encode_account_id(std::uint64_t number);

// The authorize address with its query.
std::string psn_login_url(const PsnService& svc);

// The code exchanged for the account. Errors: "PSN: {transport error}", "PSN answered {status}: {first 200
// characters}", "PSN gave no account number ({status})", or the text of a service that is not configured.
base::Result<PsnAccount> psn_exchange_code(const PsnService& svc, std::string_view code);
base::Result<PsnAccount> account_from_code(const PsnService& svc, std::string_view code);

// A pasted address: "no code" without one, the exchange's error unprefixed; the account stored on success (the
// linked console stays, the error text cleared).
base::Status finish_psn_sign_in(Ps5State& state, std::string_view address);

// The sign-in window's redirect, on its own thread: the account stored, or "PSN: {error}" as the status error.
void psn_redirect_thread(Ps5State& state, std::string_view address);

inline constexpr std::string_view kPsnWindow = "psn";
inline constexpr std::string_view kPsnWindowTitle = "PlayStation Network — Tesmir";

// The navigation handler of one sign-in window, which shares `handled` with it. Allows every load but the redirect
// page's. The first redirect load starts a thread (unjoined) that runs psn_redirect_thread and then has `shell`'s
// event loop close the "psn" window (none, or a shell gone by then: nothing to close); later ones are only blocked.
// Neither the handler nor the thread keeps the shell.
std::function<bool(const std::string& address)> psn_navigation_handler(std::shared_ptr<Ps5State> state,
                                                                       std::shared_ptr<shell::Shell> shell,
                                                                       std::shared_ptr<std::atomic<bool>> handled);

// Opens the "psn" sign-in window on the authorize address, with its web data in "psn-web" of the data folder, or
// gives the open one the focus. Clears the status error first; errors: the service not configured, the window's
// creation failure.
base::Status open_psn_sign_in(std::shared_ptr<Ps5State> state, std::shared_ptr<shell::Shell> shell,
                              const std::filesystem::path& data_folder);

}  // namespace ps5
