// The internet-play tests' client in the network of namespaces: the console peer, the STUN list server and the
// session all in the home (or flat) namespace, the console's punching side in its own.
#pragma once

#include "peer_fixture.h"
#include "support/psn/console_punch.h"
#include "support/psn/rig.h"
#include "support/psn/stun_responder.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace remote_test {

using psn_fake::ConsolePunch;
using psn_fake::ConsolePunchOptions;
using psn_fake::Rig;

inline std::string peer_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return "not connected";
  return psn_fake::addr_of(a) + ":" + std::to_string(psn_fake::port_of(a));
}

// The one candidate of the client's ACCEPT.
struct Accepted {
  std::string type, addr, mapped;
  int port = 0, mapped_port = 0;
};
inline Accepted accepted_candidate(const std::string& text) {
  Accepted out;
  json_object* j = json_tokener_parse(text.c_str());
  json_object* list = holepunch_json_path(j, {"connRequest", "candidate"});
  if (list && json_object_array_length(list) == 1) {
    json_object* c = json_object_array_get_idx(list, 0);
    out.type = json_object_get_string(holepunch_json_path(c, {"type"}));
    out.addr = json_object_get_string(holepunch_json_path(c, {"addr"}));
    out.mapped = json_object_get_string(holepunch_json_path(c, {"mappedAddr"}));
    out.port = json_object_get_int(holepunch_json_path(c, {"port"}));
    out.mapped_port = json_object_get_int(holepunch_json_path(c, {"mappedPort"}));
  }
  json_object_put(j);
  return out;
}

// A client session in the rig's home (or flat) namespace, on the console peer that lives there too.
class RigTest : public CaSuite {
 protected:
  void make_rig(psn_fake::RigOptions options) {
    ASSERT_TRUE(ca_->ok);
    std::string why;
    rig_ = Rig::make(options, why);
    if (!rig_) GTEST_SKIP() << why;
    nat_ = options.nat;
    saved_stun_ = holepunch_stun_settings_current();
    home([&] {
      rovend_lib_init();
      peer_.emplace(*ca_);
      lists_.emplace(*ca_);
      lists_->handle([](const test_support::Recorded& r) {
        std::string v4;
        for (const char* h : Rig::kStunHosts) v4 += std::string(h) + ":3478\n";
        if (r.path == "/v4") return test_support::Reply{.body = v4};
        if (r.path == "/v6") return test_support::Reply{.body = ""};
        return test_support::Reply{.status = 404};
      });
      if (!nat_) {
        // the flat namespace's STUN: this side at 203.0.113.1 with its own port
        stun_.emplace([](const psn_fake::StunRequest& r) {
          return psn_fake::stun_xor_answer(r, "203.0.113.1", psn_fake::port_of(r.from));
        });
      }
    });
    ASSERT_TRUE(peer_->ok());
    psn_fake::use_services(peer_->web(), peer_->ca_file());
    holepunch_stun_settings_t s;
    s.ipv4_list_url = nat_ ? lists_->origin() + "/v4" : "";
    s.ipv6_list_url = lists_->origin() + "/v6";
    if (!nat_) s.primary_host = "127.0.0.1";  // unused: the stored servers answer
    holepunch_stun_settings_set(s);
  }
  void TearDown() override {
    if (!rig_) return;
    home([&] { session_.reset(); });
    console_.reset();
    home([&] {
      stun_.reset();
      lists_.reset();
      peer_.reset();
    });
    psn_fake::clear_services();
    holepunch_stun_settings_set(saved_stun_);
    rig_.reset();
    EXPECT_EQ(log_.text().find(kToken), std::string::npos) << "the access token was logged";
  }

  void home(const std::function<void()>& f) { ASSERT_TRUE(rig_->in(rig_->home(), f)); }
  void console_side(const std::function<void()>& f) { ASSERT_TRUE(rig_->in(nat_ ? rig_->console() : rig_->flat(), f)); }

  // A session with short waits (made on the calling thread, so in its namespace).
  rovend_holepunch_session_t* new_session() {
    session_ = make_session(&log_.log, kToken);
    rovend_holepunch_session_t* s = session_.get();
    quick_timings(s);
    s->timings.websocket_open_wait_ms = 10000;
    s->timings.join_wait_ms = 10000;
    s->timings.deletion_wait_ms = 2000;
    s->timings.session_message_wait_ms = 15000;
    s->timings.answer_wait_ms = 300;
    return s;
  }
  // Starts the session with the peer's console (it joins and publishes customData1).
  RovendErrorCode start_session() {
    auto duid = peer_->duid_hex();
    uint8_t bytes[32];
    for (int i = 0; i < 32; i++) bytes[i] = static_cast<uint8_t>(std::stoi(duid.substr(2 * i, 2), nullptr, 16));
    return rovend_holepunch_session_start(session_.get(), bytes, ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5);
  }
  // Creates and starts the session, UPnP given up; in the flat namespace one stored STUN server answers.
  void connect() {
    home([&] {
      rovend_holepunch_session_t* s = new_session();
      s->upnp_state = 4;
      if (!nat_) {
        s->stun_servers =
            static_cast<rovend_holepunch_stun_server_t*>(calloc(10, sizeof(rovend_holepunch_stun_server_t)));
        s->stun_servers[0].host = strdup("127.0.0.1");
        s->stun_servers[0].port = stun_->port();
        s->num_stun_servers = 1;
        s->allocation_increment = 0;
      }
      ASSERT_EQ(rovend_holepunch_session_create(s), ROVEND_ERR_SUCCESS) << log_.text();
      ASSERT_EQ(start_session(), ROVEND_ERR_SUCCESS) << log_.text();
    });
  }
  void start_console(ConsolePunchOptions options) {
    console_side([&] {
      console_ = std::make_unique<ConsolePunch>(*peer_, options);
      ASSERT_TRUE(console_->ok());
      console_->start();
    });
  }
  RovendErrorCode offer() {
    RovendErrorCode err = ROVEND_ERR_UNKNOWN;
    home([&] { err = holepunch_session_create_offer(session_.get()); });
    return err;
  }
  RovendErrorCode punch(RovendHolepunchPortType type) {
    RovendErrorCode err = ROVEND_ERR_UNKNOWN;
    home([&] { err = rovend_holepunch_session_punch_hole(session_.get(), type); });
    return err;
  }
  std::vector<rovend_holepunch_candidate_t> offered() {
    auto* req = session_->our_offer_msg->conn_request;
    return {req->candidates, req->candidates + req->num_candidates};
  }

  std::unique_ptr<Rig> rig_;
  bool nat_ = true;
  holepunch_stun_settings_t saved_stun_;
  std::optional<psn_fake::ConsolePeer> peer_;
  std::optional<test_support::ScriptedServer> lists_;
  std::optional<psn_fake::StunResponder> stun_;
  std::unique_ptr<ConsolePunch> console_;
  test_support::LogCapture log_;
  Session session_;
};

}  // namespace remote_test
