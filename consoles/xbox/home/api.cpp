#include "xbox/home/api.h"

#include "json/reader.h"
#include "json/writer.h"
#include "text/text.h"

namespace xbox::home {

namespace {

std::string join(std::string_view base, std::string_view path) {
  std::string out(base);
  out += '/';
  out += path;
  return out;
}

}  // namespace

Result<HomeApi> HomeApi::make(std::shared_ptr<const Context> ctx, auth::StreamLogin login, std::uint32_t resolution) {
  if (auto missing = require(ctx->services.web_origin, "web_origin")) return *missing;
  if (login.regions.empty()) return XboxError::msg("Remote Play offered no region");
  auto client = lib::new_http_client(*ctx);
  if (!client) return std::move(client).error();
  std::string base = login.regions.front();
  return HomeApi{std::move(login), std::move(base), std::nullopt, std::move(*client), resolution, std::move(ctx)};
}

std::string device_info(std::uint32_t resolution, std::string_view site_host) {
  json::Value env = json::Value::object();
  env.set("clientAppId", std::string(site_host));
  env.set("clientAppType", "browser");
  env.set("clientAppVersion", "29.9.35");
  env.set("clientSdkVersion", "10.6.8");
  env.set("httpEnvironment", "prod");
  env.set("sdkInstallId", "");
  json::Value app = json::Value::object();
  app.set("env", std::move(env));

  json::Value browser = json::Value::object();
  browser.set("browserName", "edge");
  browser.set("browserVersion", "140.0.3485.66");
  json::Value dims = json::Value::object();
  dims.set("heightInPixels", 1080);
  dims.set("widthInPixels", 1920);
  json::Value density = json::Value::object();
  density.set("dpiX", 1);
  density.set("dpiY", 1);
  json::Value display = json::Value::object();
  display.set("dimensions", std::move(dims));
  display.set("pixelDensity", std::move(density));
  json::Value hw = json::Value::object();
  hw.set("make", "Microsoft");
  hw.set("model", "unknown");
  hw.set("platformType", "desktop");
  hw.set("sdktype", "web");
  json::Value os = json::Value::object();
  os.set("name", resolution >= 1080 ? "windows" : "android");
  os.set("platform", "desktop");
  os.set("ver", "22631.2715");
  json::Value dev = json::Value::object();
  dev.set("browser", std::move(browser));
  dev.set("displayInfo", std::move(display));
  dev.set("hw", std::move(hw));
  dev.set("os", std::move(os));

  json::Value info = json::Value::object();
  info.set("appInfo", std::move(app));
  info.set("dev", std::move(dev));
  return json::to_string(info);
}

http::Request build_request(const HomeApi& api, http::Request request) {
  request.headers.push_back({"Authorization", "Bearer " + api.login.gs_token});
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.push_back({"X-MS-Device-Info", device_info(api.resolution, api.ctx->site_host())});
  return request;
}

Result<std::string> get(HomeApi& api, std::string_view path, std::stop_token stop) {
  http::Request req = lib::request("GET", join(api.base_uri, path));
  return lib::send_json(api.client, build_request(api, std::move(req)), std::move(stop));
}

Result<std::string> send(HomeApi& api, std::string_view path, const json::Value& body, std::stop_token stop) {
  http::Request req = lib::request("POST", join(api.base_uri, path));
  req.body = json::to_string(body);
  return lib::send_json(api.client, build_request(api, std::move(req)), std::move(stop));
}

Result<std::vector<HomeConsole>> list_consoles(HomeApi& api, std::stop_token stop) {
  const std::vector<std::string> regions = api.login.regions;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    api.base_uri = regions[i];
    auto text = get(api, "v6/servers/home?mr=50", stop);
    if (!text) {
      // a stop ends the walk; another failure only ends it at the last region
      if (i + 1 == regions.size() || text.error().is(XboxError::Kind::Stopped)) return std::move(text).error();
      continue;
    }
    auto list = parse_console_list(*text);
    if (!list) return std::move(list).error();
    if (!list->empty()) return list;
  }
  if (!regions.empty()) api.base_uri = regions.front();
  return std::vector<HomeConsole>{};
}

Result<std::string> exchange_sdp(std::chrono::steady_clock::duration limit, HomeApi& api, std::string_view path,
                                 std::stop_token stop) {
  const base::Clock& clock = api.ctx->clock;
  const Instant deadline = clock.now() + limit;
  for (;;) {
    if (clock.now() >= deadline) return XboxError::msg("the console didn't answer");
    auto text = get(api, path, stop);
    if (!text) return std::move(text).error();
    if (!text::trim(*text).empty()) {
      auto doc = json::parse(*text);
      if (!doc) return lib::unexpected_answer(doc.error());
      const json::Value* answer = doc->find("exchangeResponse");
      if (answer != nullptr && answer->is_string() && !answer->str().empty()) return answer->str();
      const json::Value* details = doc->find("errorDetails");
      const json::Value* message = details != nullptr ? details->find("message") : nullptr;
      if (message != nullptr && message->is_string() && !message->str().empty()) return XboxError::msg(message->str());
    }
    if (!clock.wait(std::chrono::seconds(1), stop)) return XboxError::stopped();
  }
}

void end_session(HomeApi& api, std::stop_token stop) {
  std::optional<std::string> path = std::exchange(api.session_path, std::nullopt);
  if (!path || path->empty()) return;
  http::Request req = lib::request("DELETE", join(api.base_uri, *path));
  (void)lib::send_json(api.client, build_request(api, std::move(req)), std::move(stop));
}

}  // namespace xbox::home
