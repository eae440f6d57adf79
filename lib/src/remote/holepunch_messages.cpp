// Session messages traded with the console through the session manager: the text written for a message this side
// sends, the reading of a received one, and the wait for a message of a wanted action.
#include "remote/holepunch_internal.h"

#include "rovend/base64.h"

#include <curl/curl.h>
#include <json-c/json.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kJsonFlags = JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE;

const char *action_text(RovendHolepunchSessionMessageAction action) {
  switch (action) {
    case ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_OFFER: return "OFFER";
    case ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_RESULT: return "RESULT";
    case ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_ACCEPT: return "ACCEPT";
    case ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_TERMINATE: return "TERMINATE";
    default: return "UNKNOWN";
  }
}

RovendHolepunchSessionMessageAction action_from_text(const char *text) {
  if (strcmp(text, "OFFER") == 0) return ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_OFFER;
  if (strcmp(text, "ACCEPT") == 0) return ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_ACCEPT;
  if (strcmp(text, "TERMINATE") == 0) return ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_TERMINATE;
  if (strcmp(text, "RESULT") == 0) return ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_RESULT;
  return ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_UNKNOWN;
}

const char *candidate_type_text(RovendHolepunchCandidateType type) {
  switch (type) {
    case ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC: return "STATIC";
    case ROVEND_HOLEPUNCH_CANDIDATE_TYPE_LOCAL: return "LOCAL";
    case ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STUN: return "STUN";
    case ROVEND_HOLEPUNCH_CANDIDATE_TYPE_DERIVED: return "DERIVED";
  }
  return nullptr;
}

std::string account_text(int64_t account_id) { return std::to_string(static_cast<long long>(account_id)); }

void add(json_object *obj, const char *key, json_object *value) { json_object_object_add(obj, key, value); }

// The connection request as a JSON object, or null when it cannot be put into text.
json_object *conn_request_json(rovend_holepunch_session_t *session, const rovend_holepunch_connection_request_t *req,
                               rovend_log_t *log) {
  char skey[25];
  if (rovend_base64_encode(req->skey, sizeof(req->skey), skey, sizeof(skey)) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "session_message_serialize: Could not encode skey into base64.");
    return nullptr;
  }
  char hashed[29] = "";
  bool zero = true;
  for (uint8_t b : req->local_hashed_id) zero = zero && b == 0;
  if (!zero &&
      rovend_base64_encode(req->local_hashed_id, sizeof(req->local_hashed_id), hashed, sizeof(hashed)) !=
          ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "session_message_serialize: Could not encode hashed_id into base64.");
    return nullptr;
  }
  json_object *candidates = json_object_new_array();
  for (size_t i = 0; i < req->num_candidates; i++) {
    const rovend_holepunch_candidate_t &c = req->candidates[i];
    const char *type = candidate_type_text(c.type);
    if (!type) {
      ROVEND_LOGE(log, "Undefined candidate type %d", static_cast<int>(c.type));
      json_object_put(candidates);
      return nullptr;
    }
    json_object *cand = json_object_new_object();
    add(cand, "type", json_object_new_string(type));
    add(cand, "addr", json_object_new_string(c.addr));
    add(cand, "mappedAddr", json_object_new_string(c.addr_mapped));
    add(cand, "port", json_object_new_int(c.port));
    add(cand, "mappedPort", json_object_new_int(c.port_mapped));
    json_object_array_add(candidates, cand);
  }
  json_object *peer = json_object_new_object();
  add(peer, "accountId", json_object_new_string(account_text(session->account_id).c_str()));
  add(peer, "platform", json_object_new_string("REMOTE_PLAY"));

  json_object *obj = json_object_new_object();
  add(obj, "sid", json_object_new_int64(req->sid));
  add(obj, "peerSid", json_object_new_int64(req->peer_sid));
  add(obj, "skey", json_object_new_string(skey));
  add(obj, "natType", json_object_new_int(req->nat_type));
  add(obj, "candidate", candidates);
  add(obj, "defaultRouteMacAddr", json_object_new_string(""));
  add(obj, "localPeerAddr", peer);
  add(obj, "localHashedId", json_object_new_string(hashed));
  return obj;
}

// Schema failure of a received message.
RovendErrorCode schema_failure(rovend_log_t *log, const char *field_line, json_object *json) {
  if (field_line) ROVEND_LOGE(log, "%s", field_line);
  ROVEND_LOGE(log, "session_message_parse: Unexpected JSON schema for holepunch session message.");
  ROVEND_LOGV(log, "%s", holepunch_masked_body(json_object_to_json_string_ext(json, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_NOSLASHESCAPE)).c_str());
  return ROVEND_ERR_UNKNOWN;
}

