// The home API context and its requests. Every request carries the streaming token, "Content-Type:
// application/json" and the device description; paths are relative ("v6/servers/home?mr=50") and joined to the
// region in use as "{base_uri}/{path}".
//
//   auto api = xbox::home::HomeApi::make(ctx, std::move(*login), 1080);
//   auto consoles = xbox::home::list_consoles(*api, stop);     // moves base_uri to the region that lists them
//   auto sdp = xbox::home::exchange_sdp(std::chrono::seconds(10), *api, *api->session_path + "/sdp", stop);
//   xbox::home::end_session(*api, stop);                        // at most one DELETE per session
//
// A context is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "xbox/auth/stream_login.h"
#include "xbox/home/console.h"
#include "http/client.h"
#include "json/value.h"
#include "xbox/lib/context.h"
#include "xbox/lib/error.h"
#include "xbox/lib/request.h"

namespace xbox::home {

struct HomeApi {
  auth::StreamLogin login;
  std::string base_uri;                     // the region in use: the first at the start
  std::optional<std::string> session_path;  // set by the session start, taken by end_session
  lib::HttpClient client;
  std::uint32_t resolution = 1080;          // 1080 or more: the device says "windows", less: "android"
  std::shared_ptr<const Context> ctx;

  // A context at the login's first region (the login holds at least one).
  static Result<HomeApi> make(std::shared_ptr<const Context> ctx, auth::StreamLogin login, std::uint32_t resolution);
};

// The device description of the "X-MS-Device-Info" header, compact with sorted members.
std::string device_info(std::uint32_t resolution, std::string_view site_host);
// The request with "Authorization", "Content-Type" and "X-MS-Device-Info" added, in that order.
http::Request build_request(const HomeApi& api, http::Request request);

// GET {base_uri}/{path}: the answer text, or the request's error unchanged.
Result<std::string> get(HomeApi& api, std::string_view path, std::stop_token stop = {});
// POST of `body` as compact JSON to {base_uri}/{path}: the answer text, or the request's error unchanged.
Result<std::string> send(HomeApi& api, std::string_view path, const json::Value& body, std::stop_token stop = {});

// The account's consoles, the regions tried in order: a failure or an empty list goes on to the next region (the
// last region's failure is the result), the first non-empty list wins and keeps base_uri there, an unreadable answer
// ends the walk at once. When every region lists none, base_uri goes back to the first and the list is empty.
Result<std::vector<HomeConsole>> list_consoles(HomeApi& api, std::stop_token stop = {});

// Polls the exchange at `path` about once a second until the console answers ("exchangeResponse"), reports an error
// ("errorDetails" → "message", as the whole text), or the limit has passed at the start of an attempt ("the console
// didn't answer"). Request failures and unreadable answers end it at once.
Result<std::string> exchange_sdp(std::chrono::steady_clock::duration limit, HomeApi& api, std::string_view path,
                                 std::stop_token stop = {});

// Ends the session the context holds: DELETE {base_uri}/{session_path}, once; nothing when there is none. Every
// failure is dropped.
void end_session(HomeApi& api, std::stop_token stop = {});

}  // namespace xbox::home
