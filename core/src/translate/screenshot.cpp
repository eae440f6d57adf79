/*
 * Translates a whole screenshot through an outside service, in two ways. translate_snapshot_blocks
 * sends the picture with numbered text blocks to a language model, and read_block_translations
 * maps the reply back to the same numbers, so prompt and reader depend on each other's format.
 * azure_translate_picture and gemini_translate_picture return a new picture instead, with a MIME
 * type that is settled here. All three check the key before anything is sent and return failures
 * as errors, not as empty results.
 */
#include "translate/screenshot.h"

#include <array>
#include <cmath>

#include "base/base64.h"
#include "json/reader.h"
#include "json/writer.h"
#include "memory/engines.h"
#include "memory/langs.h"
#include "text/text.h"
#include "translate/fixed_terms.h"
#include "translate/llm.h"
#include "translate/web.h"

namespace translate {

// The block numbers written here are the keys the model is told to answer with, and
// read_block_translations accepts no other kind of key. A change to the answer format in the rules
// therefore needs a matching change there.
ScreenshotPrompt screenshot_prompt(const config::Config& s, const SnapshotBlockTexts& blocks) {
  const LangInfo& lang = language(s.target_lang);
  ScreenshotPrompt p;
  p.system = "You translate the text on a video-game screenshot into " + std::string(lang.english_name) +
             ", like a translated photo.\n"
             "Target language: " + target_description(s) + ".\n"
             "You get the screenshot and a numbered list of the text blocks an OCR read on it, top to bottom.\n"
             "Rules:\n"
             "- Answer ONLY a JSON object: {\"1\": \"translation\", \"2\": \"translation\", ...}, one entry per block "
             "number.\n"
             "- The OCR may have misread letters: use the picture to read each block correctly, then translate it.\n"
             "- Use the whole screen as context (a menu, a map, a phone, a mission briefing) for the right words.\n"
             "- Keep names of people, places, brands, vehicles and numbers as they are.\n"
             "- Menu items, tabs and buttons stay short; sentences read naturally.\n"
             "- A block that is not real text (OCR noise, a logo) gets an empty string." +
             notes_prompt(s.llm_notes);
  // Blocks (1, "START") and (2, "OPTIONS") give "Text blocks:", then "1: START" and "2: OPTIONS",
  // each on its own line. The numbers come from the caller and need not be consecutive.
  p.user = "Text blocks:";
  for (const auto& [number, en] : blocks) p.user += "\n" + std::to_string(number) + ": " + en;
  return p;
}

// Takes the text between the outermost braces, so a model that wraps its JSON in a sentence or a
// code fence is still understood. Entries that can't be used are skipped one by one; only a
// missing or malformed object fails the whole answer.
base::Result<std::map<std::uint64_t, std::string>> read_block_translations(std::string_view answer) {
  const std::size_t open = answer.find('{');
  const std::size_t close = answer.rfind('}');
  // The order is checked too: in "} {" both braces exist, but the length computed below would wrap
  // around.
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open) {
    return base::Error("the answer had no translations: " + first_chars(answer, 160));
  }
  auto parsed = json::parse(answer.substr(open, close - open + 1));
  if (!parsed) return base::Error("the answer wasn't valid JSON", parsed.error().text());
  std::map<std::uint64_t, std::string> out;
  const json::Object* members = parsed->as_object();
  if (members == nullptr) return out;
  for (const auto& [key, value] : *members) {  // ascending byte order of the keys
    const std::optional<std::uint64_t> number = plain_number(text::trim(key));
    // A skipped block is simply absent from the map, while one answered with an empty string stays
    // in it. The prompt asks for the empty string where a block is not real text, so a caller can
    // tell the two apart.
    if (!number || !value.is_string()) continue;
    // Keys that differ only in white space meet at one number, and the later one wins: " 1" sorts
    // before "1", so the value of "1" stays.
    out[*number] = std::string(text::trim(value.str()));
  }
  return out;
}

