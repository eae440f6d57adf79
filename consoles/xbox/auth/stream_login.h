// The streaming service's login: an XSTS token of the streaming relying party exchanged for the service's own bearer
// token (the gsToken) and the base addresses of its regions, the default region first.
//
//   auto xsts = xbox::auth::xbox_live_tokens(*auth, ctx->services.stream_relying_party, stop);
//   auto client = xbox::lib::new_http_client(*ctx);
//   auto login = xbox::auth::stream_login(*client, *ctx, xsts->token, stop);   // then xbox::home::HomeApi::make
#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "xbox/lib/context.h"
#include "xbox/lib/error.h"
#include "xbox/lib/request.h"

namespace xbox::auth {

struct StreamLogin {
  std::string gs_token;
  std::vector<std::string> regions;  // at least one; no trailing "/"; the default regions first
};

// POST {stream_login_address}/v2/login/user; errors of the request come back unchanged.
Result<StreamLogin> stream_login(lib::HttpClient& client, const Context& ctx, std::string_view xsts_token,
                                 std::stop_token stop = {});
// Reads a login answer. The token is checked before the regions.
Result<StreamLogin> parse_stream_login(std::string_view text);

}  // namespace xbox::auth
