// The page bridge: a script run at document start in the app's own pages that gives them `invoke(name, args)` (a
// promise of the reply) and `listen(name, handler)` (returns a function that stops listening). Both back-ends use the
// same script around their own transport.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

// In namespace shell: the webview shell's interface, named as the program names its shell.
namespace shell {

// `transport` is a JavaScript expression of a function that posts one message text and returns a promise of the
// reply text; `guard` a JavaScript condition that must hold for the bridge to be installed (the page's origin).
// A reply text is "1" followed by the JSON of the value, or "0" followed by the error text.
std::string bridge_script(std::string_view transport, std::string_view guard);

// The reply text of one reply.
std::string reply_text(bool ok, std::string_view text);

// A call that the bridge posted: {"c": name, "a": args} or {"c": name, "b": true} for a bytes payload. False when
// the text is no such message.
struct PostedCall {
  std::string name;
  json::Value args;
  bool bytes = false;
};
bool parse_posted_call(std::string_view text, PostedCall& out);

// The script that delivers one event to a page's listeners; empty when the name has characters other than letters,
// digits, "-", "/", ":" and "_" (or is empty).
std::string event_script(std::string_view name, const json::Value& payload);
// The same with the payload as written JSON text, put into the script unchanged.
std::string event_script_text(std::string_view name, std::string_view payload);
bool valid_event_name(std::string_view name);

}  // namespace shell
