// The error of every Xbox call, its display text, and the user texts built from it.
//
//   xbox::Result<std::string> r = xbox::lib::send_json(client, std::move(req), stop);
//   if (!r) reply_error(r.error().text());                 // "HTTP 503 from example.net: busy"
//   show(xbox::session::error_text(r.error(), ctx->site_host()));   // the stream path's own wording
//
// The seven kinds are the service client's own: callers tell a refused sign-in (`NotSignedIn`), a status answer
// (`Http`, with the whole body), a stop (`Stopped`) and the session start's failures apart; every other failure is a
// `Message` shown unchanged ("network: …", "unexpected answer: …").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

// In namespace xbox: the Xbox client's one error type, named by every Xbox module as `xbox::XboxError`.
namespace xbox {

struct XboxError {
  enum class Kind : std::uint8_t { NotSignedIn, Http, ConsoleGone, ConsoleNotReady, SessionFailed, Stopped, Message };

  Kind kind = Kind::Message;
  std::string host;                    // Http: the host of the answer's final address ("" when it has none)
  std::string body;                    // Http: the whole answer text
  std::uint16_t status = 0;            // Http: the status code
  std::optional<std::string> message;  // SessionFailed: the service's message, when it gave one
  std::string what;                    // Message: the text

  static XboxError of(Kind k) {
    XboxError e;
    e.kind = k;
    return e;
  }
  static XboxError not_signed_in() { return of(Kind::NotSignedIn); }
  static XboxError http(std::string host, std::string body, std::uint16_t status) {
    XboxError e = of(Kind::Http);
    e.host = std::move(host);
    e.body = std::move(body);
    e.status = status;
    return e;
  }
  static XboxError console_gone() { return of(Kind::ConsoleGone); }
  static XboxError console_not_ready() { return of(Kind::ConsoleNotReady); }
  static XboxError session_failed(std::optional<std::string> m) {
    XboxError e = of(Kind::SessionFailed);
    e.message = std::move(m);
    return e;
  }
  static XboxError stopped() { return of(Kind::Stopped); }
  static XboxError msg(std::string text) {
    XboxError e = of(Kind::Message);
    e.what = std::move(text);
    return e;
  }

  bool is(Kind k) const noexcept { return kind == k; }
  // The display text: what the commands reply and the log lines print.
  std::string text() const;

  friend bool operator==(const XboxError&, const XboxError&) = default;
};

template <class T>
using Result = base::Result<T, XboxError>;
using Status = base::Result<void, XboxError>;

}  // namespace xbox

namespace xbox::home {

// The console's answer content, or "the console sent no answer" when there is none.
Result<std::string> require_answer(std::optional<std::string> answer);

}  // namespace xbox::home

namespace xbox::session {

// Which known failure a failed session's message names: 0 none, 1 remote features off, 2 not registered with the
// services, 3 the streaming helper stopped (searched in that order, ASCII letters folded).
int failure_kind(std::string_view message);
// The text of a failed session.
std::string failure_text(const std::optional<std::string>& message);
// The account text of a refused answer's "XErr" code, or nothing.
std::optional<std::string> xerr_text(std::string_view body, std::string_view site_name);
// The user text on the stream path; `site_name` fills the account texts that send the user to the web site.
std::string error_text(const XboxError& e, std::string_view site_name);

}  // namespace xbox::session
