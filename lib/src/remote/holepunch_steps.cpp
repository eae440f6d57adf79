// The steps of a holepunch session that talk to the session services: creating the remote-play session (push-server
// lookup, notification channel, creation request and its notifications), starting it with the chosen console (the PS5
// command or the PS4 wake-up, then the console's join and customData1), and leaving it at the end.
#include "remote/holepunch_internal.h"

#include "rovend/base64.h"
#include "rovend/time.h"

#include <curl/curl.h>
#include <json-c/json.h>
#include <json-c/json_pointer.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kJsonFlags = JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE;
const char kContentType[] = "Content-Type: application/json; charset=utf-8";
const char kUserAgent[] = "User-Agent: RpNetHttpUtilImpl";

// The JSON as the log shows it: pretty, with its secrets masked.
std::string pretty(json_object *json) {
  return holepunch_masked_body(json_object_to_json_string_ext(json, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_NOSLASHESCAPE));
}

json_object *pointer(json_object *json, const char *path) {
  json_object *out = nullptr;
  if (!json || json_pointer_get(json, path, &out) != 0) return nullptr;
  return out;
}

// Parses an answer body; null (after the step's line) when it is no JSON.
json_object *parse_body(rovend_log_t *log, const holepunch_http_result_t &r, const char *failure_line) {
  json_tokener *tok = json_tokener_new();
  if (!tok) {
    ROVEND_LOGE(log, "Couldn't create new json tokener");
    return nullptr;
  }
  json_object *json = json_tokener_parse_ex(tok, r.body ? r.body : "", static_cast<int>(r.body_len));
  if (json && json_tokener_get_error(tok) != json_tokener_success) {
    json_object_put(json);
    json = nullptr;
  }
  json_tokener_free(tok);
  if (!json) ROVEND_LOGE(log, "%s", failure_line);
  return json;
}

std::string hex(const uint8_t *bytes, size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 8-4-4-4-12 hexadecimal digits: the session id goes into a header and an address.
bool uuid_form(const char *text) {
  if (strlen(text) != 36) return false;
  for (int i = 0; i < 36; i++) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : hex_digit(text[i]) < 0) return false;
  }
  return true;
}

bool state_has(rovend_holepunch_session_t *session, uint32_t bits) {
  rovend_mutex_lock(&session->state_mutex);
  bool has = (session->state & bits) == bits;
  rovend_mutex_unlock(&session->state_mutex);
  return has;
}

bool canceled_now(rovend_holepunch_session_t *session) {
  rovend_mutex_lock(&session->cancel_mutex);
  bool canceled = session->canceled;
  rovend_mutex_unlock(&session->cancel_mutex);
  return canceled;
}


struct Headers {
  struct curl_slist *list = nullptr;
  Headers(std::initializer_list<std::string> lines) {
    for (const std::string &l : lines) list = curl_slist_append(list, l.c_str());
  }
  ~Headers() { curl_slist_free_all(list); }
};

RovendErrorCode get_websocket_fqdn(rovend_holepunch_session_t *session) {
  static const char kStep[] = "get_websocket_fqdn";
  std::string url =
      holepunch_url(session, HOLEPUNCH_HOST_PUSH_LOOKUP,
                    "/np/serveraddr?version=2.1&fields=keepAliveStatus&keepAliveStatusType=3", kStep);
  if (url.empty()) return ROVEND_ERR_UNINITIALIZED;
  holepunch_http_result_t r = holepunch_http(session, kStep, "GET", url, nullptr, nullptr);
  if (r.err == ROVEND_ERR_HTTP_NONOK) {
    ROVEND_LOGE(session->log, "get_websocket_fqdn: Fetching websocket FQDN from %s failed with HTTP code %ld",
                url.c_str(), r.status);
    return r.err;
  }
  if (r.err == ROVEND_ERR_NETWORK) {
    ROVEND_LOGE(session->log, "get_websocket_fqdn: Fetching websocket FQDN from %s failed with CURL error %s",
                url.c_str(), holepunch_curl_error(r.curl_code));
    return r.err;
  }
  if (r.err != ROVEND_ERR_SUCCESS) return r.err;
  json_object *json = parse_body(session->log, r, "get_websocket_fqdn: Parsing JSON failed");
  holepunch_http_result_free(&r);
  if (!json) return ROVEND_ERR_UNKNOWN;
  RovendErrorCode err = ROVEND_ERR_SUCCESS;
  json_object *fqdn = nullptr;
  if (!json_object_is_type(json, json_type_object) || !json_object_object_get_ex(json, "fqdn", &fqdn)) {
    ROVEND_LOGE(session->log, "get_websocket_fqdn: JSON does not contain \"fqdn\" field");
    err = ROVEND_ERR_UNKNOWN;
  } else if (!json_object_is_type(fqdn, json_type_string)) {
    ROVEND_LOGE(session->log, "get_websocket_fqdn: JSON \"fqdn\" field is not a string");
    err = ROVEND_ERR_UNKNOWN;
  } else {
    free(session->ws_fqdn);
    session->ws_fqdn = strdup(json_object_get_string(fqdn));
    if (!session->ws_fqdn) err = ROVEND_ERR_MEMORY;
  }
  json_object_put(json);
  return err;
}

