/*
 * Turns a failed Xbox call into the words the user reads. The stream path enters through
 * error_text, which has its own wording for a refused sign-in and hands the rest to
 * XboxError::text; that in turn leaves a failed session to failure_text. The functions keep no
 * state, and an account code they can't read or don't know falls back to a more general text.
 */
#include "xbox/lib/error.h"

#include <array>
#include <charconv>

#include "json/reader.h"
#include "text/text.h"

namespace xbox {

namespace {

constexpr std::string_view kRefused = "The Xbox refused the stream.";

}  // namespace

std::string XboxError::text() const {
  switch (kind) {
    case Kind::NotSignedIn: return "signed out of Microsoft";
    case Kind::Http: {
      std::string out = "HTTP " + std::to_string(status) + " from " + host + ": ";
      // Only the display is cut to 300 characters: the error keeps the whole body, because
      // xerr_text has to parse it as JSON.
      out += text::first_chars(body, 300);
      return out;
    }
    case Kind::ConsoleGone:
      return "This Xbox isn't on your Microsoft account's list any more. Choose it again in Source.";
    case Kind::ConsoleNotReady:
      return "The Xbox didn't get ready to stream. Check that it's on or asleep (not off), then try again.";
    case Kind::SessionFailed: return session::failure_text(message);
    case Kind::Stopped: return "stopped";
    case Kind::Message: return what;
  }
  // Reached only if kind holds a value outside the enumerators; with no default above, a compiler
  // can warn when a new kind lacks a case.
  return what;
}

}  // namespace xbox

namespace xbox::home {

Result<std::string> require_answer(std::optional<std::string> answer) {
  if (!answer) return XboxError::msg("the console sent no answer");
  return std::move(*answer);
}

}  // namespace xbox::home

namespace xbox::session {

int failure_kind(std::string_view message) {
  // The markers are written in lower case and the search is exact, so the message is folded first.
  const std::string lower = text::ascii_lower(message);
  static constexpr std::array<std::string_view, 3> kMarkers = {"disabled streaming", "waitingforservertoregister",
                                                               "xboxstreaminghelper"};
  for (std::size_t i = 0; i < kMarkers.size(); ++i) {
    // The result is the marker's index plus one, which ties the array's order to the cases of
    // failure_text: "xboxstreaminghelper" at index 2 gives 3. A message with several markers gets
    // the lowest number.
    if (lower.find(kMarkers[i]) != std::string::npos) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::string failure_text(const std::optional<std::string>& message) {
  if (!message) return std::string(kRefused);
  switch (failure_kind(*message)) {
    case 1: return "Remote features are off on the Xbox: Settings \u203A Devices & connections \u203A Remote features.";
    case 2:
      return "The Xbox isn't connected to Xbox services. Restart the Xbox (hold its power button for 10 s), then try "
             "again.";
    case 3:
      return "The Xbox's streaming stopped working. Restart the Xbox (hold its power button for 10 s), then try again.";
    default: break;
  }
  return std::string(kRefused) + " (" + *message + ")";
}

std::optional<std::string> xerr_text(std::string_view body, std::string_view site_name) {
  auto doc = json::parse(body);
  if (!doc) return std::nullopt;
  const json::Value* xerr = doc->find("XErr");
  if (xerr == nullptr) return std::nullopt;
  std::uint64_t code = 0;
  if (xerr->is_u64()) {
    code = xerr->get_u64();
  } else if (xerr->is_f64()) {
    // a whole number written with a fraction or an exponent still counts; a fractional one does not
    const double d = xerr->get_f64();
    // The range test comes before the cast because converting a double of 2^64 or more to 64 bits
    // is undefined; written as a negation, it turns NaN away too. 2148916233.0 passes, while
    // 2148916233.5 doesn't survive the round trip.
    if (!(d >= 0 && d < 18446744073709551616.0) || d != static_cast<double>(static_cast<std::uint64_t>(d))) {
      return std::nullopt;
    }
    code = static_cast<std::uint64_t>(d);
  } else if (const std::string* s = xerr->as_string()) {
    std::string_view digits(*s);
    // from_chars takes no leading plus, so one is dropped here; a second one fails the digit check
    // below.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;  // over 64 bits
  } else {
    return std::nullopt;  // negative, fractional, or another type
  }
  constexpr std::uint64_t kFirst = 2148916227ull;
  // The window is offsets 0 to 11, codes 2148916227 to 2148916238. For example, 2148916233 gives
  // offset 6, the account without an Xbox profile.
  if (code < kFirst || code - kFirst > 11) return std::nullopt;
  const std::string child =
      "This is a child account: an adult has to add it to a Microsoft family (or use an adult's account).";
  switch (code - kFirst) {
    case 0: return "Xbox doesn't let this Microsoft account sign in (banned).";
    case 2: return child;
    case 6:
      return "This Microsoft account has no Xbox profile yet. Sign in once on " + std::string(site_name) +
             " (or on the Xbox) with it, then try again.";
    case 7:
      return "This Microsoft account hasn't accepted Xbox's terms. Sign in on " + std::string(site_name) +
             " with it and accept them, then try again.";
    case 8:
      return "Xbox isn't available in this Microsoft account's country. Change the account's country, or use the one "
             "that plays on the Xbox.";
    case 9:
    case 10:
    case 11: return child;
    // Offsets 1, 3, 4 and 5 have no text, so error_text shows its general refusal for them.
    default: return std::nullopt;
  }
}

std::string error_text(const XboxError& e, std::string_view site_name) {
  if (e.is(XboxError::Kind::NotSignedIn)) return "Signed out of Microsoft. Sign in again in Source.";
  if (e.is(XboxError::Kind::Http) && (e.status == 401 || e.status == 403)) {
    if (auto t = xerr_text(e.body, site_name)) return *t;
    return "Microsoft refused the sign-in for Remote Play. Sign in again in Source.";
  }
  return e.text();
}

}  // namespace xbox::session
