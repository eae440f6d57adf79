// Session messages: the POST body this side sends, byte for byte, the reading of received messages, and the wait
// for a wanted action.
#include "remote_util.h"
#include "support/psn/push_server.h"

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdio>

using namespace remote_test;

namespace {

// The body as the wire format's printf templates write it (the reference the serializer is held to).
std::string reference_body(const rovend_holepunch_session_t &s, const rovend_holepunch_session_message_t &m,
                           const char *skey_b64, const char *hashed_b64) {
  static const char *kActions[] = {"UNKNOWN", "OFFER", "", "", "RESULT", "", "", "", "ACCEPT"};
  static const char *kTypes[] = {"STATIC", "LOCAL", "STUN", "DERIVED"};
  char buf[8192];
  std::string req = "{}";
  if (m.conn_request) {
    const auto &r = *m.conn_request;
    std::string cands = "[";
    for (size_t i = 0; i < r.num_candidates; i++) {
      const auto &c = r.candidates[i];
      snprintf(buf, sizeof(buf),
               "{\\\"type\\\":\\\"%s\\\",\\\"addr\\\":\\\"%s\\\",\\\"mappedAddr\\\":\\\"%s\\\",\\\"port\\\":%d,"
               "\\\"mappedPort\\\":%d}",
               kTypes[c.type], c.addr, c.addr_mapped, c.port, c.port_mapped);
      if (i) cands += ",";
      cands += buf;
    }
    cands += "]";
    char peer[256];
    snprintf(peer, sizeof(peer), "{\\\"accountId\\\":\\\"%lld\\\",\\\"platform\\\":\\\"%s\\\"}",
             static_cast<long long>(s.account_id), "REMOTE_PLAY");
    snprintf(buf, sizeof(buf),
             "{\\\"sid\\\":%d,\\\"peerSid\\\":%d,\\\"skey\\\":\\\"%s\\\",\\\"natType\\\":%d,\\\"candidate\\\":%s,"
             "\\\"defaultRouteMacAddr\\\":\\\"%s\\\",\\\"localPeerAddr\\\":%s,\\\"localHashedId\\\":\\\"%s\\\"}",
             r.sid, r.peer_sid, skey_b64, r.nat_type, cands.c_str(), "", peer, hashed_b64);
    req = buf;
  }
  char text[8192];
  snprintf(text, sizeof(text),
           "{\\\"action\\\":\\\"%s\\\",\\\"reqId\\\":%d,\\\"error\\\":%d,\\\"connRequest\\\":%s}",
           kActions[m.action], m.req_id, m.error, req.c_str());
  char duid[65];
  for (int i = 0; i < 32; i++) snprintf(duid + 2 * i, 3, "%02x", s.console_duid[i]);
  char out[16384];
  snprintf(out, sizeof(out),
           "{\"channel\":\"remote_play:1\",\"payload\":\"ver=1.0, type=text, body=%s\",\"to\":[{\"accountId\":"
           "\"%lld\",\"deviceUniqueId\":\"%s\",\"platform\":\"%s\"}]}",
           text, static_cast<long long>(s.account_id), duid,
           s.console_type == ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5 ? "PS5" : "PS4");
  return out;
}

rovend_holepunch_candidate_t candidate(RovendHolepunchCandidateType type, const char *addr, const char *mapped,
                                       uint16_t port, uint16_t mapped_port) {
  rovend_holepunch_candidate_t c{};
  c.type = type;
  snprintf(c.addr, sizeof(c.addr), "%s", addr);
  snprintf(c.addr_mapped, sizeof(c.addr_mapped), "%s", mapped);
  c.port = port;
  c.port_mapped = mapped_port;
  return c;
}

}  // namespace