RovendErrorCode http_create_session(rovend_holepunch_session_t *session) {
  static const char kStep[] = "http_create_session";
  json_object *push_ctx = json_object_new_object();
  json_object_object_add(push_ctx, "pushContextId", json_object_new_string(session->push_ctx_id));
  json_object *push_ctxs = json_object_new_array();
  json_object_array_add(push_ctxs, push_ctx);
  json_object *member = json_object_new_object();
  json_object_object_add(member, "accountId", json_object_new_string("me"));
  json_object_object_add(member, "deviceUniqueId", json_object_new_string("me"));
  json_object_object_add(member, "platform", json_object_new_string("me"));
  json_object_object_add(member, "pushContexts", push_ctxs);
  json_object *members = json_object_new_array();
  json_object_array_add(members, member);
  json_object *rps = json_object_new_object();
  json_object_object_add(rps, "members", members);
  json_object *list = json_object_new_array();
  json_object_array_add(list, rps);
  json_object *root = json_object_new_object();
  json_object_object_add(root, "remotePlaySessions", list);
  std::string body = json_object_to_json_string_ext(root, kJsonFlags);
  json_object_put(root);

  std::string url =
      holepunch_url(session, HOLEPUNCH_HOST_WEB_API, "/api/sessionManager/v1/remotePlaySessions", kStep);
  if (url.empty()) return ROVEND_ERR_UNINITIALIZED;
  ROVEND_LOGV(session->log, "http_create_session: Sending JSON:\n%s", holepunch_masked_body(body).c_str());
  Headers headers{kContentType};
  holepunch_http_result_t r = holepunch_http(session, kStep, "POST", url, headers.list, body.c_str());
  if (r.err == ROVEND_ERR_HTTP_NONOK) {
    ROVEND_LOGE(session->log, "http_create_session: Creating holepunch session failed with HTTP code %ld", r.status);
    return r.err;
  }
  if (r.err == ROVEND_ERR_NETWORK) {
    ROVEND_LOGE(session->log, "http_create_session: Creating holepunch session failed with CURL error %s",
                holepunch_curl_error(r.curl_code));
    return r.err;
  }
  if (r.err != ROVEND_ERR_SUCCESS) return r.err;
  ROVEND_LOGV(session->log, "http_create_session: Received JSON:\n%s", holepunch_masked_body(r.body, r.body_len).c_str());
  json_object *json = parse_body(session->log, r, "http_create_session: Parsing JSON failed");
  holepunch_http_result_free(&r);
  if (!json) return ROVEND_ERR_UNKNOWN;

  json_object *session_id = pointer(json, "/remotePlaySessions/0/sessionId");
  json_object *account_id = pointer(json, "/remotePlaySessions/0/members/0/accountId");
  bool account_ok = account_id && (json_object_is_type(account_id, json_type_int) ||
                                   json_object_is_type(account_id, json_type_string));
  int64_t account = 0;
  if (account_ok && json_object_is_type(account_id, json_type_string)) {
    const char *text = json_object_get_string(account_id);
    char *end = nullptr;
    errno = 0;
    account = strtoll(text, &end, 10);
    account_ok = *text && end && *end == '\0' && errno == 0;
  } else if (account_ok) {
    account = json_object_get_int64(account_id);
  }
  if (!session_id || !json_object_is_type(session_id, json_type_string) || !account_ok) {
    ROVEND_LOGE(session->log, "http_create_session: Unexpected JSON schema, could not parse sessionId and accountId.");
    ROVEND_LOGV(session->log, "%s", pretty(json).c_str());
    json_object_put(json);
    return ROVEND_ERR_UNKNOWN;
  }
  const char *id = json_object_get_string(session_id);
  if (!uuid_form(id)) {
    ROVEND_LOGE(session->log, "http_create_session: Unexpected JSON schema, sessionId is not a UUIDv4, was '%s'.", id);
    json_object_put(json);
    return ROVEND_ERR_UNKNOWN;
  }
  rovend_mutex_lock(&session->state_mutex);  // the notification thread reads it
  memcpy(session->session_id, id, 36);
  session->session_id[36] = '\0';
  rovend_mutex_unlock(&session->state_mutex);
  std::string header = std::string("X-PSN-SESSION-MANAGER-SESSION-IDS: ") + session->session_id;
  free(session->session_ids_header);
  session->session_ids_header = strdup(header.c_str());
  session->account_id = account;
  json_object_put(json);
  return session->session_ids_header ? ROVEND_ERR_SUCCESS : ROVEND_ERR_MEMORY;
}

