#include "rovend/discovery.h"

#include "rovend/http.h"
#include "rovend/netconfig.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <unistd.h>

const char *rovend_discovery_host_state_string(RovendDiscoveryHostState state) {
  switch (state) {
    case ROVEND_DISCOVERY_HOST_STATE_READY: return "ready";
    case ROVEND_DISCOVERY_HOST_STATE_STANDBY: return "standby";
    default: return "unknown";
  }
}

static bool bind_port(rovend_socket_t sock, sa_family_t family, uint16_t port) {
  if (family == AF_INET) {
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    return bind(sock, reinterpret_cast<struct sockaddr *>(&a), sizeof(a)) == 0;
  }
  struct sockaddr_in6 a = {};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_any;
  a.sin6_port = htons(port);
  return bind(sock, reinterpret_cast<struct sockaddr *>(&a), sizeof(a)) == 0;
}

RovendErrorCode rovend_discovery_init(rovend_discovery_t *discovery, rovend_log_t *log, sa_family_t family) {
  if (family != AF_INET && family != AF_INET6) return ROVEND_ERR_INVALID_DATA;
  discovery->log = log;
  memset(&discovery->local_addr, 0, sizeof(discovery->local_addr));
  discovery->local_addr.ss_family = family;
  discovery->socket = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (discovery->socket < 0) {
    ROVEND_LOGE(log, "Discovery failed to create socket");
    return ROVEND_ERR_NETWORK;
  }
  const rovend_net_config_t *cfg = rovend_net_config();
  bool bound = false;
  for (uint32_t port = cfg->discovery_local_first; port <= cfg->discovery_local_last; port++) {
    if (bind_port(discovery->socket, family, static_cast<uint16_t>(port))) {
      bound = true;
      break;
    }
    if (port < cfg->discovery_local_last)
      ROVEND_LOGI(log, "Discovery failed to bind port %u, trying one higher", port);
    else
      ROVEND_LOGI(log, "Discovery failed to bind port %u, trying random", port);
  }
  if (!bound && !bind_port(discovery->socket, family, 0)) {
    ROVEND_LOGE(log, "Discovery failed to bind");
    close(discovery->socket);
    discovery->socket = ROVEND_INVALID_SOCKET;
    return ROVEND_ERR_NETWORK;
  }
  socklen_t len = sizeof(discovery->local_addr);
  getsockname(discovery->socket, reinterpret_cast<struct sockaddr *>(&discovery->local_addr), &len);
  int on = 1;
  if (setsockopt(discovery->socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0)
    ROVEND_LOGE(log, "Discovery failed to setsockopt SO_BROADCAST");
  return ROVEND_ERR_SUCCESS;
}

void rovend_discovery_fini(rovend_discovery_t *discovery) {
  rovend_socket_close(discovery->socket);
  discovery->socket = ROVEND_INVALID_SOCKET;
}

int rovend_discovery_packet_fmt(char *buf, size_t buf_size, const rovend_discovery_packet_t *packet) {
  if (!packet->protocol_version) return -1;
  switch (packet->cmd) {
    case ROVEND_DISCOVERY_CMD_SRCH:
      return snprintf(buf, buf_size, "SRCH * HTTP/1.1\ndevice-discovery-protocol-version:%s\n",
                      packet->protocol_version);
    case ROVEND_DISCOVERY_CMD_WAKEUP:
      return snprintf(buf, buf_size,
                      "WAKEUP * HTTP/1.1\nclient-type:vr\nauth-type:R\nmodel:w\napp-type:r\nuser-credential:%llu\n"
                      "device-discovery-protocol-version:%s\n",
                      static_cast<unsigned long long>(packet->user_credential), packet->protocol_version);
    default: return -1;
  }
}

RovendErrorCode rovend_discovery_send(rovend_discovery_t *discovery, const rovend_discovery_packet_t *packet,
                                      const struct sockaddr *addr, socklen_t addr_size) {
  if (addr->sa_family != discovery->local_addr.ss_family) return ROVEND_ERR_INVALID_DATA;
  char buf[512];
  int len = rovend_discovery_packet_fmt(buf, sizeof(buf), packet);
  if (len < 0) return ROVEND_ERR_UNKNOWN;
  if (static_cast<size_t>(len) >= sizeof(buf)) return ROVEND_ERR_BUF_TOO_SMALL;
  ssize_t r = sendto(discovery->socket, buf, static_cast<size_t>(len) + 1, 0, addr, addr_size);
  if (r < 0) {
    // A failed send is a failure for IPv6 destinations as for IPv4 ones.
    ROVEND_LOGE(discovery->log, "Discovery failed to send: %s", strerror(errno));
    return ROVEND_ERR_NETWORK;
  }
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_discovery_srch_response_parse(rovend_discovery_host_t *host, const struct sockaddr *addr,
                                                     char *addr_buf, size_t addr_buf_size, char *buf,
                                                     size_t buf_size) {
  rovend_http_response_t response;
  RovendErrorCode err = rovend_http_response_parse(&response, buf, buf_size);
  if (err != ROVEND_ERR_SUCCESS) return err;
  memset(host, 0, sizeof(*host));
  switch (response.code) {
    case 200: host->state = ROVEND_DISCOVERY_HOST_STATE_READY; break;
    case 620: host->state = ROVEND_DISCOVERY_HOST_STATE_STANDBY; break;
    default: host->state = ROVEND_DISCOVERY_HOST_STATE_UNKNOWN; break;
  }
  const void *src = nullptr;
  if (addr->sa_family == AF_INET)
    src = &reinterpret_cast<const struct sockaddr_in *>(addr)->sin_addr;
  else if (addr->sa_family == AF_INET6)
    src = &reinterpret_cast<const struct sockaddr_in6 *>(addr)->sin6_addr;
  host->host_addr = src ? inet_ntop(addr->sa_family, src, addr_buf, static_cast<socklen_t>(addr_buf_size)) : nullptr;

  for (rovend_http_header_t *h = response.headers; h; h = h->next) {
    if (strcmp(h->key, "host-id") == 0)
      host->host_id = h->value;
    else if (strcmp(h->key, "host-type") == 0)
      host->host_type = h->value;
    else if (strcmp(h->key, "host-name") == 0)
      host->host_name = h->value;
    else if (strcmp(h->key, "system-version") == 0)
      host->system_version = h->value;
    else if (strcmp(h->key, "device-discovery-protocol-version") == 0)
      host->device_discovery_protocol_version = h->value;
    else if (strcmp(h->key, "host-request-port") == 0)
      host->host_request_port = static_cast<uint16_t>(rovend_http_parse_number(h->value));
    else if (strcmp(h->key, "running-app-titleid") == 0)
      host->running_app_titleid = h->value;
    else if (strcmp(h->key, "running-app-name") == 0)
      host->running_app_name = h->value;
  }
  rovend_http_response_fini(&response);
  return ROVEND_ERR_SUCCESS;
}

bool rovend_discovery_host_is_ps5(const rovend_discovery_host_t *host) {
  return host->device_discovery_protocol_version &&
         strcmp(host->device_discovery_protocol_version, ROVEND_DISCOVERY_PROTOCOL_VERSION_PS5) == 0;
}

RovendTarget rovend_discovery_host_system_version_target(const rovend_discovery_host_t *host) {
  unsigned long long v = 0;
  if (host->system_version) {
    char *end = nullptr;
    v = strtoull(host->system_version, &end, 10);
    if (end == host->system_version) v = 0;
  }
  if (rovend_discovery_host_is_ps5(host)) {
    if (v > 8050000) return ROVEND_TARGET_PS5_1;
    if (v == 8050000) return ROVEND_TARGET_PS5_UNKNOWN;
  }
  if (v >= 8000000) return ROVEND_TARGET_PS4_10;
  if (v >= 7000000) return ROVEND_TARGET_PS4_9;
  if (v > 0) return ROVEND_TARGET_PS4_8;
  return ROVEND_TARGET_PS4_UNKNOWN;
}

static void *discovery_thread_func(void *user) {
  rovend_discovery_thread_t *thread = static_cast<rovend_discovery_thread_t *>(user);
  rovend_discovery_t *discovery = thread->discovery;
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_DISCOVERY);
  for (;;) {
    RovendErrorCode err = rovend_stop_pipe_select_single(&thread->stop_pipe, discovery->socket, false, UINT64_MAX);
    if (err == ROVEND_ERR_CANCELED) break;
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(discovery->log, "Discovery thread failed to select");
      break;
    }
    char buf[512];
    struct sockaddr_storage sender;
    socklen_t sender_size = sizeof(sender);
    ssize_t n = recvfrom(discovery->socket, buf, sizeof(buf) - 1, 0, reinterpret_cast<struct sockaddr *>(&sender),
                         &sender_size);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      ROVEND_LOGE(discovery->log, "Discovery thread failed to read from socket");
      break;
    }
    if (n == 0) continue;
    buf[n] = '\0';
    rovend_discovery_host_t host;
    char addr_buf[64];
    if (rovend_discovery_srch_response_parse(&host, reinterpret_cast<struct sockaddr *>(&sender), addr_buf,
                                             sizeof(addr_buf), buf, static_cast<size_t>(n)) !=
        ROVEND_ERR_SUCCESS) {
      ROVEND_LOGI(discovery->log, "Discovery Response invalid");
      continue;
    }
    if (thread->cb) {
      thread->cb(&host, thread->cb_user);
      if (thread->oneshot) break;
    }
  }
  return nullptr;
}

