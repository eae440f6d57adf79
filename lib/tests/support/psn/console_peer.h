// A console on the far side of the console maker's services, as the internet-play tests meet it: one loopback TLS
// server stands for the web API, the push-server lookup and the account service, and a WSS push server carries the
// notifications. The session manager creates sessions and announces them; asked to start one (the PS5 command or the
// PS4 wake-up at the profile address) the console joins with its device unique id and publishes its customData1;
// leaving is confirmed with a member-deleted notification; session messages are relayed both ways; cloud navigation
// answers the device list.
//
//   psn_fake::ConsolePeer peer(ca);
//   psn_fake::use_services(peer.web(), peer.ca_file());   // sessions made afterwards talk to it
//   rovend_holepunch_session_create(s);  rovend_holepunch_session_start(s, peer.duid().data(), PS5);
#pragma once

#include "support/http_server/server.h"
#include "support/psn/push_server.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace psn_fake {

struct ConsolePeerOptions {
  std::string session_id = "5e55a0b1-7c2d-4e3f-9a10-0123456789ab";
  std::string account_id_json = "\"4611686018427387904\"";  // the accountId value of the creation answer, as JSON
  std::string online_id = "peer_user";
  std::array<uint8_t, 32> duid{};         // the console's device unique id
  std::array<uint8_t, 16> custom_data{};  // published as customData1 (Base64 of its Base64)
  std::string member_duid;                // the deviceUniqueId it joins with (empty: its own duid in hex)
  std::string custom_data1;               // the customData1 text it publishes (empty: made from custom_data)
  std::string profile_url;                // the profile lookup's "url" (empty: this server + "/profile")
  bool join = true;                       // join and publish customData1 when asked to start
  bool confirm_leave = true;              // a member-deleted notification after the DELETE
  std::string devices_body = R"({"clients":[]})";  // cloud navigation's device list
};

class ConsolePeer {
 public:
  explicit ConsolePeer(const test_support::TestCa &ca, ConsolePeerOptions options = {});
  ~ConsolePeer();

  bool ok() const { return web_.ok() && push_->ok(); }
  test_support::ScriptedServer &web() { return web_; }
  PushServer &push() { return *push_; }
  // The trust store its clients need.
  const std::string &ca_file() const { return ca_file_; }

  // Changes the options for the requests that come next.
  void configure(const std::function<void(ConsolePeerOptions &)> &change);
  // A handler asked first: a reply it gives is sent instead of the peer's own (and the peer does nothing else).
  void override_reply(std::function<std::optional<test_support::Reply>(const test_support::Recorded &)> handler);

  std::vector<test_support::Recorded> requests() const { return web_.requests(); }
  // The requests whose method matches and whose path begins with the prefix.
  std::vector<test_support::Recorded> requests_to(const std::string &method, const std::string &path_prefix) const;
  // The message texts of the session messages the client sent, in order.
  std::vector<std::string> messages() const;
  // A session message from the console to the client.
  void send_message(const std::string &message_json);

  std::string duid_hex() const;
  std::string custom_data1() const;  // the text it publishes
  std::string origin() const { return web_.origin(); }

  // Notification texts as the push server sends them.
  static std::string session_created(const std::string &session_id, const std::string &online_id);
  static std::string member_created(const std::string &duid_hex);
  static std::string custom_data1_updated(const std::string &text);
  static std::string member_deleted();

 private:
  test_support::Reply answer(const test_support::Recorded &r);
  void join(const ConsolePeerOptions &o);

  std::unique_ptr<PushServer> push_;
  std::string ca_file_;
  mutable std::mutex mu_;
  ConsolePeerOptions options_;
  std::function<std::optional<test_support::Reply>(const test_support::Recorded &)> override_;
  std::vector<std::string> messages_;
  // Last, so it goes first: its thread answers from the members above until it is stopped.
  test_support::ScriptedServer web_;
};

// Base64 with padding.
std::string base64(const std::string &bytes);

}  // namespace psn_fake