RovendErrorCode http_start_session(rovend_holepunch_session_t *session) {
  static const char kStep[] = "http_start_session";
  char data1[25], data2[25];
  RovendErrorCode err = rovend_base64_encode(session->data1, sizeof(session->data1), data1, sizeof(data1));
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "http_start_session: Could not encode data1 into base64.");
    return err;
  }
  err = rovend_base64_encode(session->data2, sizeof(session->data2), data2, sizeof(data2));
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "http_start_session: Could not encode data2 into base64.");
    return err;
  }
  json_object *params = json_object_new_object();
  json_object_object_add(params, "accountId", json_object_new_int64(session->account_id));
  json_object_object_add(params, "roomId", json_object_new_int(0));
  json_object_object_add(params, "sessionId", json_object_new_string(session->session_id));
  json_object_object_add(params, "clientType", json_object_new_string("Windows"));
  json_object_object_add(params, "data1", json_object_new_string(data1));
  json_object_object_add(params, "data2", json_object_new_string(data2));
  std::string initial = json_object_to_json_string_ext(params, kJsonFlags);
  json_object_put(params);

  json_object *parameters = json_object_new_object();
  json_object_object_add(parameters, "initialParams", json_object_new_string(initial.c_str()));
  json_object *detail = json_object_new_object();
  json_object_object_add(detail, "commandType", json_object_new_string("remotePlay"));
  json_object_object_add(detail, "duid",
                         json_object_new_string(hex(session->console_duid, sizeof(session->console_duid)).c_str()));
  json_object_object_add(detail, "messageDestination", json_object_new_string("SQS"));
  json_object_object_add(detail, "parameters", parameters);
  json_object_object_add(detail, "platform", json_object_new_string("PS5"));
  json_object *root = json_object_new_object();
  json_object_object_add(root, "commandDetail", detail);
  std::string body = json_object_to_json_string_ext(root, kJsonFlags);
  json_object_put(root);

  std::string url =
      holepunch_url(session, HOLEPUNCH_HOST_WEB_API, "/api/cloudAssistedNavigation/v2/users/me/commands", kStep);
  if (url.empty()) return ROVEND_ERR_UNINITIALIZED;
  ROVEND_LOGV(session->log, "http_start_session: Sending JSON:\n%s", holepunch_masked_body(body).c_str());
  Headers headers{kContentType, kUserAgent};
  holepunch_http_result_t r = holepunch_http(session, kStep, "POST", url, headers.list, body.c_str());
  if (r.err == ROVEND_ERR_HTTP_NONOK) {
    ROVEND_LOGE(session->log, "http_start_session: Starting holepunch session failed with HTTP code %ld.", r.status);
    ROVEND_LOGV(session->log, "Request Body: %s.", holepunch_masked_body(body).c_str());
    ROVEND_LOGV(session->log, "Response Body: %s.", holepunch_masked_body(r.body, r.body_len).c_str());
    return r.err;
  }
  if (r.err == ROVEND_ERR_NETWORK) {
    ROVEND_LOGE(session->log, "http_start_session: Starting holepunch session failed with CURL error %s.",
                holepunch_curl_error(r.curl_code));
    return r.err;
  }
  if (r.err != ROVEND_ERR_SUCCESS) return r.err;
  ROVEND_LOGV(session->log, "http_start_session: Received JSON:\n%s", holepunch_masked_body(r.body, r.body_len).c_str());
  holepunch_http_result_free(&r);
  holepunch_add_state(session, ROVEND_HOLEPUNCH_STATE_DATA_SENT | ROVEND_HOLEPUNCH_STATE_STARTED);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode http_ps4_session_wakeup(rovend_holepunch_session_t *session) {
  static const char kStep[] = "http_ps4_session_wakeup";
  std::string lookup = holepunch_url(session, HOLEPUNCH_HOST_ACCOUNT, "/asm/v1/apps/me/baseUrls/userProfile", kStep);
  if (lookup.empty()) return ROVEND_ERR_UNINITIALIZED;
  std::string profile_url;
  {
    Headers headers{"Host: " + session->account_host, "Connection: Keep-Alive", kContentType, kUserAgent};
    holepunch_http_result_t r = holepunch_http(session, kStep, "GET", lookup, headers.list, nullptr);
    if (r.err == ROVEND_ERR_HTTP_NONOK) {
      ROVEND_LOGE(session->log,
                  "http_ps4_session_wakeup: Retrieving profile information for PS4 wakeup command failed with HTTP "
                  "code %ld.",
                  r.status);
      ROVEND_LOGV(session->log, "Response Body: %s.", holepunch_masked_body(r.body, r.body_len).c_str());
      return r.err;
    }
    if (r.err == ROVEND_ERR_NETWORK) {
      ROVEND_LOGE(session->log,
                  "http_ps4_session_wakeup: Retrieving profile information for PS4 wakeup command failed with CURL "
                  "error %s",
                  holepunch_curl_error(r.curl_code));
      return r.err;
    }
    if (r.err != ROVEND_ERR_SUCCESS) return r.err;
    ROVEND_LOGV(session->log, "http_ps4_session_wakeup: Received JSON:\n%s", holepunch_masked_body(r.body, r.body_len).c_str());
    json_object *json = parse_body(session->log, r, "http_ps4_session_wakeup: Parsing JSON failed");
    holepunch_http_result_free(&r);
    if (!json) return ROVEND_ERR_UNKNOWN;
    json_object *url = pointer(json, "/url");
    if (!url || !json_object_is_type(url, json_type_string)) {
      ROVEND_LOGE(session->log, "http_ps4_session_wakeup: Unexpected JSON schema, could not parse user profile url");
      ROVEND_LOGV(session->log, "%s", pretty(json).c_str());
      json_object_put(json);
      return ROVEND_ERR_UNKNOWN;
    }
    const char *text = json_object_get_string(url);
    if (!text) {
      ROVEND_LOGE(session->log, "http_ps4_session_wakeup: Could not extract user profile url string.");
      json_object_put(json);
      return ROVEND_ERR_UNKNOWN;
    }
    profile_url = text;
    json_object_put(json);
  }
  if (profile_url.size() > 127) {
    ROVEND_LOGE(session->log, "http_ps4_session_wakeup: user profile url too long (%zu bytes), rejecting",
                profile_url.size());
    return ROVEND_ERR_UNKNOWN;
  }
  std::string host = holepunch_url_host(profile_url);
  // The account's token goes to an address named by the service only over TLS.
  bool tls = profile_url.compare(0, 8, "https://") == 0;
  if (!tls)
    ROVEND_LOGW(session->log, "http_ps4_session_wakeup: user profile url is not https, sending the wake-up without "
                              "the account's authorization");
  std::string address = profile_url + "/v1/users/" + holepunch_path_segment(session->online_id ? session->online_id : "") +
                        "/remoteConsole/wakeUp?platform=PS4";

  char data1[25], data2[25];
  if (rovend_base64_encode(session->data1, sizeof(session->data1), data1, sizeof(data1)) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "http_ps4_session_wakeup: Could not encode data1 into base64.");
    return ROVEND_ERR_BUF_TOO_SMALL;
  }
  if (rovend_base64_encode(session->data2, sizeof(session->data2), data2, sizeof(data2)) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "http_ps4_session_wakeup: Could not encode data2 into base64.");
    return ROVEND_ERR_BUF_TOO_SMALL;
  }
  std::string body = std::string("{\"data\":{\"clientType\":\"Windows\",\"data1\":") + holepunch_json_quote(data1) +
                     ",\"data2\":" + holepunch_json_quote(data2) +
                     ",\"roomId\": 0,\"protocolVer\":\"10.0\",\"sessionId\":" +
                     holepunch_json_quote(session->session_id) + "},\"dataTypeSuffix\":\"remotePlay\"}";
  ROVEND_LOGV(session->log, "http_ps4_session_wakeup: Sending JSON:\n%s", holepunch_masked_body(body).c_str());
  Headers headers{"Host: " + host, "Connection: Keep-Alive", kContentType, kUserAgent};
  holepunch_http_result_t r = holepunch_http(session, kStep, "POST", address, headers.list, body.c_str(), tls);
  if (r.err == ROVEND_ERR_HTTP_NONOK) {
    ROVEND_LOGE(session->log, "http_ps4_session_wakeup: Waking up ps4 console failed with HTTP code %ld.", r.status);
    ROVEND_LOGV(session->log, "Request Body: %s.", holepunch_masked_body(body).c_str());
    ROVEND_LOGV(session->log, "Response Body: %s.", holepunch_masked_body(r.body, r.body_len).c_str());
    if (r.status == 404)
      ROVEND_LOGE(session->log,
                  "http_ps4_session_wakeup: Please make sure PS4 is registered to your account and on or in rest mode.");
    return r.err;
  }
  if (r.err == ROVEND_ERR_NETWORK) {
    ROVEND_LOGE(session->log, "http_ps4_session_wakeup: Waking up ps4 console failed with CURL error %s",
                holepunch_curl_error(r.curl_code));
    return r.err;
  }
  if (r.err != ROVEND_ERR_SUCCESS) return r.err;
  ROVEND_LOGV(session->log, "http_ps4_session_wakeup: Received JSON:\n%s", holepunch_masked_body(r.body, r.body_len).c_str());
  holepunch_http_result_free(&r);
  holepunch_add_state(session, ROVEND_HOLEPUNCH_STATE_DATA_SENT | ROVEND_HOLEPUNCH_STATE_STARTED);
  return ROVEND_ERR_SUCCESS;
}

