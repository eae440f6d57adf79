#include "rovend/discoveryservice.h"

#include "rovend/netconfig.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netdb.h>

static void host_free_texts(rovend_discovery_host_t *host) {
  free(const_cast<char *>(host->host_addr));
  free(const_cast<char *>(host->system_version));
  free(const_cast<char *>(host->device_discovery_protocol_version));
  free(const_cast<char *>(host->host_name));
  free(const_cast<char *>(host->host_type));
  free(const_cast<char *>(host->host_id));
  free(const_cast<char *>(host->running_app_titleid));
  free(const_cast<char *>(host->running_app_name));
  memset(host, 0, sizeof(*host));
}

static void *discovery_service_thread_func(void *user);

RovendErrorCode rovend_discovery_service_init(rovend_discovery_service_t *service,
                                              const rovend_discovery_service_options_t *options, rovend_log_t *log) {
  memset(service, 0, sizeof(*service));
  service->log = log;
  service->options = *options;
  service->options.send_addr = nullptr;
  service->options.broadcast_addrs = nullptr;
  service->options.send_host = nullptr;

  RovendErrorCode err = ROVEND_ERR_MEMORY;
  service->hosts = static_cast<rovend_discovery_host_t *>(calloc(options->hosts_max ? options->hosts_max : 1,
                                                                 sizeof(rovend_discovery_host_t)));
  service->host_ping_index = static_cast<uint64_t *>(calloc(options->hosts_max ? options->hosts_max : 1,
                                                            sizeof(uint64_t)));
  service->options.send_addr = static_cast<struct sockaddr_storage *>(malloc(sizeof(struct sockaddr_storage)));
  if (!service->hosts || !service->host_ping_index || !service->options.send_addr) goto fail_alloc;
  memset(service->options.send_addr, 0, sizeof(struct sockaddr_storage));
  if (options->send_addr_size > sizeof(struct sockaddr_storage)) {
    err = ROVEND_ERR_INVALID_DATA;
    goto fail_alloc;
  }
  memcpy(service->options.send_addr, options->send_addr, options->send_addr_size);
  if (options->broadcast_num) {
    service->options.broadcast_addrs =
        static_cast<struct sockaddr_storage *>(calloc(options->broadcast_num, sizeof(struct sockaddr_storage)));
    if (!service->options.broadcast_addrs) goto fail_alloc;
    memcpy(service->options.broadcast_addrs, options->broadcast_addrs,
           options->broadcast_num * sizeof(struct sockaddr_storage));
  }
  if (options->send_host) {
    service->options.send_host = strdup(options->send_host);
    if (!service->options.send_host) goto fail_alloc;
  }

  err = rovend_mutex_init(&service->state_mutex, false);
  if (err != ROVEND_ERR_SUCCESS) goto fail_alloc;
  err = rovend_discovery_init(&service->discovery, log, options->send_addr->ss_family);
  if (err != ROVEND_ERR_SUCCESS) goto fail_mutex;
  err = rovend_bool_pred_cond_init(&service->stop_cond);
  if (err != ROVEND_ERR_SUCCESS) goto fail_discovery;
  err = rovend_thread_create(&service->thread, discovery_service_thread_func, service);
  if (err != ROVEND_ERR_SUCCESS) goto fail_cond;
  rovend_thread_set_name(&service->thread, "Rovend Discovery Service");
  return ROVEND_ERR_SUCCESS;

fail_cond:
  rovend_bool_pred_cond_fini(&service->stop_cond);
fail_discovery:
  rovend_discovery_fini(&service->discovery);
fail_mutex:
  rovend_mutex_fini(&service->state_mutex);
fail_alloc:
  free(const_cast<char *>(service->options.send_host));
  free(service->options.broadcast_addrs);
  free(service->options.send_addr);
  free(service->host_ping_index);
  free(service->hosts);
  return err;
}

void rovend_discovery_service_fini(rovend_discovery_service_t *service) {
  rovend_bool_pred_cond_broadcast(&service->stop_cond);
  rovend_thread_join(&service->thread, nullptr);
  rovend_bool_pred_cond_fini(&service->stop_cond);
  rovend_discovery_fini(&service->discovery);
  rovend_mutex_fini(&service->state_mutex);
  free(const_cast<char *>(service->options.send_host));
  free(service->options.broadcast_addrs);
  free(service->options.send_addr);
  for (size_t i = 0; i < service->hosts_count; i++) host_free_texts(&service->hosts[i]);
  free(service->host_ping_index);
  free(service->hosts);
}

