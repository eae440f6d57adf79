// Around the holepunch session: the account's consoles from cloud navigation, the client device id, the settings the
// client applies to a new session, and the getters through which the library session takes the punched sockets, the
// console's address and ctrl port and the registration material.
#include "remote/holepunch_internal.h"

#include "rovend/random.h"

#include <curl/curl.h>
#include <json-c/json.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char kListStep[] = "rovend_holepunch_list_devices";

// The first 64 characters as hex pairs into up to 32 bytes, the rest zero.
bool duid_to_bytes(const char *text, uint8_t out[32]) {
  memset(out, 0, 32);
  size_t len = strnlen(text, 64);
  return len % 2 == 0 && holepunch_hex_to_bytes(text, len / 2, out);
}

// At most 31 bytes of a name, not cutting a UTF-8 character in two.
void copy_name(char out[32], const char *name) {
  size_t n = strnlen(name, 31);
  if (strlen(name) > 31)
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) n--;
  memcpy(out, name, n);
  out[n] = '\0';
}

json_object *typed(json_object *obj, const char *key, json_type type, rovend_log_t *log, bool *missing) {
  json_object *value = nullptr;
  if (!json_object_object_get_ex(obj, key, &value)) {
    ROVEND_LOGE(log, "rovend_holepunch_list_devices: JSON does not contain \"%s\" field", key);
    *missing = true;
    return nullptr;
  }
  if (!json_object_is_type(value, type)) {
    const char *kind = type == json_type_array ? "an array" : type == json_type_object ? "an object" : "a string";
    ROVEND_LOGE(log, "rovend_holepunch_list_devices: JSON \"%s\" field is not %s", key, kind);
    *missing = true;
    return nullptr;
  }
  return value;
}

bool read_device(json_object *element, rovend_holepunch_device_info_t *device, rovend_log_t *log) {
  bool bad = false;
  if (!json_object_is_type(element, json_type_object)) {
    ROVEND_LOGE(log, "rovend_holepunch_list_devices: JSON does not contain \"duid\" field");
    return false;
  }
  json_object *duid = typed(element, "duid", json_type_string, log, &bad);
  if (bad) return false;
  if (!duid_to_bytes(json_object_get_string(duid), device->device_uid)) {
    ROVEND_LOGE(log, "rovend_holepunch_list_devices: Could not convert duid to bytes");
    return false;
  }
  json_object *info = typed(element, "device", json_type_object, log, &bad);
  if (bad) return false;
  json_object *features = typed(info, "enabledFeatures", json_type_array, log, &bad);
  if (bad) return false;
  device->remoteplay_enabled = false;
  for (size_t i = 0; i < json_object_array_length(features); i++) {
    json_object *f = json_object_array_get_idx(features, i);
    if (json_object_is_type(f, json_type_string) && strcmp(json_object_get_string(f), "remotePlay") == 0)
      device->remoteplay_enabled = true;
  }
  json_object *name = typed(info, "name", json_type_string, log, &bad);
  if (bad) return false;
  copy_name(device->device_name, json_object_get_string(name));
  device->type = ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5;
  return true;
}

}  // namespace

