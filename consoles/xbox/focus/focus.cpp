#include "xbox/focus/focus.h"

#include <chrono>

#include "http/client.h"
#include "json/reader.h"
#include "json/writer.h"
#include "xbox/lib/request.h"
#include "text/text.h"

namespace xbox::focus {

namespace {

bool console_type(const json::Value& device) {
  const json::Value* type = device.find("type");
  if (type == nullptr || !type->is_string()) return false;
  const std::string& t = type->str();
  return t.starts_with("Xbox") || t == "Durango" || t == "Scarlett";
}

// Whole seconds from `since` to `now`, 0 when `since` is later.
std::int64_t whole_seconds(Instant since, Instant now) {
  if (now <= since) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

}  // namespace

Result<std::optional<std::string>> parse_devices(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return lib::unexpected_answer(doc.error());
  std::optional<std::string> home;
  auto scan = [&](const json::Value& entry) -> std::optional<std::string> {
    const json::Value* devices = entry.find("devices");
    if (devices == nullptr || !devices->is_array()) return std::nullopt;
    for (const json::Value& device : devices->arr()) {
      if (!console_type(device)) continue;
      const json::Value* titles = device.find("titles");
      if (titles == nullptr || !titles->is_array()) continue;
      for (const json::Value& title : titles->arr()) {
        std::string id;
        if (const json::Value* v = title.find("id")) {
          if (v->is_string()) {
            id = v->str();
          } else if (v->is_u64()) {
            id = std::to_string(v->get_u64());
          } else if (v->is_i64()) {
            id = std::to_string(v->get_i64());
          } else if (v->is_f64()) {
            id = json::format_f64(v->get_f64());
          }
        }
        const json::Value* name = title.find("name");
        std::string label = (name != nullptr && name->is_string() ? name->str() : std::string("?")) + " (title " + id + ")";
        if (id == kHomeTitleId) {
          home = std::move(label);
          continue;
        }
        const json::Value* placement = title.find("placement");
        if (placement != nullptr && placement->is_string() && text::ascii_iequals(placement->str(), "full")) return label;
      }
    }
    return std::nullopt;
  };
  if (doc->is_array()) {
    for (const json::Value& entry : doc->arr()) {
      if (auto found = scan(entry)) return found;
    }
  } else if (auto found = scan(*doc)) {
    return found;
  }
  return home;
}

Result<std::optional<std::string>> parse_focus_app(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return lib::unexpected_answer(doc.error());
  const json::Value* app = doc->find("focusAppAumid");
  if (app == nullptr || !app->is_string()) return std::optional<std::string>();
  const std::string_view trimmed = text::trim(app->str());
  if (trimmed.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(trimmed));
}

bool is_system_app(std::string_view focus) {
  for (std::string_view prefix : {"Xbox.", "Microsoft.Xbox.Settings", "Microsoft.WindowsStore_",
                                  "Microsoft.StorePurchaseApp_"}) {
    if (focus.starts_with(prefix)) return true;
  }
  return focus.ends_with("(title " + std::string(kHomeTitleId) + ")");
}

FocusChange FocusTracker::update(const std::optional<std::string>& focus, Instant now) {
  if (focus) {
    misses = 0;
    absent_since.reset();
    const bool system = is_system_app(*focus);
    if (!paused) {
      if (!system) return FocusChange::None;
      paused = true;
      title_since.reset();
      return FocusChange::Pause;
    }
    if (system) {
      title_since.reset();
      return FocusChange::None;
    }
    if (!title_since) title_since = now;
    if (whole_seconds(*title_since, now) > 2) {
      paused = false;
      title_since.reset();
      absent_since.reset();
      return FocusChange::Resume;
    }
    return FocusChange::None;
  }
  if (misses < UINT32_MAX) ++misses;
  if (!paused) return FocusChange::None;
  if (!absent_since) absent_since = now;
  if (whole_seconds(*absent_since, now) >= 60) {
    paused = false;
    title_since.reset();
    absent_since.reset();
    return FocusChange::Resume;
  }
  return FocusChange::None;
}

Result<std::optional<std::string>> title_in_front(bool& presence_mode, auth::XboxAuth& auth,
                                                  std::string_view console_id, std::stop_token stop) {
  const Context& ctx = auth.context();
  const ServiceSettings& s = ctx.services;
  if (auto missing = require(s.web_api_relying_party, "web_api_relying_party")) return *missing;
  if (auto missing = require(s.presence_address, "presence_address")) return *missing;
  if (!presence_mode) {
    if (auto missing = require(s.console_control_address, "console_control_address")) return *missing;
  }
  auto xsts = auth::xbox_live_tokens(auth, s.web_api_relying_party, stop);
  if (!xsts) return std::move(xsts).error();
  const std::string authorization = "XBL3.0 x=" + xsts->uhs + ";" + xsts->token;

  if (!presence_mode) {
    auto client = lib::new_http_client(ctx);
    if (!client) return std::move(client).error();
    // the id is encoded so that it stays one path segment, whatever the settings file holds
    http::Request req = lib::request("GET", s.console_control_address + "/consoles/" + lib::percent_encode(console_id));
    req = lib::console_service_headers(std::move(req), authorization);
    auto text = lib::send_json(*client, std::move(req), stop);
    if (text) {
      auto app = parse_focus_app(*text);
      if (!app) return std::move(app).error();
      if (*app) return app;
    } else {
      const XboxError& e = text.error();
      if (!e.is(XboxError::Kind::Http) || e.status < 400 || e.status > 404) return std::move(text).error();
    }
    presence_mode = true;
  }

  auto client = lib::new_http_client(ctx);
  if (!client) return std::move(client).error();
  http::Request req = lib::request("GET", s.presence_address + "/users/me?level=all");
  req.headers = {{"Authorization", authorization}, {"x-xbl-contract-version", "3"}, {"Accept-Language", "en-US"}};
  auto text = lib::send_json(*client, std::move(req), stop);
  if (!text) return std::move(text).error();
  return parse_devices(*text);
}

}  // namespace xbox::focus
