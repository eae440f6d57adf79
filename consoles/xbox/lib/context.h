// What every Xbox call works with: the service values, the clock, and the trust anchor. The program makes one
// `xbox::Context` at start and shares it; tests make their own with a scripted clock and their fake's addresses.
//
//   auto ctx = std::make_shared<xbox::Context>(xbox::Context{.services = xbox::build_services()});
//   if (auto missing = xbox::require(ctx->services.xsts_address, "xsts_address")) return *missing;
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "xbox/lib/error.h"

// In namespace xbox: the base every Xbox module builds on (`xbox::Context`), so its callers write it without `lib`.
namespace xbox {

using Instant = base::Clock::Instant;

// The addresses, identifiers and names the services need that their owner doesn't publish. Addresses are absolute
// with no trailing "/" (the paths the calls use are appended). A build sets them (see the README); neither the
// settings file nor the environment changes them, so no token goes to a host a user typed.
struct ServiceSettings {
  std::string client_id = "1f907974-e22b-4810-a9de-d9647380c97e";  // the OAuth client of every grant
  std::string account_address;          // the account token endpoint's base ("{}/token")
  std::string user_auth_address;        // Xbox Live user authentication ("{}/user/authenticate")
  std::string xsts_address;             // the security token service ("{}/xsts/authorize")
  std::string stream_login_address;     // the streaming service's login ("{}/v2/login/user")
  std::string console_command_address;  // the console-command service (the session start)
  std::string console_control_address;  // the console-control service ("{}/consoles/{id}")
  std::string presence_address;         // the user-presence service ("{}/users/me?level=all")
  std::string account_sign_in_address;  // the account sign-in service (the session start)
  std::string user_auth_relying_party;  // RelyingParty of the user-token request
  std::string web_api_relying_party;    // XSTS relying party of the Xbox Live web APIs
  std::string stream_relying_party;     // XSTS relying party of the streaming service (sent with its final "/")
  std::string site_name;                // SiteName of the user-token request
  std::string web_origin;               // the Xbox web site's origin (Origin, Referer; its host names the site)
  std::string purpose_address;          // the cloud-console transfer purpose of the session start's grant
  std::string access_key;               // later callers: the web player's access key
  std::string stun_host;                // the stream's first STUN server, the maker's media relay (port 3478)
  std::string stun_public_host1;        // the second and third, public STUN servers (port 19302)
  std::string stun_public_host2;
  std::string device_login_page;        // the device-code sign-in's page
  std::vector<std::string> trusted_account_domains;  // hosts of the account sign-in pages
  std::string player_start_page;        // the web player's first page
  std::vector<std::string> player_domains;  // hosts the web player window may show
};

// The values the build was made with (empty unless the build sets them; the client id keeps its own).
ServiceSettings build_services();

// The failure of a call that needs a value the build left empty: "network: {name} is not set". Nothing is sent.
std::optional<XboxError> require(std::string_view value, std::string_view name);

struct Context {
  ServiceSettings services;
  base::Clock clock;    // the monotonic time of the calls, and their waits (`wait`, which a stop cuts short)
  std::string ca_file;  // extra trust anchors (PEM) besides the system's; empty: none

  // The bare host of the web origin, as the account texts name the site.
  std::string site_host() const;
};

}  // namespace xbox