RovendErrorCode rovend_holepunch_list_devices(const char *access_token, RovendHolepunchConsoleType console_type,
                                              rovend_holepunch_device_info_t **devices, size_t *device_count,
                                              rovend_log_t *log) {
  if (!devices || !device_count) return ROVEND_ERR_INVALID_DATA;
  *devices = nullptr;
  *device_count = 0;
  if (console_type != ROVEND_HOLEPUNCH_CONSOLE_TYPE_PS5) {
    ROVEND_LOGW(log, "Only PS5 is supported by the list devices function!");
    return ROVEND_ERR_INVALID_DATA;
  }
  holepunch_services_t services = holepunch_services_current();
  if (services.web_api_host.empty()) {
    ROVEND_LOGE(log, "rovend_holepunch_list_devices: the PSN web API host is not set");
    return ROVEND_ERR_UNINITIALIZED;
  }
  std::string url = "https://" + services.web_api_host +
                    "/api/cloudAssistedNavigation/v2/users/me/clients?platform=PS5&includeFields=device&limit=10"
                    "&offset=0";
  std::string auth = std::string("Authorization: Bearer ") + (access_token ? access_token : "");
  struct curl_slist *headers = curl_slist_append(nullptr, "Accept-Language: jp");
  headers = curl_slist_append(headers, auth.c_str());
  holepunch_transfer_t req;
  req.log = log;
  req.step = kListStep;
  req.url = url;
  req.headers = headers;
  req.timeout_ms = 5000;
  req.ca_file = services.ca_file;
  req.ca_dir = services.ca_dir;
  holepunch_http_result_t r = holepunch_transfer(req);
  curl_slist_free_all(headers);
  if (r.err == ROVEND_ERR_SUCCESS && r.status != 200) r.err = ROVEND_ERR_HTTP_NONOK;
  if (r.err == ROVEND_ERR_HTTP_NONOK) {
    ROVEND_LOGE(log, "rovend_holepunch_list_devices: Fetching device list from %s failed with HTTP code %ld",
                url.c_str(), r.status);
    ROVEND_LOGV(log, "Response Body: %s.", holepunch_masked_body(r.body, r.body_len).c_str());
    holepunch_http_result_free(&r);
    return ROVEND_ERR_HTTP_NONOK;
  }
  if (r.err == ROVEND_ERR_NETWORK) {
    ROVEND_LOGE(log, "rovend_holepunch_list_devices: Fetching device list from %s failed with CURL error %s",
                url.c_str(), holepunch_curl_error(r.curl_code));
    return r.err;
  }
  if (r.err != ROVEND_ERR_SUCCESS) return r.err;

  json_tokener *tok = json_tokener_new();
  if (!tok) {
    ROVEND_LOGE(log, "Couldn't create new json tokener");
    holepunch_http_result_free(&r);
    return ROVEND_ERR_UNKNOWN;
  }
  json_object *json = json_tokener_parse_ex(tok, r.body ? r.body : "", static_cast<int>(r.body_len));
  bool parsed = json && json_tokener_get_error(tok) == json_tokener_success;
  json_tokener_free(tok);
  holepunch_http_result_free(&r);
  if (!parsed) {
    json_object_put(json);
    ROVEND_LOGE(log, "rovend_holepunch_list_devices: Parsing JSON failed");
    return ROVEND_ERR_UNKNOWN;
  }
  bool bad = false;
  json_object *clients = nullptr;
  if (json_object_is_type(json, json_type_object)) {
    clients = typed(json, "clients", json_type_array, log, &bad);
  } else {
    ROVEND_LOGE(log, "rovend_holepunch_list_devices: JSON does not contain \"clients\" field");
    bad = true;
  }
  if (bad) {
    json_object_put(json);
    return ROVEND_ERR_UNKNOWN;
  }
  ROVEND_LOGV(log, "PS5 devices: ");
  ROVEND_LOGV(log, "rovend_holepunch_list_devices: retrieved devices \n%s",
              holepunch_masked_body(json_object_to_json_string_ext(
                                        clients, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_NOSLASHESCAPE))
                  .c_str());
  size_t count = json_object_array_length(clients);
  auto *list = static_cast<rovend_holepunch_device_info_t *>(
      calloc(count ? count : 1, sizeof(rovend_holepunch_device_info_t)));
  if (!list) {
    ROVEND_LOGE(log, "rovend_holepunch_list_devices: Memory could not be allocated for %zu devices", count);
    json_object_put(json);
    return ROVEND_ERR_MEMORY;
  }
  for (size_t i = 0; i < count; i++) {
    if (!read_device(json_object_array_get_idx(clients, i), &list[i], log)) {
      free(list);
      json_object_put(json);
      return ROVEND_ERR_UNKNOWN;
    }
  }
  json_object_put(json);
  *devices = list;
  *device_count = count;
  return ROVEND_ERR_SUCCESS;
}

