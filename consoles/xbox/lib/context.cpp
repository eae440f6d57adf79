#include "xbox/lib/context.h"

#include "http/client.h"

namespace xbox {

namespace {

std::vector<std::string> split_list(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    const std::size_t comma = s.find(',');
    std::string_view item = s.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace

ServiceSettings build_services() {
  ServiceSettings s;
  s.account_address = QV_XBOX_ACCOUNT_ADDRESS;
  s.user_auth_address = QV_XBOX_USER_AUTH_ADDRESS;
  s.xsts_address = QV_XBOX_XSTS_ADDRESS;
  s.stream_login_address = QV_XBOX_STREAM_LOGIN_ADDRESS;
  s.console_command_address = QV_XBOX_CONSOLE_COMMAND_ADDRESS;
  s.console_control_address = QV_XBOX_CONSOLE_CONTROL_ADDRESS;
  s.presence_address = QV_XBOX_PRESENCE_ADDRESS;
  s.account_sign_in_address = QV_XBOX_ACCOUNT_SIGN_IN_ADDRESS;
  s.user_auth_relying_party = QV_XBOX_USER_AUTH_RELYING_PARTY;
  s.web_api_relying_party = QV_XBOX_WEB_API_RELYING_PARTY;
  s.stream_relying_party = QV_XBOX_STREAM_RELYING_PARTY;
  s.site_name = QV_XBOX_SITE_NAME;
  s.web_origin = QV_XBOX_WEB_ORIGIN;
  s.purpose_address = QV_XBOX_PURPOSE_ADDRESS;
  s.access_key = QV_XBOX_ACCESS_KEY;
  s.stun_host = QV_XBOX_STUN_HOST;
  s.stun_public_host1 = QV_XBOX_STUN_PUBLIC_HOST1;
  s.stun_public_host2 = QV_XBOX_STUN_PUBLIC_HOST2;
  s.device_login_page = QV_XBOX_DEVICE_LOGIN_PAGE;
  s.trusted_account_domains = split_list(QV_XBOX_TRUSTED_ACCOUNT_DOMAINS);
  s.player_start_page = QV_XBOX_PLAYER_START_PAGE;
  s.player_domains = split_list(QV_XBOX_PLAYER_DOMAINS);
  return s;
}

std::optional<XboxError> require(std::string_view value, std::string_view name) {
  if (!value.empty()) return std::nullopt;
  return XboxError::msg("network: " + std::string(name) + " is not set");
}

std::string Context::site_host() const { return http::url_host(services.web_origin); }

}  // namespace xbox