// Builds one prompt for both services, then sends it in the request form of the chosen one. Each
// branch only has to leave the model's plain text in answer_text; parsing it is shared at the end.
base::Result<std::map<std::uint64_t, std::string>> translate_snapshot_blocks(Translator& t, const config::Config& s,
                                                                             std::string_view picture_base64,
                                                                             const SnapshotBlockTexts& blocks,
                                                                             std::chrono::milliseconds timeout) {
  const ScreenshotPrompt prompt = screenshot_prompt(s, blocks);
  std::string answer_text;
  if (memory::engine_of(s.engine) == memory::Engine::openai) {
    // Checked before the request is built, so incomplete settings cost no network call.
    if (const std::optional<std::string_view> missing = missing_setting(s)) return missing_key(*missing);
    const std::string key(text::trim(s.openai_key));
    const std::string model(text::trim(s.openai_model));
    json::Array content{
        json::Object{{"type", "input_image"}, {"image_url", "data:image/jpeg;base64," + std::string(picture_base64)}},
        json::Object{{"type", "input_text"}, {"text", prompt.user}}};
    // The system text goes into "instructions", apart from the user's message with the picture.
    // The 8000 tokens cover the model's reasoning as well as the visible answer, so a lower limit
    // could cut the JSON short. "store" false asks the service not to keep the response.
    json::Object body{{"model", model},
                      {"instructions", prompt.system},
                      {"input", json::Array{json::Object{{"role", "user"}, {"content", std::move(content)}}}},
                      {"max_output_tokens", json::Value::u64(8000)},
                      {"reasoning", json::Object{{"effort", openai_effort(model)}}},
                      {"store", false}};
    http::Request request = json_post(openai_url(t.context->origins()),
                                      {{"Authorization", "Bearer " + key}}, json::Value(std::move(body)));
    request.timeout = timeout;
    auto answer = request_json(t, request);
    if (!answer) return std::move(answer).error();
    // Added before the text is examined, so an answer that turns out to be unusable is still
    // counted.
    add_llm_cost(t, *answer, LlmService::OpenAi, model);
    // A reply without text becomes an empty string, which read_block_translations then reports as
    // an answer without translations.
    answer_text = openai_reply_text(*answer).value_or("");
  } else {
    // Anthropic for every other engine
    if (!usable_key(s.claude_key)) return missing_key("Anthropic API key");
    const std::string model(text::trim(s.claude_model));
    json::Array content{
        json::Object{{"type", "image"},
                     {"source", json::Object{{"type", "base64"},
                                             {"media_type", "image/jpeg"},
                                             {"data", std::string(picture_base64)}}}},
        json::Object{{"type", "text"}, {"text", prompt.user}}};
    json::Object body{{"model", model},
                      {"max_tokens", json::Value::u64(8000)},
                      {"system", prompt.system},
                      {"messages", json::Array{json::Object{{"role", "user"}, {"content", std::move(content)}}}},
                      {"output_config", json::Object{{"effort", "low"}}}};
    // Only model names that begin with "claude-haiku" get this member; for the others the field is
    // left out of the request.
    if (model.starts_with("claude-haiku")) body.emplace("thinking", json::Object{{"type", "disabled"}});
    http::Request request =
        json_post(anthropic_url(t.context->origins()),
                  {{"x-api-key", s.claude_key}, {"anthropic-version", "2026-10-21"}}, json::Value(std::move(body)));
    request.timeout = timeout;
    auto answer = request_json(t, request);
    if (!answer) return std::move(answer).error();
    add_llm_cost(t, *answer, LlmService::Anthropic, model);
    // A refusal arrives as a successful answer, so request_json does not report it. It is tested
    // before the text is read, or the user would get a message about missing translations instead
    // of the real reason. The cost has been added by then.
    const json::Value* stop = answer->find("stop_reason");
    if (stop != nullptr && stop->is_string() && stop->str() == "refusal") {
      return base::Error("the model declined to translate this picture");
    }
    answer_text = anthropic_answer_text(*answer);
  }
  return read_block_translations(answer_text);
}

// ---- Azure document translation ----

std::string azure_picture_body(std::span<const std::uint8_t> png) {
  // In the body each boundary line is the boundary with "--" in front, while the request header
  // names it without them. The empty line ends the part's headers; the picture bytes follow
  // unchanged.
  std::string body = "--" + std::string(kAzureBoundary) +
                     "\r\nContent-Disposition: form-data; name=\"document\"; filename=\"snapshot.png\"\r\n"
                     "Content-Type: image/png\r\n\r\n";
  body.append(png.begin(), png.end());
  // The line break before the boundary belongs to the delimiter and not to the picture. The "--"
  // after it marks the end of the whole body.
  body += "\r\n--" + std::string(kAzureBoundary) + "--\r\n";
  return body;
}