void rovend_holepunch_free_device_list(rovend_holepunch_device_info_t **devices) {
  if (!devices) return;
  free(*devices);
  *devices = nullptr;
}

RovendErrorCode rovend_holepunch_generate_client_device_uid(char *out, size_t *size) {
  if (!out || !size) return ROVEND_ERR_INVALID_DATA;
  if (*size <= 48) return ROVEND_ERR_BUF_TOO_SMALL;
  uint8_t random[16];
  RovendErrorCode err = rovend_random_bytes_crypt(random, sizeof(random));
  if (err != ROVEND_ERR_SUCCESS) return err;
  static const char kHex[] = "0123456789abcdef";
  memcpy(out, "0000000700410080", 16);
  for (int i = 0; i < 16; i++) {
    out[16 + 2 * i] = kHex[random[i] >> 4];
    out[17 + 2 * i] = kHex[random[i] & 15];
  }
  out[48] = '\0';
  *size = 48;
  return ROVEND_ERR_SUCCESS;
}

void rovend_holepunch_session_force_port_guessing(rovend_holepunch_session session, bool force) {
  if (session) session->force_port_guessing = force;
}

void rovend_holepunch_session_set_port_guessing_ports(rovend_holepunch_session session, int32_t ports) {
  if (session && ports > 0) session->guessed_ports = ports;
}

void rovend_holepunch_session_set_port_guessing_socks(rovend_holepunch_session session, int32_t socks) {
  if (session && socks > 0) session->probing_sockets = socks;
}

void rovend_holepunch_session_set_ws_fqdn_override(rovend_holepunch_session session, const char *fqdn) {
  if (!session) return;
  free(session->ws_fqdn_override);
  session->ws_fqdn_override = fqdn && *fqdn ? strdup(fqdn) : nullptr;
}

bool rovend_holepunch_session_get_stun_allocation(rovend_holepunch_session session, int32_t *increment,
                                                  bool *random_allocation) {
  if (!session) return false;
  if (increment) *increment = session->allocation_increment;
  if (random_allocation) *random_allocation = session->random_allocation;
  return true;
}

rovend_socket_t *rovend_get_holepunch_sock(rovend_holepunch_session session, RovendHolepunchPortType type) {
  if (!session) return nullptr;
  rovend_socket_t *slot, *taken;
  if (type == ROVEND_HOLEPUNCH_PORT_TYPE_CTRL) {
    slot = &session->ctrl_sock;
    taken = &session->taken_ctrl_sock;
  } else if (type == ROVEND_HOLEPUNCH_PORT_TYPE_DATA) {
    slot = &session->data_sock;
    taken = &session->taken_data_sock;
  } else {
    ROVEND_LOGE(session->log, "chose an invalid holepunch port type!");
    return nullptr;
  }
  // the socket leaves the session: its taker closes it, the session's end does not
  if (*slot >= 0) {
    *taken = *slot;
    *slot = -1;
  }
  return taken;
}

void rovend_get_ps_selected_addr(rovend_holepunch_session session, char *out) {
  if (!session || !out) return;
  memcpy(out, session->selected_addr, sizeof(session->selected_addr));
  out[sizeof(session->selected_addr) - 1] = '\0';
}

uint16_t rovend_get_ps_ctrl_port(rovend_holepunch_session session) { return session ? session->ctrl_port : 0; }

rovend_holepunch_regist_info_t *rovend_get_regist_info(rovend_holepunch_regist_info_t *info,
                                                       rovend_holepunch_session session) {
  if (!info || !session) return info;
  memcpy(info->data1, session->data1, sizeof(info->data1));
  memcpy(info->data2, session->data2, sizeof(info->data2));
  memcpy(info->custom_data1, session->custom_data1, sizeof(info->custom_data1));
  memcpy(info->regist_local_ip, session->local_addr, sizeof(info->regist_local_ip));
  info->regist_local_ip[sizeof(info->regist_local_ip) - 1] = '\0';
  return info;
}
