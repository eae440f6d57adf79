// The holepunch session's HTTPS requests to the console maker's services and the rules they share.
#include "remote/holepunch_internal.h"

#include <curl/curl.h>
#include <json-c/json.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void *(*holepunch_write_realloc)(void *ptr, size_t size) = realloc;

namespace {

struct WriteBuffer {
  char *data = nullptr;
  size_t size = 0;
};

const char *host_name(HolepunchHost host) {
  switch (host) {
    case HOLEPUNCH_HOST_WEB_API: return "web API";
    case HOLEPUNCH_HOST_PUSH_LOOKUP: return "push-server lookup";
    case HOLEPUNCH_HOST_ACCOUNT: return "account service";
  }
  return "";
}

// Option failures are logged and otherwise ignored.
template <typename T>
void setopt(rovend_log_t *log, CURL *c, CURLoption option, const char *option_name, const char *step, T value) {
  CURLcode res = curl_easy_setopt(c, option, value);
  if (res != CURLE_OK)
    ROVEND_LOGW(log, "%s: CURL setopt %s failed with CURL error %s", step, option_name,
                curl_easy_strerror(res));
}
#define HP_SETOPT(log, c, option, step, value) setopt(log, c, option, #option, step, value)

}  // namespace

size_t curl_write_cb(char *ptr, size_t size, size_t nmemb, void *user) {
  auto *buf = static_cast<WriteBuffer *>(user);
  size_t n = size * nmemb;
  char *grown = static_cast<char *>(holepunch_write_realloc(buf->data, buf->size + n + 1));
  if (!grown) {
    free(buf->data);
    buf->data = nullptr;
    buf->size = 0;
    fprintf(stderr, "curl_write_cb: realloc failed\n");
    return 0;
  }
  memcpy(grown + buf->size, ptr, n);
  buf->data = grown;
  buf->size += n;
  buf->data[buf->size] = '\0';
  return n;
}

std::string holepunch_url(rovend_holepunch_session_t *session, HolepunchHost host, const char *path,
                          const char *step) {
  const std::string &name = host == HOLEPUNCH_HOST_WEB_API       ? session->web_api_host
                            : host == HOLEPUNCH_HOST_PUSH_LOOKUP ? session->push_lookup_host
                                                                 : session->account_host;
  if (name.empty()) {
    ROVEND_LOGE(session->log, "%s: the PSN %s host is not set", step, host_name(host));
    return std::string();
  }
  return "https://" + name + path;
}