static RovendErrorCode discovery_thread_start(rovend_discovery_thread_t *thread, rovend_discovery_t *discovery,
                                              rovend_discovery_cb cb, void *cb_user, bool oneshot) {
  thread->discovery = discovery;
  thread->cb = cb;
  thread->cb_user = cb_user;
  thread->oneshot = oneshot;
  RovendErrorCode err = rovend_stop_pipe_init(&thread->stop_pipe);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(discovery->log, "Discovery (thread) failed to create pipe");
    return err;
  }
  err = rovend_thread_create(&thread->thread, discovery_thread_func, thread);
  if (err != ROVEND_ERR_SUCCESS) {
    rovend_stop_pipe_fini(&thread->stop_pipe);
    return err;
  }
  rovend_thread_set_name(&thread->thread, "Rovend Discovery");
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_discovery_thread_start(rovend_discovery_thread_t *thread, rovend_discovery_t *discovery,
                                              rovend_discovery_cb cb, void *cb_user) {
  return discovery_thread_start(thread, discovery, cb, cb_user, false);
}

RovendErrorCode rovend_discovery_thread_start_oneshot(rovend_discovery_thread_t *thread,
                                                      rovend_discovery_t *discovery, rovend_discovery_cb cb,
                                                      void *cb_user) {
  return discovery_thread_start(thread, discovery, cb, cb_user, true);
}