namespace {

// A header value that is missing or not plain visible ASCII counts as empty.
std::string plain_header(const http::Response& r, std::string_view name) {
  const std::string* v = r.header(name);
  if (v == nullptr) return {};
  // Tabs and spaces pass. Bytes from 0x80 up are refused whether char is signed, where they are
  // negative and so below 0x20, or unsigned, where they are above 0x7E.
  for (const char c : *v) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
  }
  return *v;
}

}  // namespace

// Posts the PNG as a form and tells a picture from an error by status and content type together.
// The source language is fixed to English.
base::Result<TranslatedPicture> azure_translate_picture(Translator& t, std::string_view endpoint, std::string_view key,
                                                        std::string_view target_lang,
                                                        std::span<const std::uint8_t> png,
                                                        std::chrono::milliseconds timeout) {
  const std::string trimmed_key(text::trim(key));
  // The key becomes a header value, where a control character such as a line break would not
  // belong.
  if (trimmed_key.empty() || has_control_char(trimmed_key)) return missing_key("Azure key for image translation");
  std::string_view base = text::trim(endpoint);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.empty() || !base.starts_with("https://")) return base::Error(std::string(kAzureEndpointMessage));
  const LangInfo& lang = language(target_lang);

  http::Request request;
  request.method = "POST";
  request.url = std::string(base) + "/translator/document:translate?api-version=2026-03-01&sourceLanguage=en" +
                "&targetLanguage=" + std::string(lang.azure);
  request.headers = {{"Ocp-Apim-Subscription-Key", trimmed_key},
                     {"Content-Type", "multipart/form-data; boundary=" + std::string(kAzureBoundary)}};
  request.body = azure_picture_body(png);
  request.timeout = timeout;
  // Sent directly and not through request_json, because a successful answer is picture bytes and
  // not JSON.
  auto answer = t.http.send(request);
  if (!answer) return base::Error("network error", answer.error());
  // Checked before the status, so a picture that was only partly received is not returned even
  // under status 200.
  if (!answer->body_read) return base::Error("network error", "the answer broke off");
  const std::string type = plain_header(*answer, "content-type");
  const bool ok = answer->status >= 200 && answer->status <= 299;
  // A 2xx answer declared as JSON holds no picture and goes to the error path below. A missing
  // content type is accepted as a picture and labelled image/png, as is a type such as
  // application/octet-stream.
  if (ok && type.find("json") == std::string::npos) {
    TranslatedPicture out;
    out.bytes.assign(answer->body.begin(), answer->body.end());
    out.mime = type.starts_with("image/") ? type : "image/png";
    return out;
  }
  json::Value v;
  // A body that doesn't parse is no failure of its own: the message then comes from the first 200
  // characters of the raw body.
  if (auto parsed = json::parse(answer->body)) v = std::move(*parsed);
  std::string message;
  const json::Value* error = v.find("error");
  const json::Value* said = error != nullptr ? error->find("message") : nullptr;
  if (said != nullptr && said->is_string()) {
    message = said->str();
  } else {
    message = first_chars(answer->body, 200);
  }
  return base::Error("Azure: HTTP " + status_with_reason(answer->status) + ": " + message);
}

// ---- the Gemini image model ----

std::string gemini_aspect(std::uint32_t width, std::uint32_t height) {
  // 1920 x 1080 gives 1.78 and so 16:9; 3440 x 1440 gives 2.39, nearest to 21:9 at 2.33. A
  // portrait picture of 1080 x 1920 gives 0.56 and gets 1:1, the smallest ratio in the table.
  const double q = static_cast<double>(width) / static_cast<double>(height == 0 ? 1 : height);
  struct Ratio {
    const char* name;
    double value;
  };
  static constexpr std::array<Ratio, 6> kRatios = {{{"16:9", 16.0 / 9.0},
                                                    {"4:3", 4.0 / 3.0},
                                                    {"3:2", 1.5},
                                                    {"1:1", 1.0},
                                                    {"21:9", 7.0 / 3.0},
                                                    {"16:10", 1.6}}};
  const Ratio* best = &kRatios[0];
  for (const Ratio& r : kRatios) {
    if (std::abs(r.value - q) < std::abs(best->value - q)) best = &r;
  }
  return best->name;
}

