/*
 * Sends one snapshot's picture and numbered texts as a single JSON POST and turns the answer into
 * a map from block number to translation. A blank key, a client that cannot be made, a missing
 * answer and a refusing status each end the call with an error. After a 2xx status nothing fails
 * any more: unusable content only makes the map shorter or empty, so the caller must expect
 * missing numbers.
 */
#include "snapshot/service.h"

#include "http/client.h"
#include "json/reader.h"
#include "json/value.h"
#include "text/text.h"
#include "translate/llm.h"
#include "translate/web.h"

namespace snapshot {

base::Result<std::map<std::uint64_t, std::string>> ask_service(translate::Context& context, std::string_view key,
                                                               std::string_view image, const NumberedTexts& lines,
                                                               std::chrono::milliseconds timeout) {
  const std::string token(text::trim(key));
  if (token.empty()) return base::Error(std::string(kNotSignedIn));
  http::Options options = context.client_options();
  options.timeout = timeout;
  auto client = http::Client::make(std::move(options));
  if (!client) return std::move(client).error();

  json::Array pairs;
  pairs.reserve(lines.size());
  // Each text travels as a pair, for example [1,"NEW GAME"].
  for (const auto& [number, en] : lines) pairs.push_back(json::Array{json::Value::u64(number), en});
  json::Object body{{"key", token}, {"image", std::string(image)}, {"lines", std::move(pairs)}};
  // The token goes only to the maker's own hosts: the base is one of the context's two service origins.
  const std::string url = std::string(context.service_base()) + "/snap";
  auto answer = client->send(translate::json_post(url, {}, json::Value(std::move(body))));
  // A body that was not read counts as no answer, whatever the status was.
  if (!answer || !answer->body_read) {
    context.recheck_service_soon();
    return base::Error(std::string(kServiceSilent));
  }
  json::Value v;
  // Parsed before the status is tested, because a refusal carries its error text in the body as
  // well.
  if (auto parsed = json::parse(answer->body)) v = std::move(*parsed);
  if (answer->status < 200 || answer->status > 299) {
    const json::Value* error = v.find("error");
    if (error != nullptr && error->is_string()) return base::Error(error->str());
    return base::Error(std::string(kServiceFailed));
  }
  std::map<std::uint64_t, std::string> out;
  const json::Value* found = v.find("lines");
  if (found == nullptr || !found->is_object()) return out;
  for (const auto& [name, value] : found->obj()) {
    const std::optional<std::uint64_t> number = translate::plain_number(name);
    // An entry with an unusable key or value is skipped alone; the others are kept.
    if (!number || !value.is_string()) continue;
    out[*number] = value.str();
  }
  return out;
}

}  // namespace snapshot