json_object *member(json_object *obj, const char *key, json_type type) {
  json_object *value = nullptr;
  if (!json_object_object_get_ex(obj, key, &value) || !json_object_is_type(value, type)) return nullptr;
  return value;
}

void copy_address(char out[65], const char *text) {
  size_t n = strnlen(text, 64);
  memcpy(out, text, n);
  out[n] = '\0';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string session_message_envelope(rovend_holepunch_session_t *session,
                                     const rovend_holepunch_session_message_t *message, bool no_conn_request,
                                     rovend_log_t *log) {
  json_object *text = json_object_new_object();
  add(text, "action", json_object_new_string(action_text(message->action)));
  add(text, "reqId", json_object_new_int(message->req_id));
  add(text, "error", json_object_new_int(message->error));
  json_object *req = nullptr;
  if (!no_conn_request && message->conn_request) req = conn_request_json(session, message->conn_request, log);
  add(text, "connRequest", req ? req : json_object_new_object());
  std::string payload = "ver=1.0, type=text, body=";
  payload += json_object_to_json_string_ext(text, kJsonFlags);
  json_object_put(text);

  char duid[65];
  for (int i = 0; i < 32; i++) snprintf(duid + 2 * i, 3, "%02x", session->console_duid[i]);
  json_object *to = json_object_new_object();
  add(to, "accountId", json_object_new_string(account_text(session->account_id).c_str()));
  add(to, "deviceUniqueId", json_object_new_string(duid));
  add(to, "platform",
      json_object_new_string(session->console_type == ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5 ? "PS5" : "PS4"));
  json_object *to_list = json_object_new_array();
  json_object_array_add(to_list, to);
  json_object *envelope = json_object_new_object();
  add(envelope, "channel", json_object_new_string("remote_play:1"));
  add(envelope, "payload", json_object_new_string(payload.c_str()));
  add(envelope, "to", to_list);
  std::string out = json_object_to_json_string_ext(envelope, kJsonFlags);
  json_object_put(envelope);
  return out;
}

RovendErrorCode http_send_session_message(rovend_holepunch_session_t *session,
                                          rovend_holepunch_session_message_t *message, bool no_conn_request) {
  static const char kStep[] = "http_send_session_message";
  std::string body = session_message_envelope(session, message, no_conn_request, session->log);
  ROVEND_LOGV(session->log, "Message to send: %s", holepunch_masked_body(body).c_str());
  std::string path = "/api/sessionManager/v1/remotePlaySessions/" + holepunch_path_segment(session->session_id) +
                     "/sessionMessage";
  std::string url = holepunch_url(session, HOLEPUNCH_HOST_WEB_API, path.c_str(), kStep);
  if (url.empty()) return ROVEND_ERR_UNINITIALIZED;
  struct curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
  holepunch_http_result_t r = holepunch_http(session, kStep, "POST", url, headers, body.c_str());
  curl_slist_free_all(headers);
  if (r.err == ROVEND_ERR_HTTP_NONOK) {
    ROVEND_LOGE(session->log, "http_send_session_message: Sending holepunch session message failed with HTTP code %ld.",
                r.status);
    ROVEND_LOGV(session->log, "Request Body: %s.", holepunch_masked_body(body).c_str());
  } else if (r.err == ROVEND_ERR_NETWORK) {
    ROVEND_LOGE(session->log,
                "http_send_session_message: Sending holepunch session message failed with CURL error %s.",
                holepunch_curl_error(r.curl_code));
  }
  holepunch_http_result_free(&r);
  return r.err;
}

json_object *holepunch_json_path(json_object *json, std::initializer_list<const char *> keys) {
  for (const char *key : keys) {
    if (!json || !json_object_is_type(json, json_type_object) || !json_object_object_get_ex(json, key, &json))
      return nullptr;
  }
  return json;
}

json_object *session_message_get_payload(rovend_log_t *log, json_object *notification_json) {
  auto dump = [&](json_object *j) {
    ROVEND_LOGV(log, "%s", holepunch_masked_body(json_object_to_json_string_ext(j, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_NOSLASHESCAPE)).c_str());
  };
  json_object *payload = holepunch_json_path(notification_json, {"body", "data", "sessionMessage", "payload"});
  if (!payload) {
    ROVEND_LOGE(log, "session_message_get_payload: Failed to get payload");
    dump(notification_json);
    return nullptr;
  }
  if (!json_object_is_type(payload, json_type_string)) {
    ROVEND_LOGE(log, "session_message_get_payload: Payload is not a string");
    dump(notification_json);
    return nullptr;
  }
  const char *text = json_object_get_string(payload);
  const char *body = strstr(text, "body=");
  if (!body) {
    ROVEND_LOGE(log, "session_message_get_payload: Failed to find body of payload");
    ROVEND_LOGV(log, "%s", holepunch_masked_body(text, strlen(text)).c_str());
    return nullptr;
  }
  std::string message = body + 5;
  static const char kPeerKey[] = "\"localPeerAddr\":";
  size_t at = message.find(kPeerKey);
  bool repaired = false;
  if (at != std::string::npos) {
    size_t after = at + sizeof(kPeerKey) - 1;
    if (after >= message.size() || message[after] != '{') {
      message.insert(after, "{}");
      repaired = true;
    }
  }
  json_object *json = json_tokener_parse(message.c_str());
  if (!json) {
    ROVEND_LOGE(log, repaired ? "Couldn't parse the following fixed json: %s" : "Couldn't parse the following json: %s",
                message.c_str());
    dump(payload);
  }
  return json;
}

RovendErrorCode session_message_parse(rovend_log_t *log, json_object *json,
                                      rovend_holepunch_session_message_t **out) {
  *out = nullptr;
  json_object *action = member(json, "action", json_type_string);
  if (!action) return schema_failure(log, nullptr, json);
  json_object *req_id = member(json, "reqId", json_type_int);
  if (!req_id) return schema_failure(log, "Coudln't parse reqid field from message json.", json);
  json_object *error = member(json, "error", json_type_int);
  if (!error) return schema_failure(log, "Coudln't parse error field from message json.", json);
  json_object *conn = member(json, "connRequest", json_type_object);
  if (!conn) return schema_failure(log, "Coudln't parse connRequest field from message json.", json);

  auto *message = static_cast<rovend_holepunch_session_message_t *>(calloc(1, sizeof(rovend_holepunch_session_message_t)));
  if (!message) return ROVEND_ERR_MEMORY;
  message->action = action_from_text(json_object_get_string(action));
  message->req_id = static_cast<uint16_t>(json_object_get_int64(req_id));
  message->error = static_cast<uint16_t>(json_object_get_int64(error));
  if (json_object_object_length(conn) == 0) {
    *out = message;
    return ROVEND_ERR_SUCCESS;
  }
  auto fail = [&](const char *line) {
    rovend_holepunch_session_message_free(message);
    return schema_failure(log, line, json);
  };
  auto *req = static_cast<rovend_holepunch_connection_request_t *>(calloc(1, sizeof(rovend_holepunch_connection_request_t)));
  if (!req) {
    rovend_holepunch_session_message_free(message);
    return ROVEND_ERR_MEMORY;
  }
  message->conn_request = req;

  json_object *v;
  if (!(v = member(conn, "sid", json_type_int))) return fail("Coudln't parse sid field from connection request json.");
  req->sid = static_cast<uint32_t>(json_object_get_int64(v));
  if (!(v = member(conn, "peerSid", json_type_int)))
    return fail("Coudln't parse peer sid field from connection request json.");
  req->peer_sid = static_cast<uint32_t>(json_object_get_int64(v));
  if (!(v = member(conn, "skey", json_type_string)))
    return fail("Coudln't parse skey field from connection request json.");
  {
    const char *text = json_object_get_string(v);
    size_t size = sizeof(req->skey);
    RovendErrorCode err = rovend_base64_decode(text, strlen(text), req->skey, &size);
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(log, "session_message_parse: Failed to decode skey: '%s'", text);
      rovend_holepunch_session_message_free(message);
      return err;
    }
  }
  if (!(v = member(conn, "natType", json_type_int))) return fail(nullptr);
  req->nat_type = static_cast<uint8_t>(json_object_get_int64(v));
  if (!(v = member(conn, "defaultRouteMacAddr", json_type_string)))
    return fail("Coudln't parse defaultRouteMacAddr field from connection request json.");
  {
    const char *mac = json_object_get_string(v);
    if (strlen(mac) == 17) {
      for (int i = 0; i < 6; i++) {
        const char *p = mac + 3 * i;
        int hi = hex_value(p[0]), lo = hex_value(p[1]);
        if (hi < 0 || lo < 0 || (i < 5 && p[2] != ':')) return fail(nullptr);
        req->default_route_mac_addr[i] = static_cast<uint8_t>(hi * 16 + lo);
      }
    }
  }
  if (!(v = member(conn, "localHashedId", json_type_string)))
    return fail("Coudln't parse localHashedId field from connection request json.");
  {
    const char *text = json_object_get_string(v);
    size_t size = sizeof(req->local_hashed_id);
    RovendErrorCode err = rovend_base64_decode(text, strlen(text), req->local_hashed_id, &size);
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(log, "session_message_parse: Failed to decode localHashedId: '%s'", text);
      rovend_holepunch_session_message_free(message);
      return err;
    }
  }
  json_object *candidates = member(conn, "candidate", json_type_array);
  if (!candidates) return fail("Coudln't parse candidate field from connection request json.");
  size_t count = json_object_array_length(candidates);
  if (count > 0) {
    req->candidates = static_cast<rovend_holepunch_candidate_t *>(calloc(count, sizeof(rovend_holepunch_candidate_t)));
    if (!req->candidates) {
      rovend_holepunch_session_message_free(message);
      return ROVEND_ERR_MEMORY;
    }
  }
  req->num_candidates = count;
  for (size_t i = 0; i < count; i++) {
    json_object *cj = json_object_array_get_idx(candidates, i);
    rovend_holepunch_candidate_t &c = req->candidates[i];
    if (!json_object_is_type(cj, json_type_object)) return fail("Coudln't parse type field from candidate json.");
    if (!(v = member(cj, "type", json_type_string))) return fail("Coudln't parse type field from candidate json.");
    const char *type = json_object_get_string(v);
    c.type = strcmp(type, "LOCAL") == 0     ? ROVEND_HOLEPUNCH_CANDIDATE_TYPE_LOCAL
             : strcmp(type, "STUN") == 0    ? ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STUN
             : strcmp(type, "DERIVED") == 0 ? ROVEND_HOLEPUNCH_CANDIDATE_TYPE_DERIVED
                                            : ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC;
    if (!(v = member(cj, "addr", json_type_string))) return fail("Coudln't parse addr field from candidate json.");
    copy_address(c.addr, json_object_get_string(v));
    if (!(v = member(cj, "mappedAddr", json_type_string)))
      return fail("Coudln't parse mappedAddr field from candidate json.");
    copy_address(c.addr_mapped, json_object_get_string(v));
    if (!(v = member(cj, "port", json_type_int))) return fail("Coudln't parse port field from candidate json.");
    c.port = static_cast<uint16_t>(json_object_get_int64(v));
    if (!(v = member(cj, "mappedPort", json_type_int)))
      return fail("Coudln't parse mapped port field from candidate json.");
    c.port_mapped = static_cast<uint16_t>(json_object_get_int64(v));
  }
  *out = message;
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode wait_for_session_message(rovend_holepunch_session_t *session,
                                         rovend_holepunch_session_message_t **out, uint32_t action_mask) {
  *out = nullptr;
  for (;;) {
    rovend_holepunch_notification_t *notification = nullptr;
    RovendErrorCode err = wait_for_notification(session, ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_MESSAGE_CREATED,
                                                session->timings.session_message_wait_ms, &notification);
    if (err == ROVEND_ERR_TIMEOUT) {
      ROVEND_LOGE(session->log, "Timed out waiting for holepunch session message notification.");
      return ROVEND_ERR_TIMEOUT;
    }
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(session->log, "Failed to wait for holepunch session message notification.");
      return ROVEND_ERR_CANCELED;
    }
    rovend_holepunch_session_message_t *message = nullptr;
    json_object *payload = session_message_get_payload(session->log, notification->json);
    err = payload ? session_message_parse(session->log, payload, &message) : ROVEND_ERR_UNKNOWN;
    json_object_put(payload);
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(session->log, "Failed to parse holepunch session message");
      return err;
    }
    if (message->action == ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_TERMINATE) {
      ROVEND_LOGW(session->log, "Holepunch session received Terminate message, terminating %d",
                  static_cast<int>(message->action));
      rovend_holepunch_session_message_free(message);
      return ROVEND_ERR_CANCELED;
    }
    if (message->action & action_mask) {
      message->notification = notification;
      *out = message;
      return ROVEND_ERR_SUCCESS;
    }
    ROVEND_LOGV(session->log, "Ignoring holepunch session message with action %d", static_cast<int>(message->action));
    rovend_holepunch_session_message_free(message);
    clear_notification(session, notification);
  }
}

void print_candidate(rovend_log_t *log, const rovend_holepunch_candidate_t *c) {
  const char *banner;
  switch (c->type) {
    case ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC: banner = "--------------REMOTE CANDIDATE--------------------"; break;
    case ROVEND_HOLEPUNCH_CANDIDATE_TYPE_LOCAL: banner = "--------------LOCAL CANDIDATE---------------------"; break;
    case ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STUN: banner = "--------------STUN CANDIDATE--------------------"; break;
    case ROVEND_HOLEPUNCH_CANDIDATE_TYPE_DERIVED: banner = "--------------DERIVED CANDIDATE--------------------"; break;
    default: banner = "--------------CANDIDATE TYPE UNKNOWN--------------"; break;
  }
  ROVEND_LOGV(log, "%s", banner);
  ROVEND_LOGV(log, "Address: %s", c->addr);
  ROVEND_LOGV(log, "Mapped Address: %s", c->addr_mapped);
  ROVEND_LOGV(log, "Port: %u", c->port);
  ROVEND_LOGV(log, "Mapped Port: %u", c->port_mapped);
}