// Reads one notification of the creation step (state mutex held).
RovendErrorCode take_creation_notification(rovend_holepunch_session_t *session, rovend_holepunch_notification_t *n) {
  if (n->type == ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_CREATED) {
    session->state |= ROVEND_HOLEPUNCH_STATE_CREATED;
    ROVEND_LOGV(session->log, "rovend_holepunch_session_create: Holepunch session created.");
    json_object *online_id = pointer(n->json, "/to/onlineId");
    if (!online_id || !json_object_is_type(online_id, json_type_string)) {
      ROVEND_LOGE(session->log, "rovend_holepunch_session_create: JSON does not contain member with online Id of user");
      ROVEND_LOGV(session->log, "rovend_holepunch_session_create: JSON was:\n%s", pretty(n->json).c_str());
      return ROVEND_ERR_UNKNOWN;
    }
    char *copy = strdup(json_object_get_string(online_id));
    if (!copy) {
      ROVEND_LOGE(session->log, "rovend_holepunch_session_create: could not allocate space for PSN online id string.");
      return ROVEND_ERR_MEMORY;
    }
    free(session->online_id);
    session->online_id = copy;
    return ROVEND_ERR_SUCCESS;
  } else if (n->type == ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_CREATED) {
    session->state |= ROVEND_HOLEPUNCH_STATE_CLIENT_JOINED;
    ROVEND_LOGV(session->log, "rovend_holepunch_session_create: Client joined.");
    return ROVEND_ERR_SUCCESS;
  }
  ROVEND_LOGE(session->log, "rovend_holepunch_session_create: Got unexpected notification of type %d",
              static_cast<int>(n->type));
  return ROVEND_ERR_UNKNOWN;
}

