/*
 * Translates a batch of texts with the engine of the settings and returns one translation per text
 * in the same order, or one error for the whole batch. translate_batch checks the needed key, then
 * hands the texts to the engine's function: the web ones build a JSON request, send it through the
 * Translator's client and read the texts out of the reply, while the local one loads a model on
 * first use and keeps it in the Translator. The addresses and setting checks are shared with
 * warm_up.cpp, so both agree on when a service is usable and where it is.
 */
#include "translate/web.h"

#include <string_view>

#include "json/reader.h"
#include "json/writer.h"
#include "memory/engines.h"
#include "memory/langs.h"
#include "translate/llm.h"
#include "translate/local_model.h"
#include "text/text.h"

namespace translate {

// Counts decoded characters, not bytes, so a cut never falls inside a UTF-8 sequence; 200
// characters may therefore take more than 200 bytes. next_char moves `i` on, and a text shorter
// than `n` is returned to its end.
std::string first_chars(std::string_view s, std::size_t n) {
  std::string out;
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) text::append_utf8(out, text::next_char(s, i));
  return out;
}

std::string body_text(const http::Response& r) {
  if (!r.body_read) return {};
  // The byte length serves as a limit that is never too small, as a character takes at least one
  // byte: the whole body passes through the decoding and nothing is cut off.
  return first_chars(r.body, r.body.size());
}

std::string status_with_reason(long status) {
  const std::string_view reason = http::reason_phrase(status);
  // Both branches are made std::string so that they share one type that can be joined with +.
  return std::to_string(status) + " " + (reason.empty() ? std::string("<unknown status code>") : std::string(reason));
}

namespace {

base::Error unexpected_reply(const json::Value& found) { return base::Error("Unexpected reply: " + json::to_string(found)); }

json::Value texts_array(const std::vector<std::string>& texts) {
  json::Array a;
  a.reserve(texts.size());
  for (const std::string& s : texts) a.emplace_back(s);
  return json::Value(std::move(a));
}

// From every element of `list`, its member `member` as a text; one translation per given text.
base::Result<std::vector<std::string>> read_items(const json::Value& list, std::string_view member, std::size_t count) {
  const json::Array* a = list.as_array();
  // Translations are matched to texts by position alone, so a reply of two items for three texts
  // is refused rather than paired wrongly.
  if (a == nullptr || a->size() != count) return unexpected_reply(list);
  std::vector<std::string> out;
  out.reserve(a->size());
  for (const json::Value& item : *a) {
    const json::Value* v = item.find(member);
    // One bad item fails the batch, since leaving it out would shift the later translations onto
    // the wrong texts.
    if (v == nullptr || !v->is_string()) return base::Error("Unexpected reply item: " + json::to_string(item));
    out.push_back(v->str());
  }
  return out;
}

base::Result<std::vector<std::string>> google(Translator& t, const config::Config& s, const LangInfo& lang,
                                              const std::vector<std::string>& texts) {
  json::Object body{{"format", "text"}, {"q", texts_array(texts)}, {"source", "en"}, {"target", std::string(lang.google)}};
  auto answer = request_json(t, json_post(google_url(t.context->origins()),
                                          {{"X-goog-api-key", s.google_key}}, json::Value(std::move(body))));
  if (!answer) return std::move(answer).error();
  const json::Value& v = *answer;  // read-only access: a missing member reads as null
  // A reply without these members arrives here as null, which is no array, and so ends as an
  // unexpected reply instead of an empty result.
  return read_items(v["data"]["translations"], "translatedText", texts.size());
}

base::Result<std::vector<std::string>> deepl(Translator& t, const config::Config& s, const LangInfo& lang,
                                             const std::vector<std::string>& texts) {
  const std::string& key = s.deepl_key;
  json::Object body{{"source_lang", "EN"}, {"target_lang", std::string(lang.deepl)}, {"text", texts_array(texts)}};
  // The key is used twice: its ending selects the host, and the header carries it.
  auto answer = request_json(t, json_post(deepl_url(t.context->origins(), key),
                                          {{"Authorization", "DeepL-Auth-Key " + key}}, json::Value(std::move(body))));
  if (!answer) return std::move(answer).error();
  const json::Value& v = *answer;
  return read_items(v["translations"], "text", texts.size());
}

base::Result<std::vector<std::string>> azure(Translator& t, const config::Config& s, const LangInfo& lang,
                                             const std::vector<std::string>& texts) {
  std::vector<http::Header> headers{{"Ocp-Apim-Subscription-Key", s.azure_key}};
  const std::string_view region = text::trim(s.azure_region);
  // The region is optional: a blank one sends no header at all.
  if (!region.empty()) headers.push_back({"Ocp-Apim-Subscription-Region", std::string(region)});
  json::Array body;
  for (const std::string& text : texts) body.emplace_back(json::Object{{"Text", text}});
  // The languages travel in the query here, so the body is just an array with one object per text.
  auto answer = request_json(t, json_post(azure_url(t.context->origins()) + "?api-version=3.0&from=en&to=" +
                                              std::string(lang.azure),
                                          std::move(headers), json::Value(std::move(body))));
  if (!answer) return std::move(answer).error();
  const json::Value& v = *answer;
  const json::Array* a = v.as_array();
  if (a == nullptr || a->size() != texts.size()) return unexpected_reply(v);
  std::vector<std::string> out;
  for (const json::Value& item : *a) {
    // Each text has its own list of translations; one target language is asked for, so the first
    // entry is the one wanted.
    const json::Value& first = item["translations"][0];
    const json::Value* v = first.find("text");
    if (v == nullptr || !v->is_string()) return base::Error("Unexpected reply item: " + json::to_string(item));
    out.push_back(v->str());
  }
  return out;
}

// Sends the request itself instead of using request_json, because it needs the status of a failed
// answer and the `error` member of its body. `maker` is true when the configured address is the
// context's own service; only then are failures reported to the context.
base::Result<std::vector<std::string>> libre(Translator& t, const config::Config& s, const LangInfo& lang,
                                             const std::vector<std::string>& texts) {
  // The maker's own translation service speaks this form at its current base.
  const auto [base, maker] = libre_base(*t.context, s.libre_url);

  json::Object body{{"format", "text"}, {"q", texts_array(texts)}, {"source", "en"}, {"target", std::string(lang.libre)}};
  if (!s.libre_key.empty()) body.emplace("api_key", s.libre_key);
  base::Result<http::Response> answer = t.http.send(json_post(base + "/translate", {}, json::Value(std::move(body))));
  if (!answer) {
    // No answer at all may mean that the service's current base is out of date, so the context is
    // told before the error is returned.
    if (maker) t.context->recheck_service_soon();
    return base::Error("network error", answer.error());
  }
  const long status = answer->status;
  // These statuses are handled like a failed connection: 502 or 522 asks for a recheck, while 500
  // or 503 does not.
  if (maker && (status == 502 || status == 504 || status >= 520)) t.context->recheck_service_soon();
  if (maker && status == 403) t.context->login_rejected();
  const std::string text = body_text(*answer);
  json::Value parsed_value;
  // A body that is no JSON is not an error yet: a failed request can still show its raw text, and
  // a successful one falls through to the unexpected reply below.
  if (auto parsed = json::parse(text)) parsed_value = std::move(parsed).value();
  const json::Value& v = parsed_value;

  if (status >= 200 && status <= 299) {
    const json::Value& got = v["translatedText"];
    if (const std::string* one = got.as_string()) {
      // A bare string can answer only a batch of one; for more texts there is no telling which it
      // belongs to.
      if (texts.size() != 1) return unexpected_reply(got);
      return std::vector<std::string>{*one};
    }
    if (const json::Array* list = got.as_array()) {
      std::vector<std::string> out;
      for (const json::Value& item : *list) {
        if (!item.is_string()) return base::Error("Unexpected reply item: " + json::to_string(item));
        out.push_back(item.str());
      }
      if (out.size() != texts.size()) return unexpected_reply(got);
      return out;
    }
    return base::Error("Unexpected LibreTranslate reply");
  }
  const json::Value* error = v.find("error");
  // The service's own message is preferred; otherwise the start of the raw body is shown, kept
  // short for an error text.
  const std::string detail = error != nullptr && error->is_string() ? error->str() : first_chars(text, 200);
  return base::Error("HTTP " + std::to_string(status) + ": " + detail);
}

}  // namespace