std::string holepunch_path_segment(const char *text) {
  std::string out;
  static const char kHex[] = "0123456789ABCDEF";
  for (const char *p = text; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

bool secret_member_name(const char *name, size_t size) {
  std::string lower(name, size);
  for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (lower == "data1" || lower == "data2" || lower == "customdata1" || lower == "npsso") return true;
  for (const char *word : {"token", "secret", "password"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace

std::string holepunch_masked_body(const char *body, size_t length) {
  if (!body) return std::string();
  std::string out(body, length);
  // a member: an opening quote (escaped or not), its name, the same quote, a colon, and a string value in quotes of
  // the same form; the value runs to the next quote or backslash
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i] != '"') continue;
    size_t slashes = 0;
    while (slashes < i && out[i - 1 - slashes] == '\\') slashes++;
    const std::string quote = std::string(slashes, '\\') + '"';
    size_t name = i + 1, end = name;
    while (end < out.size() && out[end] != '"' && out[end] != '\\') end++;
    if (end == name || out.compare(end, quote.size(), quote) != 0) continue;
    size_t p = end + quote.size();
    while (p < out.size() && isspace(static_cast<unsigned char>(out[p]))) p++;
    if (p >= out.size() || out[p] != ':') {
      i = end + quote.size() - 1;
      continue;
    }
    p++;
    while (p < out.size() && isspace(static_cast<unsigned char>(out[p]))) p++;
    if (!secret_member_name(out.data() + name, end - name) || out.compare(p, quote.size(), quote) != 0) {
      i = end + quote.size() - 1;
      continue;
    }
    size_t value = p + quote.size(), value_end = value;
    while (value_end < out.size() && out[value_end] != '"' && out[value_end] != '\\') value_end++;
    out.replace(value, value_end - value, "***");
    i = value + 3 + quote.size() - 1;  // past the value's closing quote
  }
  return out;
}

const char *holepunch_curl_error(int curl_code) { return curl_easy_strerror(static_cast<CURLcode>(curl_code)); }

holepunch_http_result_t holepunch_transfer(const holepunch_transfer_t &req) {
  holepunch_http_result_t result;
  CURL *c = curl_easy_init();
  if (!c) {
    ROVEND_LOGE(req.log, "Curl could not init");
    result.err = ROVEND_ERR_MEMORY;
    return result;
  }
  const char *step = req.step;
  WriteBuffer buf;
  HP_SETOPT(req.log, c, CURLOPT_URL, step, req.url.c_str());
  // addresses named by the service (the PS4 profile url) reach web servers only
  HP_SETOPT(req.log, c, CURLOPT_PROTOCOLS_STR, step, "http,https");
  HP_SETOPT(req.log, c, CURLOPT_CUSTOMREQUEST, step, req.method);
  if (strcmp(req.method, "GET") == 0) HP_SETOPT(req.log, c, CURLOPT_HTTPGET, step, 1L);
  if (req.body) {
    HP_SETOPT(req.log, c, CURLOPT_POSTFIELDS, step, req.body);
    HP_SETOPT(req.log, c, CURLOPT_POSTFIELDSIZE, step, static_cast<long>(strlen(req.body)));
  }
  HP_SETOPT(req.log, c, CURLOPT_HTTPHEADER, step, req.headers);
  if (req.share) HP_SETOPT(req.log, c, CURLOPT_SHARE, step, req.share);
  HP_SETOPT(req.log, c, CURLOPT_TIMEOUT_MS, step, static_cast<long>(req.timeout_ms));
  // a status of 400 or higher fails the request below, with the answer kept for the step's "Response Body" line
  HP_SETOPT(req.log, c, CURLOPT_NOSIGNAL, step, 1L);
  HP_SETOPT(req.log, c, CURLOPT_WRITEFUNCTION, step, curl_write_cb);
  HP_SETOPT(req.log, c, CURLOPT_WRITEDATA, step, &buf);
  if (!req.ca_file.empty()) HP_SETOPT(req.log, c, CURLOPT_CAINFO, step, req.ca_file.c_str());
  if (!req.ca_dir.empty()) HP_SETOPT(req.log, c, CURLOPT_CAPATH, step, req.ca_dir.c_str());
  CURLcode res = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  result.curl_code = res;
  if (res == CURLE_HTTP_RETURNED_ERROR || (res == CURLE_OK && result.status >= 400)) {
    result.err = ROVEND_ERR_HTTP_NONOK;
    result.body = buf.data;
    result.body_len = buf.size;
  } else if (res != CURLE_OK) {
    result.err = ROVEND_ERR_NETWORK;
    free(buf.data);
  } else {
    result.body = buf.data;
    result.body_len = buf.size;
  }
  curl_easy_cleanup(c);
  return result;
}

holepunch_http_result_t holepunch_http(rovend_holepunch_session_t *session, const char *step, const char *method,
                                       const std::string &url, struct curl_slist *extra, const char *body,
                                       bool with_authorization) {
  struct curl_slist *headers = with_authorization ? curl_slist_append(nullptr, session->auth_header) : nullptr;
  for (struct curl_slist *h = extra; h; h = h->next) headers = curl_slist_append(headers, h->data);
  holepunch_transfer_t req;
  req.log = session->log;
  req.step = step;
  req.method = method;
  req.url = url;
  req.headers = headers;
  req.body = body;
  req.share = session->curl_share;
  req.timeout_ms = session->timings.http_timeout_ms;
  req.ca_file = session->ca_file;
  req.ca_dir = session->ca_dir;
  holepunch_http_result_t result = holepunch_transfer(req);
  curl_slist_free_all(headers);
  return result;
}

void holepunch_http_result_free(holepunch_http_result_t *result) {
  free(result->body);
  result->body = nullptr;
  result->body_len = 0;
}

void http_check_session(rovend_holepunch_session_t *session, bool versioned_view) {
  static const char kStep[] = "http_check_session";
  std::string url = holepunch_url(session, HOLEPUNCH_HOST_WEB_API,
                                  versioned_view ? "/api/sessionManager/v1/remotePlaySessions?view=v1.0"
                                                 : "/api/sessionManager/v1/remotePlaySessions",
                                  kStep);
  if (url.empty()) return;
  struct curl_slist *headers = nullptr;
  if (session->session_ids_header) headers = curl_slist_append(headers, session->session_ids_header);
  holepunch_http_result_t r = holepunch_http(session, kStep, "GET", url, headers, nullptr);
  curl_slist_free_all(headers);
  if (r.err == ROVEND_ERR_HTTP_NONOK) {
    ROVEND_LOGE(session->log, "http_check_session: Creating holepunch session failed with HTTP code %ld", r.status);
    return;
  }
  if (r.err != ROVEND_ERR_SUCCESS) {
    if (r.err == ROVEND_ERR_NETWORK)
      ROVEND_LOGE(session->log, "http_check_session: Creating holepunch session failed with CURL error %s",
                  holepunch_curl_error(r.curl_code));
    return;
  }
  json_tokener *tok = json_tokener_new();
  if (!tok) {
    ROVEND_LOGE(session->log, "http_check_session: Couldn't create new json tokener");
    holepunch_http_result_free(&r);
    return;
  }
  json_object *json = json_tokener_parse_ex(tok, r.body ? r.body : "", static_cast<int>(r.body_len));
  if (!json) {
    ROVEND_LOGE(session->log, "http_check_session: Parsing JSON failed");
  } else {
    ROVEND_LOGV(session->log, "http_check_session: retrieved session data \n%s",
                holepunch_masked_body(json_object_to_json_string_ext(
                                          json, JSON_C_TO_STRING_PRETTY | JSON_C_TO_STRING_NOSLASHESCAPE))
                    .c_str());
    json_object_put(json);
  }
  json_tokener_free(tok);
  holepunch_http_result_free(&r);
}