// Reads one notification of the start step (state mutex held).
RovendErrorCode take_start_notification(rovend_holepunch_session_t *session, rovend_holepunch_notification_t *n) {
  if (n->type == ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_CREATED) {
    json_object *duid = pointer(n->json, "/body/data/members/0/deviceUniqueId");
    if (!duid || !json_object_is_type(duid, json_type_string)) {
      ROVEND_LOGE(session->log,
                  "rovend_holepunch_session_start: JSON does not contain member with a deviceUniqueId string field!");
      ROVEND_LOGV(session->log, "rovend_holepunch_session_start: JSON was:\n%s", pretty(n->json).c_str());
      return ROVEND_ERR_UNKNOWN;
    }
    const char *text = json_object_get_string(duid);
    size_t len = strlen(text);
    if (len != 64) {
      ROVEND_LOGE(session->log,
                  "rovend_holepunch_session_start: \"deviceUniqueId\" has unexpected length, got %zu, expected 64", len);
      return ROVEND_ERR_UNKNOWN;
    }
    uint8_t bytes[32];
    if (!holepunch_hex_to_bytes(text, 32, bytes)) {
      ROVEND_LOGE(session->log, "rovend_holepunch_session_start: Could not convert member duid to bytes");
      return ROVEND_ERR_UNKNOWN;
    }
    if (session->console_type == ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5) {
      if (memcmp(bytes, session->console_duid, 32) != 0) {
        ROVEND_LOGE(session->log, "rovend_holepunch_session_start: holepunch session does not contain console");
        return ROVEND_ERR_UNKNOWN;
      }
    } else {
      memcpy(session->console_duid, bytes, 32);
    }
    session->state |= ROVEND_HOLEPUNCH_STATE_CONSOLE_JOINED;
  } else if (n->type == ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_CUSTOM_DATA1_UPDATED) {
    json_object *custom = pointer(n->json, "/body/data/customData1");
    if (!custom || !json_object_is_type(custom, json_type_string)) {
      ROVEND_LOGE(session->log, "rovend_holepunch_session_start: JSON does not contain \"customData1\" string field");
      ROVEND_LOGV(session->log, "rovend_holepunch_session_start: JSON was:\n%s", pretty(n->json).c_str());
      return ROVEND_ERR_UNKNOWN;
    }
    const char *text = json_object_get_string(custom);
    size_t len = strlen(text);
    if (len != 32) {
      ROVEND_LOGE(session->log,
                  "rovend_holepunch_session_start: \"customData1\" has unexpected length, got %zu, expected 32", len);
      return ROVEND_ERR_UNKNOWN;
    }
    uint8_t bytes[16];
    RovendErrorCode err = decode_customdata1(session->log, text, len, bytes);
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(session->log, "rovend_holepunch_session_start: Failed to decode \"customData1\": '%s' with error %s",
                  text, rovend_error_string(err));
      return err;
    }
    memcpy(session->custom_data1, bytes, 16);
    session->state |= ROVEND_HOLEPUNCH_STATE_CUSTOMDATA1_RECEIVED;
  } else {
    ROVEND_LOGE(session->log, "rovend_holepunch_session_start: Got unexpected notification of type %d",
                static_cast<int>(n->type));
    return ROVEND_ERR_UNKNOWN;
  }
  return ROVEND_ERR_SUCCESS;
}

