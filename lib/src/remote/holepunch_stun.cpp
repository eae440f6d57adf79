// This side's address as the internet sees it: STUN binding requests (built by hand), the port allocation test over up
// to four answers, the process's built-in STUN list and the two downloadable ones.
#include "remote/holepunch_internal.h"

#include "rovend/byteorder.h"
#include "rovend/random.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#ifndef ROVEND_STUN_PRIMARY_HOST
#define ROVEND_STUN_PRIMARY_HOST ""
#endif
#ifndef ROVEND_STUN_HOSTS
#define ROVEND_STUN_HOSTS ""
#endif
#ifndef ROVEND_STUN_LIST_IPV4_URL
#define ROVEND_STUN_LIST_IPV4_URL ""
#endif
#ifndef ROVEND_STUN_LIST_IPV6_URL
#define ROVEND_STUN_LIST_IPV6_URL ""
#endif

namespace {

constexpr uint32_t kCookie = 0x2112A442;
constexpr size_t kMaxListEntries = 10;

// The built-in list: 11 entries shared by every session of the process, reordered by every use under its lock.
struct BuiltinStun {
  std::mutex mutex;
  holepunch_stun_settings_t settings;
  std::string hosts[11];
  uint16_t ports[11] = {};

  BuiltinStun() {
    settings.primary_host = ROVEND_STUN_PRIMARY_HOST;
    std::string list = ROVEND_STUN_HOSTS;  // comma-separated
    for (size_t i = 0, start = 0; i < 5 && start <= list.size(); i++) {
      size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      settings.hosts[i] = list.substr(start, end - start);
      start = end + 1;
    }
    settings.ipv4_list_url = ROVEND_STUN_LIST_IPV4_URL;
    settings.ipv6_list_url = ROVEND_STUN_LIST_IPV6_URL;
    fill();
  }
  void fill() {
    hosts[0] = settings.primary_host;
    ports[0] = 3478;
    for (int i = 0; i < 5; i++) {
      hosts[1 + 2 * i] = settings.hosts[i];
      ports[1 + 2 * i] = 19302;
      hosts[2 + 2 * i] = settings.hosts[i];
      ports[2 + 2 * i] = 19305;
    }
  }
};
BuiltinStun& builtin() {
  static BuiltinStun b;
  return b;
}

void close_socket(rovend_socket_t* sock) {
  if (*sock >= 0) close(*sock);
  *sock = -1;
}

// Reads the mapped address of an answer already checked for its header; false with the line of what is wrong.
bool read_mapped_address(rovend_log_t* log, const uint8_t* msg, size_t size, const uint8_t txid[12], char* address,
                         uint16_t* port) {
  size_t at = 20;
  for (;;) {
    if (at + 4 > size) return false;
    uint16_t type = be16(msg + at);
    uint16_t length = be16(msg + at + 2);
    if (at + 4 + length > size) {
      ROVEND_LOGE(log, "remote/stun.h: Received STUN response with invalid data");
      return false;
    }
    const uint8_t* value = msg + at + 4;
    if (type == 0x0001 || type == 0x0020) {
      bool xored = type == 0x0020;
      if (length < 8) {
        ROVEND_LOGE(log, "remote/stun.h: Received STUN mapped address with invalid length %u", length);
        return false;
      }
      uint8_t family = value[1];
      uint16_t p = be16(value + 2);
      if (xored) p ^= 0x2112;
      if (family == 1) {
        if (length != 8) {
          ROVEND_LOGE(log, "remote/stun.h: Received STUN_MAPPED_ADDR_FAMILY_IPV4 with invalid data!");
          ROVEND_LOGE(log, "remote/stun.h: Expected atribute length: 8. Received attribute length %u", length);
          return false;
        }
        uint8_t a[4];
        memcpy(a, value + 4, 4);
        if (xored)
          for (int i = 0; i < 4; i++) a[i] ^= static_cast<uint8_t>(kCookie >> (24 - 8 * i));
        inet_ntop(AF_INET, a, address, 65);
      } else if (family == 2) {
        if (length != 20) {
          ROVEND_LOGE(log, "remote/stun.h: Received STUN_MAPPED_ADDR_FAMILY_IPV6 with invalid data!");
          ROVEND_LOGE(log, "remote/stun.h: Expected atribute length: 20. Received attribute length %d", length);
          return false;
        }
        uint8_t a[16];
        memcpy(a, value + 4, 16);
        if (xored) {
          for (int i = 0; i < 4; i++) a[i] ^= static_cast<uint8_t>(kCookie >> (24 - 8 * i));
          for (int i = 0; i < 12; i++) a[4 + i] ^= txid[i];
        }
        inet_ntop(AF_INET6, a, address, 65);
      } else {
        ROVEND_LOGE(log, "remote/stun.h: Received STUN response with invalid address family: %d", family);
        return false;
      }
      *port = p;
      return true;
    }
    at += 4 + ((length + 3u) & ~3u);
  }
}

// "Increment0: %d, Increment1: %d": on a difference of the two measures the flag is set, and the second measure is
// taken when the first is 0.
void two_increments(rovend_log_t* log, int32_t* increment, int32_t other, bool* random_allocation) {
  if (other == *increment) return;
  ROVEND_LOGW(log,
              "Got different allocation increment calculations from different ports.\nIncrement0: %d, Increment1: %d",
              *increment, other);
  *random_allocation = true;
  if (*increment == 0) *increment = other;
}

const char kOnly3[] = "Only 3 STUN servers responded for packet allocation calculation.";
const char kTwoSame[] = "Calculating packet allocation based on 2 responses with the same address";
const char kThreeSame[] = "Calculating packet allocation based on 3 responses with the same address";

void allocation_from_four(rovend_log_t* log, const holepunch_stun_answer_t* a, int32_t* inc, bool* random) {
  auto same = [&](int i, int j) { return strcmp(a[i].addr, a[j].addr) == 0; };
  int p0 = a[0].port, p1 = a[1].port, p2 = a[2].port, p3 = a[3].port;
  bool s01 = same(0, 1), s02 = same(0, 2), s03 = same(0, 3), s12 = same(1, 2), s13 = same(1, 3), s23 = same(2, 3);
  if (s01 && s02 && s03) {
    ROVEND_LOGI(log, "Calculating packet allocation based on 4 responses with the same address");
    int32_t d0 = static_cast<int16_t>(p1 - p0), d1 = static_cast<int16_t>(p2 - p1), d2 = static_cast<int16_t>(p3 - p2);
    if (d0 == d1 && d1 == d2) {
      ROVEND_LOGV(log, "Got 3 idential allocation increment calculations out of 3,\nIncrement %d", d0);
      *inc = d0;
    } else if (d0 == d1 || d0 == d2 || d1 == d2) {
      ROVEND_LOGV(log,
                  "Got 2 idential allocation increment calculations out of 3 from different ports.\nIncrement 0: %d, "
                  "Increment 1: %d, Increment 2: %d",
                  d0, d1, d2);
      *inc = (d0 == d1 || d0 == d2) ? d0 : d1;
    } else {
      ROVEND_LOGW(
          log,
          "Got different allocation increment calculations from different ports.\nIncrement 0: %d, Increment 1: "
          "%d, Increment 2: %d",
          d0, d1, d2);
      *random = true;
      *inc = d0 != 0 ? d0 : d1;
    }
  } else if (s01 && s02) {  // A3 differs
    ROVEND_LOGW(log, "%s", kThreeSame);
    *inc = p1 - p0;
    two_increments(log, inc, p2 - p1, random);
  } else if (s01 && s03) {  // A2 differs
    ROVEND_LOGW(log, "%s", kThreeSame);
    *inc = p1 - p0;
    two_increments(log, inc, (p3 - p1) / 2, random);
  } else if (s02 && s03) {  // A1 differs
    ROVEND_LOGW(log, "%s", kThreeSame);
    *inc = p3 - p2;
    two_increments(log, inc, (p2 - p0) / 2, random);
  } else if (s12 && s13) {  // A0 differs
    ROVEND_LOGW(log, "%s", kThreeSame);
    *inc = p3 - p2;
    two_increments(log, inc, p2 - p1, random);
  } else if (s01 || s02 || s03 || s12 || s13 || s23) {
    // two equal answers: their ports' difference over the distance of their positions
    ROVEND_LOGW(log, "%s", kTwoSame);
    if (s01) *inc = p1 - p0;
    else if (s02) *inc = (p2 - p0) / 2;
    else if (s03) *inc = (p3 - p0) / 3;
    else if (s12) *inc = p2 - p1;
    else if (s13) *inc = (p3 - p1) / 2;
    else *inc = p3 - p2;
  } else {
    ROVEND_LOGW(log, "Got 4 different addresses between 4 responses, using 4th one...");
    ROVEND_LOGW(
        log, "Couldn't determine packet allocation because not enough STUN servers responded with the same address.");
    *inc = 0;
  }
}

}  // namespace

