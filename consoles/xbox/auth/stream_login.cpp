#include "xbox/auth/stream_login.h"

#include <algorithm>

#include "json/reader.h"
#include "json/writer.h"

namespace xbox::auth {

Result<StreamLogin> stream_login(lib::HttpClient& client, const Context& ctx, std::string_view xsts_token,
                                 std::stop_token stop) {
  if (auto missing = require(ctx.services.stream_login_address, "stream_login_address")) return *missing;
  http::Request req = lib::request("POST", ctx.services.stream_login_address + "/v2/login/user");
  req.headers.push_back({"Content-Type", "application/json"});
  req.headers.push_back({"Cache-Control", "no-store, must-revalidate, no-cache"});
  req.headers.push_back({"x-gssv-client", "XboxComBrowser"});
  json::Value body = json::Value::object();
  body.set("offeringId", "xhome");
  body.set("token", std::string(xsts_token));
  req.body = json::to_string(body);
  auto text = lib::send_json(client, std::move(req), stop);
  if (!text) return std::move(text).error();
  return parse_stream_login(*text);
}

Result<StreamLogin> parse_stream_login(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return lib::unexpected_answer(doc.error());
  const json::Value* token = doc->find("gsToken");
  if (token == nullptr || !token->is_string()) return XboxError::msg("Remote Play gave no token");
  StreamLogin login;
  login.gs_token = token->str();
  const json::Value* offering = doc->find("offeringSettings");
  const json::Value* regions = offering != nullptr ? offering->find("regions") : nullptr;
  if (regions != nullptr && regions->is_array()) {
    std::vector<const json::Value*> sorted;
    sorted.reserve(regions->arr().size());
    for (const json::Value& r : regions->arr()) sorted.push_back(&r);
    auto key = [](const json::Value* r) {
      const json::Value* d = r->find("isDefault");
      return d != nullptr && d->is_bool() && d->get_bool() ? 0 : 1;
    };
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const json::Value* a, const json::Value* b) { return key(a) < key(b); });
    for (const json::Value* r : sorted) {
      const json::Value* base = r->find("baseUri");
      if (base == nullptr || !base->is_string()) continue;
      std::string_view uri = base->str();
      while (!uri.empty() && uri.back() == '/') uri.remove_suffix(1);
      login.regions.emplace_back(uri);
    }
  }
  if (login.regions.empty()) return XboxError::msg("Remote Play offered no region");
  return login;
}

}  // namespace xbox::auth