// Waits for the notifications of a step until all of `bits` are set; take() reads each under the state mutex.
RovendErrorCode await_notifications(rovend_holepunch_session_t *session, const char *step, uint16_t types,
                                    uint32_t bits, RovendErrorCode timeout_code, const char *timeout_line,
                                    bool versioned_check,
                                    RovendErrorCode (*take)(rovend_holepunch_session_t *,
                                                            rovend_holepunch_notification_t *)) {
  while (!state_has(session, bits)) {
    rovend_holepunch_notification_t *n = nullptr;
    RovendErrorCode err = wait_for_notification(session, types, session->timings.join_wait_ms, &n);
    if (err == ROVEND_ERR_TIMEOUT) {
      ROVEND_LOGE(session->log, "%s", timeout_line);
      return timeout_code;
    }
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGI(session->log, "%s: canceled", step);
      return err;
    }
    rovend_mutex_lock(&session->state_mutex);
    err = take(session, n);
    clear_notification(session, n);
    if (err == ROVEND_ERR_SUCCESS) err = holepunch_check_canceled(session, step);
    if (err == ROVEND_ERR_SUCCESS) log_session_state(session);
    rovend_mutex_unlock(&session->state_mutex);
    if (err != ROVEND_ERR_SUCCESS) return err;
    // diagnostics only; made outside the state lock so the notification thread is not held up by it
    http_check_session(session, versioned_check);
  }
  return ROVEND_ERR_SUCCESS;
}

// The PS5 command or the PS4 wake-up.
RovendErrorCode send_start(rovend_holepunch_session_t *session, const uint8_t *console_uid) {
  RovendErrorCode err;
  if (session->console_type == ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5) {
    std::string duid = hex(console_uid, 32);
    ROVEND_LOGV(session->log, "rovend_holepunch_session_start: Starting holepunch session %s for the PS5 console with duid %s",
                session->session_id, duid.c_str());
    memcpy(session->console_duid, console_uid, 32);
    err = http_start_session(session);
    if (err != ROVEND_ERR_SUCCESS) {
      // the console was not asked: the offer prepared for it and its saved local candidates go
      holepunch_offer_consume(session);
      ROVEND_LOGE(session->log, "rovend_holepunch_session_start: Starting holepunch session for PS5 failed with error %d",
                  static_cast<int>(err));
    }
    return err;
  }
  ROVEND_LOGV(session->log,
              "rovend_holepunch_session_start: Starting holepunch session %s for the Main PS4 console registered to "
              "your PlayStation account",
              session->session_id);
  err = http_ps4_session_wakeup(session);
  if (err != ROVEND_ERR_SUCCESS)
    ROVEND_LOGE(session->log, "rovend_holepunch_session_start: Starting holepunch session for PS4 failed with error %d",
                static_cast<int>(err));
  return err;
}

}  // namespace