// The pointer leads into the answer, which must outlive its use. Searching by shape and not by a
// fixed path means the picture is found however deeply the service nests it.
const std::string* find_gemini_picture(const json::Value& answer) {
  if (const json::Array* a = answer.as_array()) {
    for (const json::Value& item : *a)
      if (const std::string* found = find_gemini_picture(item)) return found;
    return nullptr;
  }
  const json::Object* o = answer.as_object();
  if (o == nullptr) return nullptr;
  const json::Value* type = answer.find("type");
  const json::Value* data = answer.find("data");
  // Tested before the members are searched, so an object's own picture comes before one nested
  // inside it. If "data" is not a string, the search goes on through the members.
  if (type != nullptr && type->is_string() && type->str() == "image" && data != nullptr && data->is_string()) {
    return &data->str();
  }
  for (const auto& [name, member] : *o)
    if (const std::string* found = find_gemini_picture(member)) return found;
  return nullptr;
}

// Asks for a redrawn picture in one request, finds its Base64 text anywhere in the JSON answer and
// decodes it. Width and height serve only to choose the aspect ratio; the picture is sent as it
// was given.
base::Result<TranslatedPicture> gemini_translate_picture(Translator& t, std::string_view key, std::string_view model,
                                                         std::string_view target_lang,
                                                         std::span<const std::uint8_t> jpeg, std::uint32_t width,
                                                         std::uint32_t height, std::chrono::milliseconds timeout) {
  const std::string trimmed_key(text::trim(key));
  if (trimmed_key.empty() || has_control_char(trimmed_key)) return missing_key("Gemini API key");
  const LangInfo& lang = language(target_lang);
  const std::string n(lang.english_name);
  const std::string v(lang.native_name);
  // Empty for left-to-right languages, so the sentence in the prompt closes without it.
  const std::string r = lang.rtl ? ", right-to-left and right-aligned where the English was left-aligned" : "";
  const std::string prompt =
      "This is a screenshot of a video game. Make the same screenshot as if the game were localized into " + n + " (" +
      v + ").\n" + "- Replace every piece of English text with its " + n +
      " translation: the phone and its apps, menus, subtitles, instructions, buttons and their labels, prompts, "
      "signs and logos on the screen. Translate naturally, as a professional game localization would; write names "
      "in " + n + " script.\n" + "- Set the " + n +
      " text in the same place, size, colour, weight and style as the English it replaces" + r + ".\n" +
      "- Change NOTHING else: keep the same composition, people, faces, vehicles, roads, sky, buildings, the minimap "
      "and its icons, the speedometer and every number, button icons and colours exactly as they are.\n"
      "- Keep the image's full frame and aspect ratio.";
  std::string chosen(text::trim(model));
  if (chosen.empty()) chosen = "gemini-nano-banana-2.1";
  json::Object body{
      {"model", chosen},
      {"input", json::Array{json::Object{{"type", "text"}, {"text", prompt}},
                            json::Object{{"type", "image"},
                                         {"mime_type", "image/jpeg"},
                                         {"data", base::base64_encode(jpeg)}}}},
      {"response_format",
       json::Object{{"type", "image"}, {"aspect_ratio", gemini_aspect(width, height)}, {"image_size", "2K"}}}};
  http::Request request = json_post(t.context->origins().gemini + "/v1beta/interactions",
                                    {{"x-goog-api-key", trimmed_key}, {"Api-Revision", "2026-05-20"}},
                                    json::Value(std::move(body)));
  request.timeout = timeout;
  auto answer = request_json(t, request);
  if (!answer) return std::move(answer).error();
  // Points into *answer, which therefore has to stay alive and unchanged until the decoding below
  // is done.
  const std::string* data = find_gemini_picture(*answer);
  if (data == nullptr) {
    return base::Error("Gemini answered without a picture: " + first_chars(json::to_string(*answer), 240));
  }
  auto bytes = base::base64_decode(text::trim(*data));
  if (!bytes) return base::Error("Gemini's picture", "not valid Base64");
  TranslatedPicture out;
  const auto& b = *bytes;
  // The type is taken from the leading bytes and not from what the answer says. The size is tested
  // first because a short result has no four bytes to read; whatever is neither PNG nor RIFF, the
  // container of WebP, is labelled JPEG.
  if (b.size() >= 4 && b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) {
    out.mime = "image/png";
  } else if (b.size() >= 4 && b[0] == 'R' && b[1] == 'I' && b[2] == 'F' && b[3] == 'F') {
    out.mime = "image/webp";
  } else {
    out.mime = "image/jpeg";
  }
  // Moved last, since b refers to the same bytes.
  out.bytes = std::move(*bytes);
  return out;
}

}  // namespace translate