void holepunch_stun_settings_set(const holepunch_stun_settings_t& settings) {
  BuiltinStun& b = builtin();
  std::lock_guard<std::mutex> lock(b.mutex);
  b.settings = settings;
  b.fill();
}

holepunch_stun_settings_t holepunch_stun_settings_current() {
  BuiltinStun& b = builtin();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.settings;
}

void holepunch_builtin_stun_shuffled(rovend_holepunch_stun_server_t out[11], std::string hosts[11]) {
  BuiltinStun& b = builtin();
  std::lock_guard<std::mutex> lock(b.mutex);
  for (uint32_t i = 10; i >= 2; i--) {
    uint32_t j = 1 + rovend_random_32() % (i - 1);
    std::swap(b.hosts[i], b.hosts[j]);
    std::swap(b.ports[i], b.ports[j]);
  }
  for (int i = 0; i < 11; i++) {
    hosts[i] = b.hosts[i];
    out[i].host = hosts[i].data();
    out[i].port = b.ports[i];
  }
}

bool stun_get_external_address_from_server(rovend_log_t* log, const rovend_holepunch_stun_server_t* server,
                                           char* address, uint16_t* port, rovend_socket_t* sock, bool ipv4,
                                           uint64_t wait_ms) {
  addrinfo hints{};
  hints.ai_family = ipv4 ? AF_INET : AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  if (!ipv4) hints.ai_flags = AI_ADDRCONFIG;
  char service[8];
  snprintf(service, sizeof(service), "%u", server->port);
  addrinfo* found = nullptr;
  int rc = getaddrinfo(server->host, service, &hints, &found);
  if (rc != 0 || !found) {
    ROVEND_LOGE(log, "remote/stun.h: Failed to resolve STUN server '%s', error was %d", server->host, rc);
    if (found) freeaddrinfo(found);
    return false;
  }
  uint8_t request[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
  uint8_t* txid = request + 8;
  if (rovend_random_bytes_crypt(txid, 12) != ROVEND_ERR_SUCCESS) {
    for (int i = 0; i < 12; i++) txid[i] = static_cast<uint8_t>(rovend_random_32());
  }
  ssize_t sent = sendto(*sock, request, sizeof(request), 0, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  if (sent != static_cast<ssize_t>(sizeof(request))) {
    ROVEND_LOGE(log, "remote/stun.h: Failed to send STUN request, error was %d", errno);
    close_socket(sock);
    return false;
  }
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(wait_ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>(wait_ms % 1000 * 1000);
  if (setsockopt(*sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) != 0) {
    ROVEND_LOGE(log, "remote/stun.h: Failed to set socket timeout, error was %d", errno);
    close_socket(sock);
    return false;
  }
  uint8_t answer[256];
  ssize_t got = recv(*sock, answer, sizeof(answer), 0);
  if (got < 0) {
    ROVEND_LOGE(log, "remote/stun.h: Failed to receive STUN response, error was %d", errno);
    return false;
  }
  size_t size = static_cast<size_t>(got);
  if (size < 20) {
    ROVEND_LOGE(log, "remote/stun.h: Received message is too small");
    return false;
  }
  if (be16(answer) != 0x0101) {
    ROVEND_LOGE(log, "remote/stun.h: Received STUN response with invalid message type");
    return false;
  }
  size_t expected = 20u + be16(answer + 2);
  if (expected != size) {
    ROVEND_LOGE(log, "remote/stun.h: Received STUN response with invalid length: %zd received, %zu expected", got,
                expected);
    return false;
  }
  if (be32(answer + 4) != kCookie) {
    ROVEND_LOGE(log, "remote/stun.h: Received STUN response with invalid magic cookie");
    return false;
  }
  if (memcmp(answer + 8, txid, 12) != 0) {
    ROVEND_LOGE(log, "remote/stun.h: Received STUN response with invalid transaction ID");
    return false;
  }
  return read_mapped_address(log, answer, size, txid, address, port);
}

void stun_allocation_from_answers(rovend_log_t* log, const holepunch_stun_answer_t* a, size_t count, int32_t* increment,
                                  uint16_t* port, bool* random_allocation) {
  auto same = [&](int i, int j) { return strcmp(a[i].addr, a[j].addr) == 0; };
  int32_t inc = 0;
  int p0 = a[0].port;
  int out = p0;
  if (count == 1) {
    ROVEND_LOGW(log, "Only 1 STUN server responded for packet allocation calculation.");
    ROVEND_LOGW(log, "Couldn't determine packet allocation because not enough STUN servers responded.");
  } else if (count == 2) {
    int p1 = a[1].port;
    ROVEND_LOGW(log, "Only 2 STUN servers responded for packet allocation calculation.");
    if (same(0, 1)) {
      inc = p1 - p0;
      out = 3 * p1 - 2 * p0;
    } else {
      ROVEND_LOGW(log, "Got different addresses between 2 responses, using 2nd one...");
      ROVEND_LOGW(log,
                  "Couldn't determine packet allocation because not enough STUN servers responded with the same "
                  "address defaulting to 0.");
      out = p1;
    }
  } else if (count == 3) {
    int p1 = a[1].port, p2 = a[2].port;
    ROVEND_LOGW(log, "%s", kOnly3);
    if (same(0, 1) && same(1, 2)) {
      ROVEND_LOGW(log, "%s", kThreeSame);
      inc = p1 - p0;
      two_increments(log, &inc, p2 - p1, random_allocation);
      out = p2 + inc;
    } else if (same(0, 1)) {
      ROVEND_LOGW(log, "%s", kTwoSame);
      inc = p1 - p0;
      out = p2 + p1 - p0;
    } else if (same(0, 2)) {
      ROVEND_LOGW(log, "%s", kTwoSame);
      inc = (p2 - p0) / 2;
      out = p2 + inc;
    } else if (same(1, 2)) {
      ROVEND_LOGW(log, "%s", kTwoSame);
      inc = p2 - p1;
      out = 2 * p2 - p1;
    } else {
      ROVEND_LOGW(log, "Got 3 different addresses between 3 responses, using 3rd one...");
      ROVEND_LOGW(log,
                  "Couldn't determine packet allocation because not enough STUN servers responded with the same "
                  "address.");
      out = p2;
    }
  } else {
    allocation_from_four(log, a, &inc, random_allocation);
    out = a[3].port;
  }
  *increment = inc;
  *port = static_cast<uint16_t>(out);
}

bool stun_port_allocation_test(rovend_log_t* log, char* address, uint16_t* port, int32_t* increment,
                               bool* random_allocation, const rovend_holepunch_stun_server_t* servers,
                               size_t num_servers, rovend_socket_t* sock, uint64_t wait_ms) {
  holepunch_stun_answer_t answers[4];
  size_t count = 0;
  auto ask = [&](const rovend_holepunch_stun_server_t& server) {
    holepunch_stun_answer_t a{};
    if (stun_get_external_address_from_server(log, &server, a.addr, &a.port, sock, true, wait_ms) && a.port != 0) {
      ROVEND_LOGV(log, "Got response from STUN server %s:%d", server.host, server.port);
      answers[count++] = a;
    } else {
      ROVEND_LOGW(log, "Failed to get external address from %s:%d, retrying with another STUN server...", server.host,
                  server.port);
    }
  };
  for (size_t i = 0; i < num_servers && count < 4 && *sock >= 0; i++) ask(servers[i]);
  if (count < 4 && *sock >= 0) {
    rovend_holepunch_stun_server_t list[11];
    std::string hosts[11];
    holepunch_builtin_stun_shuffled(list, hosts);
    for (size_t i = 0; i < 11 && count < 4 && *sock >= 0; i++) ask(list[i]);
  }
  if (count == 0) {
    ROVEND_LOGE(log, "Failed to get external address from any STUN server.");
    return false;
  }
  stun_allocation_from_answers(log, answers, count, increment, port, random_allocation);
  memcpy(address, answers[count - 1].addr, sizeof(answers[0].addr));
  return true;
}

void stun_servers_free(rovend_holepunch_stun_server_t* servers, size_t count) {
  if (!servers) return;
  for (size_t i = 0; i < count; i++) free(servers[i].host);
  free(servers);
}

RovendErrorCode stun_list_parse(rovend_log_t* log, const char* text, size_t length, bool ipv6,
                                rovend_holepunch_stun_server_t** servers, size_t* count) {
  if (!*servers) {
    *servers = static_cast<rovend_holepunch_stun_server_t*>(calloc(kMaxListEntries, sizeof(**servers)));
    if (!*servers) {
      ROVEND_LOGE(log, "Problem allocating memory for stun server list host");
      return ROVEND_ERR_MEMORY;
    }
  }
  size_t at = 0;
  while (at < length && *count < kMaxListEntries) {
    size_t end = at;
    while (end < length && text[end] != '\n') end++;
    std::string line(text + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::string host, port_text;
    if (ipv6) {
      if (line[0] != '[' || line.size() - 1 >= 47) {
        ROVEND_LOGW(log, "get_stun_servers: IPv6 STUN line malformed or too long, skipping");
        continue;
      }
      size_t close = line.find(']');
      if (close == std::string::npos) {
        ROVEND_LOGE(log, "Problem reading stun server list port");
        return ROVEND_ERR_INVALID_DATA;
      }
      host = line.substr(1, close - 1);
      port_text = close + 2 <= line.size() ? line.substr(close + 2) : "";
    } else {
      if (line.size() >= 259) {
        ROVEND_LOGW(log, "get_stun_servers: STUN host line too long (%zu bytes), skipping", line.size());
        continue;
      }
      size_t colon = line.find(':');
      host = line.substr(0, colon);
      port_text = colon == std::string::npos ? "" : line.substr(colon + 1);
    }
    if (host.empty()) {
      ROVEND_LOGE(log, "Problem reading stun server list host");
      return ROVEND_ERR_INVALID_DATA;
    }
    char* stop = nullptr;
    unsigned long port = port_text.empty() ? 0 : strtoul(port_text.c_str(), &stop, 10);
    if (port_text.empty() || *stop != '\0' || port == 0 || port > 65535) {
      ROVEND_LOGE(log, "Problem reading stun server list port");
      return ROVEND_ERR_INVALID_DATA;
    }
    char* copy = strdup(host.c_str());
    if (!copy) {
      ROVEND_LOGE(log, "Problem allocating memory for stun server list host");
      return ROVEND_ERR_MEMORY;
    }
    (*servers)[*count].host = copy;
    (*servers)[*count].port = static_cast<uint16_t>(port);
    (*count)++;
  }
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode get_stun_servers(rovend_holepunch_session_t* session) {
  holepunch_stun_settings_t settings = holepunch_stun_settings_current();
  auto fetch = [&](const std::string& url, bool ipv6) -> RovendErrorCode {
    holepunch_transfer_t request;
    request.log = session->log;
    request.step = "get_stun_servers";
    request.url = url;
    request.timeout_ms = session->timings.http_timeout_ms;
    request.ca_file = session->ca_file;
    request.ca_dir = session->ca_dir;
    holepunch_http_result_t r = holepunch_transfer(request);
    RovendErrorCode err = r.err;
    if (err == ROVEND_ERR_HTTP_NONOK) {
      ROVEND_LOGE(session->log,
                  ipv6 ? "Getting IPV6 stun servers from %s failed with HTTP code %ld"
                       : "Getting stun servers from %s failed with HTTP code %ld",
                  url.c_str(), r.status);
      ROVEND_LOGV(session->log, "Response Body: %s.", holepunch_masked_body(r.body, r.body_len).c_str());
    } else if (err == ROVEND_ERR_NETWORK) {
      ROVEND_LOGE(session->log,
                  ipv6 ? "Getting IPV6 stun servers from %s failed with CURL error %s"
                       : "Getting stun servers from %s failed with CURL error %s",
                  url.c_str(), holepunch_curl_error(r.curl_code));
    } else if (err == ROVEND_ERR_SUCCESS) {
      err = ipv6 ? stun_list_parse(session->log, r.body ? r.body : "", r.body_len, true, &session->stun_servers_ipv6,
                                   &session->num_stun_servers_ipv6)
                 : stun_list_parse(session->log, r.body ? r.body : "", r.body_len, false, &session->stun_servers,
                                   &session->num_stun_servers);
    }
    holepunch_http_result_free(&r);
    return err;
  };
  RovendErrorCode err = fetch(settings.ipv4_list_url, false);
  if (err == ROVEND_ERR_SUCCESS) err = fetch(settings.ipv6_list_url, true);
  if (err != ROVEND_ERR_SUCCESS)
    ROVEND_LOGW(session->log, "Getting stun servers returned error %s", rovend_error_string(err));
  return err;
}