static void set_port(struct sockaddr_storage *addr, uint16_t port) {
  if (addr->ss_family == AF_INET)
    reinterpret_cast<struct sockaddr_in *>(addr)->sin_port = htons(port);
  else if (addr->ss_family == AF_INET6)
    reinterpret_cast<struct sockaddr_in6 *>(addr)->sin6_port = htons(port);
}

static socklen_t addr_len(const struct sockaddr_storage *addr) {
  return addr->ss_family == AF_INET6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
}

static bool send_ping(rovend_discovery_service_t *service, const char *version, uint16_t port, const char *fail_msg,
                      const char *fail_extra_msg) {
  rovend_discovery_packet_t packet = {};
  packet.cmd = ROVEND_DISCOVERY_CMD_SRCH;
  packet.protocol_version = version;
  struct sockaddr_storage *send_addr = service->options.send_addr;
  set_port(send_addr, port);
  if (rovend_discovery_send(&service->discovery, &packet, reinterpret_cast<struct sockaddr *>(send_addr),
                            static_cast<socklen_t>(service->options.send_addr_size)) != ROVEND_ERR_SUCCESS)
    ROVEND_LOGE(service->log, "%s", fail_msg);
  if (send_addr->ss_family == AF_INET) {
    struct sockaddr_in *in = reinterpret_cast<struct sockaddr_in *>(send_addr);
    if (in->sin_addr.s_addr == htonl(INADDR_BROADCAST)) {
      for (size_t i = 0; i < service->options.broadcast_num; i++) {
        struct sockaddr_storage *b = &service->options.broadcast_addrs[i];
        set_port(b, port);
        if (rovend_discovery_send(&service->discovery, &packet, reinterpret_cast<struct sockaddr *>(b),
                                  addr_len(b)) != ROVEND_ERR_SUCCESS) {
          ROVEND_LOGE(service->log, "%s", fail_extra_msg);
        } else {
          char text[INET6_ADDRSTRLEN];
          if (!inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in *>(b)->sin_addr, text, sizeof(text)))
            ROVEND_LOGE(service->log, "Discovery Service error with inet_ntop");
        }
      }
    }
  } else if (send_addr->ss_family != AF_INET6) {
    ROVEND_LOGE(service->log, "Discovery Service send_addr has unknown sa_family");
    return false;
  }
  return true;
}

void rovend_discovery_service_ping_cycle(rovend_discovery_service_t *service) {
  rovend_mutex_lock(&service->state_mutex);
  service->ping_index++;
  bool changed = false;
  for (size_t i = 0; i < service->hosts_count;) {
    if (service->host_ping_index[i] + service->options.host_drop_pings < service->ping_index) {
      rovend_discovery_host_t *host = &service->hosts[i];
      ROVEND_LOGI(service->log, "Discovery Service: Host with id %s is no longer available",
                  host->host_id ? host->host_id : "");
      host_free_texts(host);
      memmove(&service->hosts[i], &service->hosts[i + 1],
              (service->hosts_count - i - 1) * sizeof(rovend_discovery_host_t));
      memmove(&service->host_ping_index[i], &service->host_ping_index[i + 1],
              (service->hosts_count - i - 1) * sizeof(uint64_t));
      service->hosts_count--;
      memset(&service->hosts[service->hosts_count], 0, sizeof(rovend_discovery_host_t));
      changed = true;
      continue;  // examine the host that moved into this slot
    }
    i++;
  }
  if (changed && service->options.cb)
    service->options.cb(service->hosts, service->hosts_count, service->options.cb_user);
  rovend_mutex_unlock(&service->state_mutex);

  if (service->options.send_host) {
    struct addrinfo hints = {};
    hints.ai_family = service->options.send_addr->ss_family;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *res = nullptr;
    if (getaddrinfo(service->options.send_host, nullptr, &hints, &res) != 0) {
      ROVEND_LOGE(service->log, "getaddrinfo failed");
      return;
    }
    struct addrinfo *last = nullptr;
    for (struct addrinfo *ai = res; ai; ai = ai->ai_next)
      if ((ai->ai_family == AF_INET || ai->ai_family == AF_INET6) && ai->ai_addrlen <= sizeof(struct sockaddr_storage))
        last = ai;
    if (!last) {
      freeaddrinfo(res);
      ROVEND_LOGE(service->log, "Failed to get addr for hostname");
      return;
    }
    memset(service->options.send_addr, 0, sizeof(struct sockaddr_storage));
    memcpy(service->options.send_addr, last->ai_addr, last->ai_addrlen);
    service->options.send_addr_size = last->ai_addrlen;
    freeaddrinfo(res);
    free(const_cast<char *>(service->options.send_host));
    service->options.send_host = nullptr;
  }

  const rovend_net_config_t *cfg = rovend_net_config();
  if (!send_ping(service, ROVEND_DISCOVERY_PROTOCOL_VERSION_PS4, cfg->discovery_port_ps4,
                 "Discovery Service failed to send ping for PS4",
                 "Discovery Service failed to send extra broadcast ping for PS4"))
    return;
  send_ping(service, ROVEND_DISCOVERY_PROTOCOL_VERSION_PS5, cfg->discovery_port_ps5,
            "Discovery Service failed to send ping for PS5",
            "Discovery Service failed to send extra broadcast ping for PS5");
}