RovendErrorCode rovend_discovery_thread_stop(rovend_discovery_thread_t *thread) {
  rovend_stop_pipe_stop(&thread->stop_pipe);
  RovendErrorCode err = rovend_thread_join(&thread->thread, nullptr);
  if (err == ROVEND_ERR_SUCCESS) rovend_stop_pipe_fini(&thread->stop_pipe);
  return err;
}

RovendErrorCode rovend_discovery_wakeup(rovend_log_t *log, rovend_discovery_t *discovery, const char *host,
                                        uint64_t user_credential, bool ps5) {
  struct addrinfo hints = {};
  hints.ai_family = strchr(host, ':') ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
    ROVEND_LOGE(log, "DiscoveryManager failed to getaddrinfo for wakeup");
    return ROVEND_ERR_NETWORK;
  }
  struct sockaddr_storage addr;
  socklen_t addr_size = 0;
  for (struct addrinfo *ai = res; ai; ai = ai->ai_next) {
    if ((ai->ai_family == AF_INET || ai->ai_family == AF_INET6) && ai->ai_addrlen <= sizeof(struct sockaddr_in6)) {
      memcpy(&addr, ai->ai_addr, ai->ai_addrlen);
      addr_size = ai->ai_addrlen;
      break;
    }
  }
  freeaddrinfo(res);
  if (addr_size == 0) {
    ROVEND_LOGE(log, "DiscoveryManager failed to get suitable address from getaddrinfo for wakeup");
    return ROVEND_ERR_UNKNOWN;
  }
  const rovend_net_config_t *cfg = rovend_net_config();
  uint16_t port = ps5 ? cfg->discovery_port_ps5 : cfg->discovery_port_ps4;
  if (addr.ss_family == AF_INET)
    reinterpret_cast<struct sockaddr_in *>(&addr)->sin_port = htons(port);
  else
    reinterpret_cast<struct sockaddr_in6 *>(&addr)->sin6_port = htons(port);

  rovend_discovery_packet_t packet = {};
  packet.cmd = ROVEND_DISCOVERY_CMD_WAKEUP;
  packet.protocol_version = ps5 ? ROVEND_DISCOVERY_PROTOCOL_VERSION_PS5 : ROVEND_DISCOVERY_PROTOCOL_VERSION_PS4;
  packet.user_credential = user_credential;

  if (discovery) return rovend_discovery_send(discovery, &packet, reinterpret_cast<struct sockaddr *>(&addr), addr_size);

  rovend_discovery_t tmp;
  RovendErrorCode err = rovend_discovery_init(&tmp, log, addr.ss_family);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "Failed to init temporary discovery for wakeup: %s", rovend_error_string(err));
    return err;
  }
  err = rovend_discovery_send(&tmp, &packet, reinterpret_cast<struct sockaddr *>(&addr), addr_size);
  rovend_discovery_fini(&tmp);
  return err;
}