bool holepunch_hex_to_bytes(const char *text, size_t pairs, uint8_t *out) {
  for (size_t i = 0; i < pairs; i++) {
    int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

std::string holepunch_json_quote(const char *text) {
  json_object *s = json_object_new_string(text ? text : "");
  std::string out = json_object_to_json_string_ext(s, kJsonFlags);
  json_object_put(s);
  return out;
}

std::string holepunch_url_host(const std::string &url) {
  std::string host = url;
  size_t at = host.find("https://");
  if (at != std::string::npos) {
    host.erase(at, 8);
  } else if ((at = host.find("http://")) != std::string::npos) {
    host.erase(at, 7);
  }
  for (char stop : {'/', '?', '#'}) {
    size_t p = host.find(stop);
    if (p != std::string::npos) host.erase(p);
  }
  return host;
}

RovendErrorCode decode_customdata1(rovend_log_t *log, const char *text, size_t length, uint8_t out[16]) {
  // Each pass gives at most three bytes for every four characters.
  std::vector<uint8_t> once(length / 4 * 3 + 3);
  size_t once_size = once.size();
  RovendErrorCode err = rovend_base64_decode(text, length, once.data(), &once_size);
  if (err != ROVEND_ERR_SUCCESS) return err;
  std::vector<uint8_t> twice(once_size / 4 * 3 + 3);
  size_t twice_size = twice.size();
  err = rovend_base64_decode(reinterpret_cast<const char *>(once.data()), once_size, twice.data(), &twice_size);
  if (err != ROVEND_ERR_SUCCESS) return err;
  if (twice_size < 16) return ROVEND_ERR_UNKNOWN;
  if (twice_size > 20) {
    ROVEND_LOGV(log, "decode_customdata1: customData1 decoded to %zu bytes (max %zu)", twice_size, size_t{20});
    return ROVEND_ERR_UNKNOWN;
  }
  if (twice_size > 16)
    ROVEND_LOGI(log, "decode_customdata1: customData1 contains %zu extra byte(s); ignoring extras", twice_size - 16);
  memcpy(out, twice.data(), 16);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_holepunch_session_create(rovend_holepunch_session session) {
  static const char kStep[] = "rovend_holepunch_session_create";
  if (!session) return ROVEND_ERR_UNINITIALIZED;
  if (session->ws_thread_started) {
    // the channel of an earlier creation still runs and reads the server name
    ROVEND_LOGE(session->log, "rovend_holepunch_session_create: Holepunch session already created");
    return ROVEND_ERR_UNKNOWN;
  }
  RovendErrorCode err;
  if (session->ws_fqdn_override) {
    char *copy = strdup(session->ws_fqdn_override);
    if (!copy) return ROVEND_ERR_MEMORY;
    free(session->ws_fqdn);
    session->ws_fqdn = copy;
    ROVEND_LOGW(session->log, "rovend_holepunch_session_create: using overridden websocket FQDN %s", session->ws_fqdn);
  } else if ((err = get_websocket_fqdn(session)) != ROVEND_ERR_SUCCESS) {
    return err;
  }
  if ((err = holepunch_check_canceled(session, kStep)) != ROVEND_ERR_SUCCESS) return err;

  if ((err = holepunch_websocket_start(session)) != ROVEND_ERR_SUCCESS) return err;
  ROVEND_LOGV(session->log, "rovend_holepunch_session_create: Created websocket thread");

  uint64_t limit = session->timings.websocket_open_wait_ms;
  uint64_t deadline = rovend_time_now_monotonic_ms() + limit;
  rovend_mutex_lock(&session->state_mutex);
  while (!(session->state & (ROVEND_HOLEPUNCH_STATE_WS_OPEN | ROVEND_HOLEPUNCH_STATE_WS_FAILED))) {
    uint64_t now = rovend_time_now_monotonic_ms();
    if (now >= deadline) {
      rovend_mutex_unlock(&session->state_mutex);
      ROVEND_LOGE(session->log,
                  "rovend_holepunch_session_create: Timed out after %d seconds waiting for the push notification "
                  "websocket to open",
                  static_cast<int>(limit / 1000));
      holepunch_websocket_stop(session);
      return ROVEND_ERR_TIMEOUT;
    }
    ROVEND_LOGV(session->log, "rovend_holepunch_session_create: Waiting for websocket to open...");
    rovend_cond_timedwait(&session->state_cond, &session->state_mutex, deadline - now);
    if (canceled_now(session)) break;
  }
  bool open = session->state & ROVEND_HOLEPUNCH_STATE_WS_OPEN;
  rovend_mutex_unlock(&session->state_mutex);

  if ((err = holepunch_check_canceled(session, kStep)) != ROVEND_ERR_SUCCESS) return err;
  if (!open) {
    ROVEND_LOGE(session->log, "rovend_holepunch_session_create: Push notification websocket failed to open");
    return ROVEND_ERR_NETWORK;
  }

  if ((err = http_create_session(session)) != ROVEND_ERR_SUCCESS) return err;
  ROVEND_LOGV(session->log, "rovend_holepunch_session_create: Sent holepunch session creation request");
  if ((err = holepunch_check_canceled(session, kStep)) != ROVEND_ERR_SUCCESS) return err;

  return await_notifications(
      session, kStep, ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_CREATED | ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_CREATED,
      ROVEND_HOLEPUNCH_STATE_CREATED | ROVEND_HOLEPUNCH_STATE_CLIENT_JOINED, ROVEND_ERR_TIMEOUT,
      "rovend_holepunch_session_create: Timed out waiting for holepunch session creation notifications.", true,
      take_creation_notification);
}

RovendErrorCode rovend_holepunch_session_start(rovend_holepunch_session session, const uint8_t *console_uid,
                                               RovendHolepunchConsoleType console_type) {
  static const char kStep[] = "rovend_holepunch_session_start";
  if (!session) return ROVEND_ERR_UNINITIALIZED;
  rovend_mutex_lock(&session->state_mutex);
  if (!(session->state & ROVEND_HOLEPUNCH_STATE_CREATED)) {
    rovend_mutex_unlock(&session->state_mutex);
    ROVEND_LOGE(session->log, "rovend_holepunch_session_start: Holepunch session not created yet");
    return ROVEND_ERR_UNINITIALIZED;
  }
  if (session->state & ROVEND_HOLEPUNCH_STATE_STARTED) {
    rovend_mutex_unlock(&session->state_mutex);
    ROVEND_LOGE(session->log, "rovend_holepunch_session_start: Holepunch session already started");
    return ROVEND_ERR_UNKNOWN;
  }
  session->console_type = console_type;
  rovend_mutex_unlock(&session->state_mutex);
  if (console_type == ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5 && !console_uid) return ROVEND_ERR_INVALID_DATA;

  RovendErrorCode err = send_start(session, console_uid);
  if (err != ROVEND_ERR_SUCCESS) return err;
  if ((err = holepunch_check_canceled(session, kStep)) != ROVEND_ERR_SUCCESS) return err;

  return await_notifications(
      session, kStep,
      ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_CREATED | ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_CUSTOM_DATA1_UPDATED,
      ROVEND_HOLEPUNCH_STATE_CONSOLE_JOINED | ROVEND_HOLEPUNCH_STATE_CUSTOMDATA1_RECEIVED, ROVEND_ERR_HOST_DOWN,
      "rovend_holepunch_session_start: Timed out waiting for holepunch session start notifications.", false,
      take_start_notification);
}

namespace {

// Leaves the session at the session manager and waits for the service to confirm it.
void leave_session(rovend_holepunch_session_t *session) {
  static const char kStep[] = "delete_session";
  std::string path = "/api/sessionManager/v1/remotePlaySessions/" + holepunch_path_segment(session->session_id) +
                     "/members/me";
  std::string url = holepunch_url(session, HOLEPUNCH_HOST_WEB_API, path.c_str(), kStep);
  bool left = false;
  if (!url.empty()) {
    Headers headers{kContentType};
    holepunch_http_result_t r = holepunch_http(session, kStep, "DELETE", url, headers.list, nullptr);
    if (r.err == ROVEND_ERR_HTTP_NONOK)
      ROVEND_LOGE(session->log,
                  "http_send_session_message: Sending holepunch session message failed with HTTP code %ld.", r.status);
    else if (r.err == ROVEND_ERR_NETWORK)
      ROVEND_LOGE(session->log,
                  "http_send_session_message: Sending holepunch session message failed with CURL error %s.",
                  holepunch_curl_error(r.curl_code));
    left = r.err == ROVEND_ERR_SUCCESS;
    holepunch_http_result_free(&r);
  }
  if (!left) ROVEND_LOGE(session->log, "Couldn't remove our holepunch session gracefully from PlayStation servers.");

  rovend_holepunch_notification_t *n = nullptr;
  RovendErrorCode err = wait_for_notification(
      session, ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_DELETED | ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_DELETED,
      session->timings.deletion_wait_ms, &n);
  if (err == ROVEND_ERR_TIMEOUT) {
    ROVEND_LOGE(session->log, "rovend_holepunch_session_fini: Timed out waiting for holepunch session deletion notifications.");
  } else if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "rovend_holepunch_session_fini: Failed to wait for holepunch session deletion notifications.");
  } else if (n->type & (ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_MEMBER_DELETED |
                        ROVEND_HOLEPUNCH_NOTIFICATION_TYPE_SESSION_DELETED)) {
    holepunch_add_state(session, ROVEND_HOLEPUNCH_STATE_DELETED);
    ROVEND_LOGI(session->log, "rovend_holepunch_session_fini: Holepunch session deleted.");
    clear_notification(session, n);
  } else {
    ROVEND_LOGE(session->log, "rovend_holepunch_session_fini: Got unexpected notification of type %d",
                static_cast<int>(n->type));
  }
}

}  // namespace

void rovend_holepunch_session_fini(rovend_holepunch_session session) {
  if (!session) return;
  rovend_mutex_lock(&session->state_mutex);
  bool open = session->ws_open;
  rovend_mutex_unlock(&session->state_mutex);
  if (open && session->ws_thread_started) leave_session(session);
  holepunch_session_release(session);
}