// Replaces *dst by a copy of src (or clears it) when they differ; true when changed.
static bool update_text(const char **dst, const char *src) {
  if (*dst == src || (*dst && src && strcmp(*dst, src) == 0)) return false;
  free(const_cast<char *>(*dst));
  *dst = src ? strdup(src) : nullptr;
  return true;
}

static void discovery_service_host_received(rovend_discovery_host_t *host, void *user) {
  rovend_discovery_service_t *service = static_cast<rovend_discovery_service_t *>(user);
  if (!host->host_id) {
    ROVEND_LOGE(service->log, "Discovery Service received host without id");
    return;
  }
  rovend_mutex_lock(&service->state_mutex);
  size_t index = 0;
  for (; index < service->hosts_count; index++)
    if (service->hosts[index].host_id && strcmp(service->hosts[index].host_id, host->host_id) == 0) break;
  bool is_new = index == service->hosts_count;
  if (is_new) {
    if (service->hosts_count == service->options.hosts_max) {
      ROVEND_LOGE(service->log, "Discovery Service received new host, but no space available");
      rovend_mutex_unlock(&service->state_mutex);
      return;
    }
    ROVEND_LOGI(service->log, "Discovery Service detected new host with id %s", host->host_id);
    memset(&service->hosts[index], 0, sizeof(rovend_discovery_host_t));
    service->hosts_count++;
  }
  service->host_ping_index[index] = service->ping_index;

  rovend_discovery_host_t *h = &service->hosts[index];
  bool changed = false;
  if (h->state != host->state) {
    h->state = host->state;
    changed = true;
  }
  if (h->host_request_port != host->host_request_port) {
    h->host_request_port = host->host_request_port;
    changed = true;
  }
  changed |= update_text(&h->host_addr, host->host_addr);
  changed |= update_text(&h->system_version, host->system_version);
  changed |= update_text(&h->device_discovery_protocol_version, host->device_discovery_protocol_version);
  changed |= update_text(&h->host_name, host->host_name);
  changed |= update_text(&h->host_type, host->host_type);
  changed |= update_text(&h->host_id, host->host_id);
  changed |= update_text(&h->running_app_titleid, host->running_app_titleid);
  changed |= update_text(&h->running_app_name, host->running_app_name);

  if ((is_new || changed) && service->options.cb)
    service->options.cb(service->hosts, service->hosts_count, service->options.cb_user);
  rovend_mutex_unlock(&service->state_mutex);
}

static void *discovery_service_thread_func(void *user) {
  rovend_discovery_service_t *service = static_cast<rovend_discovery_service_t *>(user);
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_DISCOVERY_SERVICE);
  rovend_bool_pred_cond_lock(&service->stop_cond);
  rovend_discovery_thread_t recv_thread;
  if (rovend_discovery_thread_start(&recv_thread, &service->discovery, discovery_service_host_received, service) !=
      ROVEND_ERR_SUCCESS) {
    rovend_bool_pred_cond_unlock(&service->stop_cond);
    return nullptr;
  }
  RovendErrorCode err = rovend_bool_pred_cond_timedwait(&service->stop_cond, service->options.ping_initial_ms);
  while (err == ROVEND_ERR_TIMEOUT) {
    rovend_discovery_service_ping_cycle(service);
    err = rovend_bool_pred_cond_timedwait(&service->stop_cond, service->options.ping_ms);
  }
  rovend_discovery_thread_stop(&recv_thread);
  rovend_bool_pred_cond_unlock(&service->stop_cond);
  return nullptr;
}