// Adds the content type itself, so callers pass only the headers particular to their service.
http::Request json_post(std::string url, std::vector<http::Header> headers, const json::Value& body) {
  http::Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.headers = std::move(headers);
  r.headers.push_back({"Content-Type", "application/json"});
  r.body = json::to_string(body);
  return r;
}

bool has_control_char(std::string_view s) {
  // The unsigned type matters: where char is signed, a UTF-8 byte such as 0xC3 would be negative
  // and count as below 0x20. Tabs and line breaks do count as control characters.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Trimming only tests for blankness; the control check sees the key as given, so a key with a
// trailing line break is refused unless the caller trims it first.
bool usable_key(std::string_view key) { return !text::trim(key).empty() && !has_control_char(key); }

// Names the setting that keeps the chosen engine from working, or returns none when it can be
// used. Engines without a case need no setting checked here. The returned views point at string
// literals, so they stay valid after the config is gone.
std::optional<std::string_view> missing_setting(const config::Config& s) {
  switch (memory::engine_of(s.engine)) {
    case memory::Engine::google:
      if (!usable_key(s.google_key)) return "Google Cloud API key";
      break;
    case memory::Engine::deepl:
      if (!usable_key(s.deepl_key)) return "DeepL API key";
      break;
    case memory::Engine::azure:
      // An empty region passes, as it is optional. It is trimmed before the check because it is
      // also sent trimmed.
      if (!usable_key(s.azure_key) || has_control_char(text::trim(s.azure_region))) return "Azure Translator key";
      break;
    case memory::Engine::libre:
      if (text::trim(s.libre_url).empty()) return "LibreTranslate URL";
      break;
    case memory::Engine::openai:
      // sent trimmed
      if (!usable_key(text::trim(s.openai_key))) return "OpenAI API key";
      break;
    case memory::Engine::claude:
      if (!usable_key(s.claude_key)) return "Anthropic API key";
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::string google_url(const Origins& o) { return o.google + "/language/translate/v2"; }

std::string deepl_url(const Origins& o, std::string_view key) {
  // The key's ending chooses the host: "abc:fx" goes to the free one, "abc" to the other.
  return (key.ends_with(":fx") ? o.deepl_free : o.deepl) + "/v2/translate";
}

std::string azure_url(const Origins& o) { return o.azure + "/translate"; }

LibreBase libre_base(const Context& context, std::string_view address) {
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  // Compared after the trailing slashes are gone, so the service's address is recognised with or
  // without them, and a path can be appended without doubling the slash. On a match the context's
  // current base replaces the typed address.
  if (address == context.origins().service) return {std::string(context.service_base()), true};
  return {std::string(address), false};
}

std::string openai_url(const Origins& o) { return o.openai + "/v1/responses"; }

std::string anthropic_url(const Origins& o) { return o.anthropic + "/v1/messages"; }

// The shared round trip of google, deepl and azure: sends, accepts only a 2xx status and returns
// the parsed body. A failed send keeps its cause inside the "network error"; another status gives
// its reason and the first 200 characters of the body.
base::Result<json::Value> request_json(Translator& t, const http::Request& request) {
  base::Result<http::Response> answer = t.http.send(request);
  if (!answer) return base::Error("network error", answer.error());
  const std::string body = body_text(*answer);
  if (answer->status >= 200 && answer->status <= 299) {
    auto parsed = json::parse(body);
    if (!parsed) return base::Error(parsed.error().text());
    return std::move(parsed).value();
  }
  return base::Error("HTTP " + status_with_reason(answer->status) + ": " + first_chars(body, 200));
}

namespace {

// The free local translator: the model loaded on first use (a failed load of a language that has a model is held
// back for 180 s), then each text in order.
base::Result<std::vector<std::string>> local(Translator& t, const LangInfo& lang, const std::vector<std::string>& texts,
                                             const StatusReporter& status) {
  constexpr std::chrono::seconds kHoldBack{180};
  const auto now = [&t] { return t.clock.now(); };
  // A loaded model is kept for later batches, so the hold-back matters only while there is none.
  if (t.local_model == nullptr) {
    if (t.local_failure) {
      const auto elapsed = now() - t.local_failure->at;
      if (elapsed < kHoldBack) {
        // The cast drops the fraction and the added one makes up for it: after 30.4 s, 149.6 s are
        // left, which becomes 149 and then 150. With half a second left the text says 1 s, never
        // 0.
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(kHoldBack - elapsed).count() + 1;
        return base::Error(t.local_failure->text + " (trying again in " + std::to_string(left) + " s)");
      }
    }
    const std::filesystem::path folder = lang.code == "ar" ? t.model_folder : t.model_folder / std::string(lang.code);
    base::Result<std::unique_ptr<LocalModel>> loaded =
        load_local_model(folder, lang, t.http, status, t.context->local_models());
    if (!loaded) {
      // The time is taken after the failed attempt, so a slow load does not use up its own
      // hold-back.
      if (lang.model) t.local_failure = LocalModelFailure{.at = now(), .text = loaded.error().text()};
      return std::move(loaded).error();
    }
    t.local_model = std::move(loaded).value();
    t.local_failure.reset();
    if (status) status("Free local translator ready.");
  }
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& s : texts) {
    base::Result<std::string> r = run_local_model(*t.local_model, s);
    // The first text that fails ends the batch, and the translations already made are dropped.
    if (!r) return std::move(r).error();
    out.push_back(std::move(r).value());
  }
  return out;
}

}  // namespace

// `t.context` must be set: the web and local paths use it without a check. `status` reaches only
// the local model.
base::Result<std::vector<std::string>> translate_batch(Translator& t, const config::Config& settings,
                                                       const std::vector<std::string>& texts,
                                                       const StatusReporter& status) {
  const LangInfo& lang = language(settings.target_lang);
  using memory::Engine;
  const Engine engine = memory::engine_of(settings.engine);
  const bool web = engine == Engine::google || engine == Engine::deepl || engine == Engine::azure || engine == Engine::libre;
  // Checked before dispatch, so a missing key fails with its name and no request is sent.
  if (web) {
    if (const std::optional<std::string_view> missing = missing_setting(settings)) return missing_key(*missing);
  }
  switch (engine) {
    case Engine::memory_only:
      return base::Error("Not in the translation memory: no translation service is chosen.");
    case Engine::google:
      return google(t, settings, lang, texts);
    case Engine::deepl:
      return deepl(t, settings, lang, texts);
    case Engine::azure:
      return azure(t, settings, lang, texts);
    case Engine::libre:
      return libre(t, settings, lang, texts);
    case Engine::local:
      return local(t, lang, texts, status);
    // openai and claude have no case in this switch and would end here too, so a caller must not
    // bring them to this function.
    default:
      return base::Error("Unknown translator \"" + settings.engine + "\"");
  }
}

}  // namespace translate
