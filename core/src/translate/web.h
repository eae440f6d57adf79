// The web translation services (Google Cloud Translation v2, DeepL, Azure Translator v3, LibreTranslate and, through
// the LibreTranslate form, the maker's own service), and the one step that sends a built request and reads its JSON
// answer for every service.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/types.h"
#include "http/client.h"
#include "json/value.h"
#include "translate/translator.h"

namespace translate {

// Takes one status text (the local model's download and readiness).
using StatusReporter = std::function<void(const std::string&)>;

// Whether the text holds a control character (below U+0020, or DEL). A key is sent as stored inside a header, and
// one holding such a character could add headers of its own: such keys are refused like missing ones.
bool has_control_char(std::string_view s);

// Whether a service key can be sent: not blank, and without a control character.
bool usable_key(std::string_view key);

// Where the chosen web service's lines cannot be sent from the settings: the name of its setting that is missing or
// unusable ("Google Cloud API key", "LibreTranslate URL", ...), as the services' table words it; none when its lines
// can be sent, or when the engine is no web service (the memory alone, the local model, an unknown engine).
std::optional<std::string_view> missing_setting(const config::Config& settings);

// Where each web service's translations are sent, before any query. DeepL's free plan serves the keys that end in
// ":fx"; LibreTranslate's form is sent to the address of the settings, slashes at its end dropped, and the maker's own
// service is reached at its current base.
std::string google_url(const Origins& o);
std::string deepl_url(const Origins& o, std::string_view key);
std::string azure_url(const Origins& o);
struct LibreBase {
  std::string base;
  bool maker = false;  // the maker's own service
};
LibreBase libre_base(const Context& context, std::string_view address);
std::string openai_url(const Origins& o);
std::string anthropic_url(const Origins& o);

// The first `n` characters of the bytes, a malformed sequence counting as one U+FFFD.
std::string first_chars(std::string_view s, std::size_t n);

// A response's body as text: "" when it could not be read whole; malformed sequences become U+FFFD.
std::string body_text(const http::Response& r);

// "{status} {reason phrase}", or "{status} <unknown status code>" for a status without one.
std::string status_with_reason(long status);

// Sends the request through the Translator's client and reads the answer as JSON. Errors: "network error" caused by
// the transport failure; a 2xx body that is not JSON gives the parser's message; any other status gives
// "HTTP {status} {reason}: {first 200 characters of the body}".
base::Result<json::Value> request_json(Translator& t, const http::Request& request);

// A POST of `body` as JSON text to `url` with `headers` and the JSON content type.
http::Request json_post(std::string url, std::vector<http::Header> headers, const json::Value& body);

// Translates the English texts with the engine of the settings, in one request: one translation per text, in order.
// Settings are read on every call. Every failure is an error with the texts of the services' table.
base::Result<std::vector<std::string>> translate_batch(Translator& t, const config::Config& settings,
                                                       const std::vector<std::string>& texts,
                                                       const StatusReporter& status);

}  // namespace translate