TEST(SessionMessages, PostBodiesMatchTheWireFormat) {
  Session s = make_session(nullptr);
  for (int i = 0; i < 32; i++) s->console_duid[i] = static_cast<uint8_t>(0xA0 + i);

  // skey bytes whose Base64 holds "/" and "+": they stay as they are
  const uint8_t skey[16] = {0xFB, 0xFF, 0xBF, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const char *skey_b64 = "+/+/AAECAwQFBgcICQoLDA==";
  uint8_t hashed[20];
  for (int i = 0; i < 20; i++) hashed[i] = static_cast<uint8_t>(i * 13);
  const char *hashed_b64 = "AA0aJzRBTltodYKPnKm2w9Dd6vc=";

  std::vector<rovend_holepunch_candidate_t> ten;
  for (int i = 0; i < 10; i++)
    ten.push_back(candidate(static_cast<RovendHolepunchCandidateType>(i % 4), ("192.168.1." + std::to_string(i)).c_str(),
                            "203.0.113.7", static_cast<uint16_t>(9295 + i), static_cast<uint16_t>(40000 + i)));
  const std::vector<rovend_holepunch_candidate_t> none;
  auto one = std::vector<rovend_holepunch_candidate_t>{candidate(ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STUN, "10.0.0.2",
                                                                 "198.51.100.4", 9296, 65535)};

  struct Case {
    const char *name;
    RovendHolepunchConsoleType console;
    int64_t account;
    RovendHolepunchSessionMessageAction action;
    const std::vector<rovend_holepunch_candidate_t> *candidates;  // null: no connection request
    bool zero_hash;
  } cases[] = {
      {"no request, PS5", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5, 1234567890123LL, ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_RESULT,
       nullptr, false},
      {"no candidates, PS4", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4, 77, ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_OFFER,
       &none, false},
      {"one candidate, negative account", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5, -42,
       ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_ACCEPT, &one, false},
      {"ten candidates, zero hashed id", ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS4, 9007199254740993LL,
       ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_OFFER, &ten, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    s->console_type = c.console;
    s->account_id = c.account;
    rovend_holepunch_connection_request_t req{};
    req.sid = 51234;
    req.peer_sid = 777;
    memcpy(req.skey, skey, 16);
    req.nat_type = 2;
    if (!c.zero_hash) memcpy(req.local_hashed_id, hashed, 20);
    rovend_holepunch_session_message_t m{};
    m.action = c.action;
    m.req_id = 65535;
    m.error = 3;
    if (c.candidates) {
      req.candidates = const_cast<rovend_holepunch_candidate_t *>(c.candidates->data());
      req.num_candidates = c.candidates->size();
      m.conn_request = &req;
    }
    std::string got = session_message_envelope(s.get(), &m, false, nullptr);
    EXPECT_EQ(got, reference_body(*s, m, skey_b64, c.zero_hash ? "" : hashed_b64));
    if (c.candidates) {
      // the flag sends the message without its request
      rovend_holepunch_session_message_t bare = m;
      bare.conn_request = nullptr;
      EXPECT_EQ(session_message_envelope(s.get(), &m, true, nullptr), reference_body(*s, bare, "", ""));
    }
  }
}

TEST(SessionMessages, TextFromOutsideIsEscapedNeverPasted) {
  Session s = make_session(nullptr);
  rovend_holepunch_connection_request_t req{};
  rovend_holepunch_candidate_t c = candidate(ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC, "1.2.3.4\",\"x\":\"y", "a\\b", 1, 2);
  req.candidates = &c;
  req.num_candidates = 1;
  rovend_holepunch_session_message_t m{};
  m.action = ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_OFFER;
  m.conn_request = &req;
  std::string body = session_message_envelope(s.get(), &m, false, nullptr);
  json_object *env = json_tokener_parse(body.c_str());
  ASSERT_TRUE(env) << body;
  json_object *payload = nullptr;
  ASSERT_TRUE(json_object_object_get_ex(env, "payload", &payload));
  std::string text = json_object_get_string(payload);
  json_object *msg = json_tokener_parse(text.substr(text.find("body=") + 5).c_str());
  ASSERT_TRUE(msg) << text;
  rovend_holepunch_session_message_t *parsed = nullptr;
  ASSERT_EQ(session_message_parse(nullptr, msg, &parsed), ROVEND_ERR_SUCCESS);
  ASSERT_EQ(parsed->conn_request->num_candidates, 1u);
  EXPECT_STREQ(parsed->conn_request->candidates[0].addr, "1.2.3.4\",\"x\":\"y");
  EXPECT_STREQ(parsed->conn_request->candidates[0].addr_mapped, "a\\b");
  rovend_holepunch_session_message_free(parsed);
  json_object_put(msg);
  json_object_put(env);
}

namespace {

const char *kRequest =
    R"({"sid":4660,"peerSid":22136,"skey":"AAECAwQFBgcICQoLDA0ODw==","natType":2,"candidate":[{"type":"STATIC","addr":"198.51.100.9","mappedAddr":"198.51.100.9","port":9295,"mappedPort":9295}],"defaultRouteMacAddr":"%s","localPeerAddr":{},"localHashedId":"AAECAwQFBgcICQoLDA0ODxAREhM="})";

std::string request_with_mac(const char *mac) {
  char buf[1024];
  snprintf(buf, sizeof(buf), kRequest, mac);
  return buf;
}

std::string message(const char *action, const std::string &request) {
  return std::string(R"({"action":")") + action + R"(","reqId":7,"error":0,"connRequest":)" + request + "}";
}

}  // namespace

TEST(SessionMessages, ReadingReceivedMessages) {
  std::string long_addr(80, '9');
  std::string with_long = std::string(R"({"sid":1,"peerSid":2,"skey":"AAECAwQFBgcICQoLDA0ODw==","natType":0,)") +
                          R"("candidate":[{"type":"RELAY","addr":")" + long_addr + R"(","mappedAddr":"m","port":1,)" +
                          R"("mappedPort":2},{"type":"DERIVED","addr":"a","mappedAddr":"b","port":3,"mappedPort":4}],)" +
                          R"("defaultRouteMacAddr":"","localPeerAddr":{},"localHashedId":""})";
  struct Case {
    const char *name;
    std::string text;  // the message JSON inside the payload
    RovendErrorCode code;
    uint32_t action;
    bool has_request;
    std::vector<uint8_t> mac;
    const char *line;
  } cases[] = {
      {"localPeerAddr then a comma is repaired",
       R"({"action":"OFFER","reqId":7,"error":0,"connRequest":{"sid":1,"peerSid":2,"skey":"AAECAwQFBgcICQoLDA0ODw==","natType":1,"candidate":[],"defaultRouteMacAddr":"","localPeerAddr":,"localHashedId":""}})",
       ROVEND_ERR_SUCCESS, 1, true, {0, 0, 0, 0, 0, 0}, nullptr},
      {"connRequest {}", message("ACCEPT", "{}"), ROVEND_ERR_SUCCESS, 8, false, {}, nullptr},
      {"MAC of 17 with colons", message("OFFER", request_with_mac("a0:B1:c2:03:44:ff")), ROVEND_ERR_SUCCESS, 1, true,
       {0xa0, 0xb1, 0xc2, 0x03, 0x44, 0xff}, nullptr},
      {"MAC of 16", message("OFFER", request_with_mac("a0:b1:c2:03:44:f")), ROVEND_ERR_SUCCESS, 1, true,
       {0, 0, 0, 0, 0, 0}, nullptr},
      {"MAC of 18", message("OFFER", request_with_mac("a0:b1:c2:03:44:ff:")), ROVEND_ERR_SUCCESS, 1, true,
       {0, 0, 0, 0, 0, 0}, nullptr},
      {"MAC of 17 with hyphens", message("OFFER", request_with_mac("a0-b1-c2-03-44-ff")), ROVEND_ERR_UNKNOWN, 0, false,
       {}, "E session_message_parse: Unexpected JSON schema for holepunch session message."},
      {"action PING", message("PING", "{}"), ROVEND_ERR_SUCCESS, 0, false, {}, nullptr},
      {"RELAY reads as STATIC, long addresses cut", message("RESULT", with_long), ROVEND_ERR_SUCCESS, 4, true,
       {0, 0, 0, 0, 0, 0}, nullptr},
      {"skey over 16 bytes", message("OFFER", std::string(R"({"sid":1,"peerSid":2,"skey":"AAECAwQFBgcICQoLDA0ODxA=",)") +
                                                  R"("natType":0,"candidate":[],"defaultRouteMacAddr":"",)" +
                                                  R"("localPeerAddr":{},"localHashedId":""})"),
       ROVEND_ERR_BUF_TOO_SMALL, 0, false, {}, "E session_message_parse: Failed to decode skey: 'AAECAwQFBgcICQoLDA0ODxA='"},
      {"reqId missing", R"({"action":"OFFER","error":0,"connRequest":{}})", ROVEND_ERR_UNKNOWN, 0, false, {},
       "E Coudln't parse reqid field from message json."},
      {"candidate port missing",
       message("OFFER", std::string(R"({"sid":1,"peerSid":2,"skey":"","natType":0,"candidate":[{"type":"LOCAL",)") +
                            R"("addr":"a","mappedAddr":"b","mappedPort":2}],"defaultRouteMacAddr":"",)" +
                            R"("localPeerAddr":{},"localHashedId":""})"),
       ROVEND_ERR_UNKNOWN, 0, false, {}, "E Coudln't parse port field from candidate json."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    json_object *note = json_tokener_parse(psn_fake::session_message_notification(c.text).c_str());
    ASSERT_TRUE(note);
    json_object *msg = session_message_get_payload(&log.log, note);
    ASSERT_TRUE(msg) << log.text();
    rovend_holepunch_session_message_t *m = nullptr;
    EXPECT_EQ(session_message_parse(&log.log, msg, &m), c.code) << log.text();
    if (c.line) EXPECT_TRUE(log.has(c.line)) << log.text();
    if (c.code == ROVEND_ERR_SUCCESS) {
      ASSERT_TRUE(m);
      EXPECT_EQ(m->action, c.action);
      EXPECT_EQ(m->req_id, 7);
      EXPECT_EQ(m->conn_request != nullptr, c.has_request);
      if (m->conn_request) {
        EXPECT_EQ(std::vector<uint8_t>(m->conn_request->default_route_mac_addr,
                                       m->conn_request->default_route_mac_addr + 6),
                  c.mac);
      }
    } else {
      EXPECT_EQ(m, nullptr);
    }
    if (c.action == 4 && m) {
      ASSERT_EQ(m->conn_request->num_candidates, 2u);
      EXPECT_EQ(m->conn_request->candidates[0].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC);
      EXPECT_EQ(std::string(m->conn_request->candidates[0].addr), std::string(64, '9'));
      EXPECT_EQ(m->conn_request->candidates[1].type, ROVEND_HOLEPUNCH_CANDIDATE_TYPE_DERIVED);
      EXPECT_EQ(m->conn_request->candidates[1].port_mapped, 4);
    }
    rovend_holepunch_session_message_free(m);
    json_object_put(msg);
    json_object_put(note);
  }
}

TEST(SessionMessages, PayloadsThatCannotBeRead) {
  struct Case {
    const char *name;
    std::string notification;
    const char *line;
  } cases[] = {
      {"no payload", psn_fake::notification("x", "{}"), "E session_message_get_payload: Failed to get payload"},
      {"payload not a string", psn_fake::notification("x", R"({"data":{"sessionMessage":{"payload":5}}})"),
       "E session_message_get_payload: Payload is not a string"},
      {"no body", psn_fake::notification("x", R"({"data":{"sessionMessage":{"payload":"ver=1.0"}}})"),
       "E session_message_get_payload: Failed to find body of payload"},
      {"broken JSON", psn_fake::session_message_notification("{\"action\":"), "E Couldn't parse the following json: "},
      {"broken after the repair", psn_fake::session_message_notification("{\"localPeerAddr\":"),
       "E Couldn't parse the following fixed json: {\"localPeerAddr\":{}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    json_object *note = json_tokener_parse(c.notification.c_str());
    ASSERT_TRUE(note) << c.notification;
    EXPECT_EQ(session_message_get_payload(&log.log, note), nullptr);
    EXPECT_TRUE(log.has(c.line)) << log.text();
    json_object_put(note);
  }
}

TEST(SessionMessages, WaitingForAWantedAction) {
  test_support::LogCapture log;
  Session s = make_session(&log.log);
  s->timings.session_message_wait_ms = 100;
  const uint32_t kOffer = ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_OFFER;

  // an unwanted action is dropped with its notification; the wanted one after it is returned and stays queued
  queue_json(s.get(), psn_fake::session_message_notification(message("PING", "{}")));
  queue_json(s.get(), psn_fake::notification("psn:sessionManager:sys:rps:members:created"));
  queue_json(s.get(), psn_fake::session_message_notification(message("OFFER", request_with_mac(""))));
  rovend_holepunch_session_message_t *m = nullptr;
  ASSERT_EQ(wait_for_session_message(s.get(), &m, kOffer), ROVEND_ERR_SUCCESS) << log.text();
  EXPECT_EQ(m->action, kOffer);
  EXPECT_TRUE(log.has("V Ignoring holepunch session message with action 0")) << log.text();
  EXPECT_EQ(queue_length(s.get()), 2u);
  EXPECT_EQ(m->notification, s->notif_head->next);

  // the next wait meets the returned message again and drops it when it is not wanted
  log.clear();
  rovend_holepunch_session_message_t *none = nullptr;
  EXPECT_EQ(wait_for_session_message(s.get(), &none, ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_ACCEPT),
            ROVEND_ERR_TIMEOUT);
  EXPECT_TRUE(log.has("V Ignoring holepunch session message with action 1"));
  EXPECT_TRUE(log.has("E Timed out waiting for holepunch session message notification."));
  EXPECT_EQ(queue_length(s.get()), 1u);
  rovend_holepunch_session_message_free(m);

  // TERMINATE ends a wait whatever it asks for
  for (uint32_t mask : {kOffer, 0xFFFFFFFFu, 0u}) {
    queue_json(s.get(), psn_fake::session_message_notification(message("TERMINATE", "{}")));
    EXPECT_EQ(wait_for_session_message(s.get(), &none, mask), ROVEND_ERR_CANCELED);
    EXPECT_TRUE(log.has("W Holepunch session received Terminate message, terminating 16"));
    clear_notification(s.get(), s->notif_tail);
  }

  // a message that does not parse ends the wait with the parse result
  queue_json(s.get(), psn_fake::session_message_notification(R"({"action":"OFFER"})"));
  EXPECT_EQ(wait_for_session_message(s.get(), &none, kOffer), ROVEND_ERR_UNKNOWN);
  EXPECT_TRUE(log.has("E Failed to parse holepunch session message"));
}
