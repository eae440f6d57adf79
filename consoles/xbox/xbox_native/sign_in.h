// The Microsoft sign-in with a code the user types on the account service's page, the page's opening, and the
// account's console list.
//
//   shell::CommandTask t = xbox_native::start_sign_in(std::move(call), state);   // xbox_sign_in's task
//
// The code request and each poll run on the runtime's blocking pool; between polls the task sleeps on the service
// context's clock on a thread of its own, cut short when a newer sign-in, a cancel or a sign-out moves the generation
// on. A superseded task ends at its next check without touching anything, and its end is reported to the state's
// `poll_ended` port.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xbox/auth/token.h"
#include "base/result.h"
#include "xbox/lib/error.h"
#include "shell/dispatcher.h"
#include "shell/runtime.h"
#include "shell/task.h"
#include "xbox/transport/waits.h"
#include "xbox/xbox_native/state.h"

namespace xbox_native {

// A code the service gave, with the defaults filled in.
struct CodeGrant {
  std::string device_code;
  SignInProgress progress;
  std::chrono::seconds interval{5};
};

// What the Source tab's Xbox panel says when no code came (phrases of the interface dictionaries): the build has no
// sign-in address, the service refused, or it could not be reached. The raw failure goes to the status log.
inline constexpr const char* kNoXboxSignIn = "This build has no Xbox sign-in service.";
inline constexpr const char* kXboxSignInRefused = "Microsoft refused to give a sign-in code. Try again later.";
inline constexpr const char* kXboxSignInUnreachable =
    "Microsoft's sign-in service did not answer: check the internet connection.";

// The panel's text for a failed code request (one of the three above).
std::string code_failure_text(const XboxState& state, const xbox::XboxError& e);

// POST {account}/devicecode: the grant, or the request's or the answer's failure.
xbox::Result<CodeGrant> request_code(const XboxState& state);

// One poll of the token address: Done with the token, Pending, SlowDown, or Failed with the service's error code
// ("expired_token" once the deadline has passed, without a request).
xbox::auth::PollOutcome poll_once(const XboxState& state, const std::string& device_code, xbox::Instant expires);

// The text the user sees for a refused sign-in's error code.
std::string refusal_text(std::string_view error);

// After a grant: the handle made from the token, the gamertag asked of the web services' authorisation (empty when
// that fails), and everything stored if the sign-in is still current. False when superseded.
bool finish_sign_in(XboxState& state, std::uint64_t generation, xbox::auth::Token token);

// The error a sign-in ends with when its wait between polls has no thread to run on.
inline constexpr std::string_view kNoThreadText = "failed to spawn thread";

// The poll task of one sign-in; started detached on the runtime. Each wait between polls runs on a thread of
// `start` (none: a detached thread); a thread that can't be started ends the sign-in with kNoThreadText.
shell::CommandTask device_code_sign_in(shell::Runtime& runtime, std::shared_ptr<XboxState> state,
                                       std::uint64_t generation, std::string device_code,
                                       std::chrono::seconds interval, xbox::Instant expires,
                                       xbox::transport::StartThread start = {});

// xbox_sign_in: a new generation, the code requested, the progress stored and the poll started while the generation
// is still current; the reply is the status view, or the request's error text.
shell::CommandTask start_sign_in(shell::Call call, std::shared_ptr<XboxState> state);

// The address the link page opens: the progress's page when it is https on a trusted account host, else the
// device-login page.
std::string link_page_address(const XboxState& state);
// Opens it; "could not open {address}" when the opener fails.
base::Status open_link_page(XboxState& state);

// xbox_consoles' work: the account's consoles as the reply's JSON text, or the error text ("Sign in first." without
// a refresh token; a refused refresh drops the tokens and gives the signed-out text).
base::Result<std::string> list_consoles(XboxState& state);

}  // namespace xbox_native
