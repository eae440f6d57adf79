// The offer of each punch: the home router's gateway through UPnP, the local address from the network adapters, the
// external address from STUN, and the candidate list the console is asked to try.
#include "remote/holepunch_internal.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

constexpr char kLease[] = "86400";  // one day: a mapping left behind by a crash ends by itself
constexpr int kOnlyPermanentLeases = 725;
constexpr unsigned long kWirelessName = 0x8B01;  // SIOCGIWNAME: answered by wireless interfaces only

// Which kind of adapter an interface is: 2 Wi-Fi, 1 Ethernet, 0 another. Asked of the interface itself (sysfs shows
// the interfaces of the namespace it was mounted in, not the caller's).
int adapter_kind(int probe, const char* name) {
  ifreq req{};
  snprintf(req.ifr_name, sizeof(req.ifr_name), "%s", name);
  if (ioctl(probe, kWirelessName, &req) == 0) return 2;
  snprintf(req.ifr_name, sizeof(req.ifr_name), "%s", name);
  if (ioctl(probe, SIOCGIFHWADDR, &req) == 0 && req.ifr_hwaddr.sa_family == ARPHRD_ETHER) return 1;
  return 0;
}

void* upnp_discover_thread_func(void* user) {
  auto* session = static_cast<rovend_holepunch_session_t*>(user);
  RovendErrorCode err = upnp_get_gateway_info(session->log, session);
  rovend_mutex_lock(&session->state_mutex);
  if (err == ROVEND_ERR_SUCCESS) {
    session->upnp_state = 2;
  } else {
    session->upnp_state = 4;
  }
  session->upnp_running = false;
  rovend_cond_broadcast(&session->state_cond);
  rovend_mutex_unlock(&session->state_mutex);
  return nullptr;
}

void close_socket(rovend_socket_t* sock) {
  if (*sock >= 0) close(*sock);
  *sock = -1;
}

rovend_holepunch_candidate_t candidate(RovendHolepunchCandidateType type, const char* addr, uint16_t port) {
  rovend_holepunch_candidate_t c{};
  c.type = type;
  snprintf(c.addr, sizeof(c.addr), "%s", addr);
  snprintf(c.addr_mapped, sizeof(c.addr_mapped), "0.0.0.0");
  c.port = port;
  return c;
}

// Maps the local port at the gateway and reads its external address; false when either fails.
bool upnp_map_port(rovend_holepunch_session_t* session, uint16_t local_port, char external[65]) {
  char port_text[8];
  snprintf(port_text, sizeof(port_text), "%u", local_port);
  const char* control = session->upnp_urls->controlURL;
  const char* service = session->upnp_data->first.servicetype;
  int rc = UPNP_AddPortMapping(control, service, port_text, port_text, session->upnp_lan_addr, "Rovend Streaming",
                               "UDP", nullptr, kLease);
  if (rc == kOnlyPermanentLeases)
    rc = UPNP_AddPortMapping(control, service, port_text, port_text, session->upnp_lan_addr, "Rovend Streaming", "UDP",
                             nullptr, "0");
  if (rc != UPNPCOMMAND_SUCCESS) {
    ROVEND_LOGE(session->log, "UPNP error adding port mapping: %s", strupnperror(rc));
    ROVEND_LOGE(session->log, "holepunch_session_create_offer: Adding upnp port mapping failed");
    return false;
  }
  session->upnp_mapped_ports.push_back(local_port);
  ROVEND_LOGI(session->log, "holepunch_session_create_offer: Added local UPNP port mapping to port %u", local_port);
  char ip[40] = {};
  rc = UPNP_GetExternalIPAddress(control, service, ip);
  if (rc != UPNPCOMMAND_SUCCESS) {
    ROVEND_LOGE(session->log, "UPNP error getting external IP Address: %s", strupnperror(rc));
    return false;
  }
  snprintf(external, 65, "%s", ip);
  return true;
}

// The external address by STUN: the allocation test on the first offer, else the stored servers and then the
// built-in list until one answers.
bool external_by_stun(rovend_holepunch_session_t* session, char addr[65], uint16_t* port) {
  uint64_t wait = session->timings.stun_wait_ms;
  if (session->allocation_increment == -1) {
    get_stun_servers(session);
    return stun_port_allocation_test(session->log, addr, port, &session->allocation_increment,
                                     &session->random_allocation, session->stun_servers, session->num_stun_servers,
                                     &session->ipv4_sock, wait);
  }
  auto ask = [&](const rovend_holepunch_stun_server_t& server) {
    if (stun_get_external_address_from_server(session->log, &server, addr, port, &session->ipv4_sock, true, wait))
      return true;
    ROVEND_LOGW(session->log, "Failed to get external address from %s:%d, retrying with another STUN server...",
                server.host, server.port);
    return false;
  };
  for (size_t i = 0; i < session->num_stun_servers && session->ipv4_sock >= 0; i++)
    if (ask(session->stun_servers[i])) return true;
  rovend_holepunch_stun_server_t list[11];
  std::string hosts[11];
  holepunch_builtin_stun_shuffled(list, hosts);
  for (size_t i = 0; i < 11 && session->ipv4_sock >= 0; i++)
    if (ask(list[i])) return true;
  ROVEND_LOGE(session->log, "Failed to get external address from any STUN server.");
  return false;
}

}  // namespace

void holepunch_stepped_ports(uint16_t start, int32_t increment, uint16_t out[8]) {
  int32_t previous = start;
  for (int i = 0; i < 8; i++) {
    int32_t sum = previous + increment;
    if (sum < 1024 && previous > 1024) sum += 64511;
    else if (sum <= 0) sum += 65535;
    else if (sum >= 65536) sum -= 64511;
    out[i] = static_cast<uint16_t>(sum);
    previous = out[i];
  }
}

void holepunch_guessed_ports(uint16_t start, int32_t count, uint16_t* out) {
  for (int32_t m = 0; m < count; m++) {
    int32_t p = start;
    if (m > 0) p = (m % 2) ? start + (m + 1) / 2 : start - m / 2;
    if (p >= 65536) p -= 16384;
    if (p < 1024) p += 64511;
    out[m] = static_cast<uint16_t>(p);
  }
}

bool holepunch_local_address(rovend_log_t* log, char out[65]) {
  out[0] = '\0';
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    ROVEND_LOGE(log, "GetAdaptersInfo failed with error: %d\n", errno);
    ROVEND_LOGE(log, "Couldn't find a valid local address!");
    return false;
  }
  int probe = socket(AF_INET, SOCK_DGRAM, 0);
  bool found = false;
  std::set<std::string> seen;  // one address per adapter: its first
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
    if (seen.count(a->ifa_name)) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof(text));
    if (!text[0] || strcmp(text, "0.0.0.0") == 0) continue;
    int kind = adapter_kind(probe, a->ifa_name);
    if (kind == 0) continue;
    seen.insert(a->ifa_name);
    snprintf(out, 65, "%s", text);
    found = true;
    if (kind == 2) break;
  }
  freeifaddrs(list);
  if (probe >= 0) close(probe);
  if (!found) ROVEND_LOGE(log, "Couldn't find a valid local address!");
  return found;
}

RovendErrorCode upnp_get_gateway_info(rovend_log_t* log, rovend_holepunch_session_t* session) {
  int err = 0;
  UPNPDev* devices = upnpDiscover(session->timings.upnp_ssdp_ms, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &err);
  if (!devices || err != 0) {
    ROVEND_LOGI(log, "Failed to find UPnP-capable devices on network: err=%d", err);
    freeUPNPDevlist(devices);
    return ROVEND_ERR_NETWORK;
  }
  char lan[64] = {};
  int rc = UPNP_GetValidIGD(devices, session->upnp_urls, session->upnp_data, lan, sizeof(lan));
  freeUPNPDevlist(devices);
  if (rc != 1) {
    ROVEND_LOGI(log, "Failed to discover internet gateway via UPnP: err=%d", rc);
    return ROVEND_ERR_NETWORK;
  }
  snprintf(session->upnp_lan_addr, sizeof(session->upnp_lan_addr), "%s", lan);
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode rovend_holepunch_upnp_discover(rovend_holepunch_session session) {
  session->upnp_urls = static_cast<UPNPUrls*>(calloc(1, sizeof(UPNPUrls)));
  session->upnp_data = static_cast<IGDdatas*>(calloc(1, sizeof(IGDdatas)));
  if (!session->upnp_urls || !session->upnp_data) {
    free(session->upnp_urls);
    free(session->upnp_data);
    session->upnp_urls = nullptr;
    session->upnp_data = nullptr;
    return ROVEND_ERR_MEMORY;
  }
  rovend_mutex_lock(&session->state_mutex);
  session->upnp_running = true;
  rovend_mutex_unlock(&session->state_mutex);
  if (rovend_thread_create(&session->upnp_thread, upnp_discover_thread_func, session) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(session->log, "Failed to create UPnP discovery thread, falling back to synchronous");
    rovend_mutex_lock(&session->state_mutex);
    session->upnp_running = false;
    rovend_mutex_unlock(&session->state_mutex);
    upnp_discover_thread_func(session);
    return ROVEND_ERR_SUCCESS;
  }
  session->upnp_thread_started = true;
  rovend_mutex_lock(&session->state_mutex);
  while (session->upnp_running) {
    RovendErrorCode err =
        rovend_cond_timedwait(&session->state_cond, &session->state_mutex, session->timings.upnp_wait_ms);
    if (err == ROVEND_ERR_TIMEOUT && session->upnp_running) {
      ROVEND_LOGW(session->log, "UPnP discovery timed out after %d ms, skipping",
                  static_cast<int>(session->timings.upnp_wait_ms));
      session->upnp_state = 4;
      rovend_mutex_unlock(&session->state_mutex);
      return ROVEND_ERR_SUCCESS;
    }
  }
  rovend_mutex_unlock(&session->state_mutex);
  rovend_thread_join(&session->upnp_thread, nullptr);
  session->upnp_thread_started = false;
  return ROVEND_ERR_SUCCESS;
}

void holepunch_upnp_release(rovend_holepunch_session_t* session) {
  if (session->upnp_thread_started) {
    rovend_mutex_lock(&session->state_mutex);
    bool running = session->upnp_running;
    rovend_mutex_unlock(&session->state_mutex);
    if (running) ROVEND_LOGI(session->log, "Waiting for UPnP discovery thread to finish...");
    rovend_thread_join(&session->upnp_thread, nullptr);
    session->upnp_thread_started = false;
  }
  rovend_mutex_lock(&session->state_mutex);
  bool found = session->upnp_urls && session->upnp_urls->controlURL && session->upnp_lan_addr[0];
  rovend_mutex_unlock(&session->state_mutex);
  if (found) {
    auto remove = [&](uint16_t port) {
      char port_text[8];
      snprintf(port_text, sizeof(port_text), "%u", port);
      int rc = UPNP_DeletePortMapping(session->upnp_urls->controlURL, session->upnp_data->first.servicetype, port_text,
                                      "UDP", nullptr);
      if (rc != UPNPCOMMAND_SUCCESS) ROVEND_LOGE(session->log, "UPNP error deleting port mapping: %s", strupnperror(rc));
      return rc == UPNPCOMMAND_SUCCESS;
    };
    // the ctrl offer's port, then the data offer's
    const struct {
      uint16_t port;
      const char* failed;
      const char* deleted;
    } offers[] = {
        {session->ctrl_offer_port, "Couldn't delete UPNP local port ctrl mapping", "Deleted UPNP local port ctrl mapping"},
        {session->data_offer_port, "Couldn't delete UPNP local port data mapping", "Deleted UPNP local port data mapping"},
    };
    for (const auto& offer : offers) {
      if (offer.port == 0) continue;
      if (remove(offer.port))
        ROVEND_LOGI(session->log, "%s", offer.deleted);
      else
        ROVEND_LOGE(session->log, "%s", offer.failed);
    }
    // a port mapped for an offer made again (one no punch took) goes too
    for (uint16_t port : session->upnp_mapped_ports)
      if (port != session->ctrl_offer_port && port != session->data_offer_port) remove(port);
  }
  if (session->upnp_urls) FreeUPNPUrls(session->upnp_urls);
  free(session->upnp_urls);
  free(session->upnp_data);
  session->upnp_urls = nullptr;
  session->upnp_data = nullptr;
  session->upnp_mapped_ports.clear();
}

void holepunch_offer_consume(rovend_holepunch_session_t* session) {
  rovend_holepunch_session_message_free(session->our_offer_msg);
  session->our_offer_msg = nullptr;
  free(session->local_candidates);
  session->local_candidates = nullptr;
}

void holepunch_offer_release(rovend_holepunch_session_t* session) {
  holepunch_offer_consume(session);
  stun_servers_free(session->stun_servers, session->num_stun_servers);
  stun_servers_free(session->stun_servers_ipv6, session->num_stun_servers_ipv6);
  session->stun_servers = session->stun_servers_ipv6 = nullptr;
  session->num_stun_servers = session->num_stun_servers_ipv6 = 0;
}

namespace {

// Steps 2 and 3 of the offer: a fresh IPv4 socket on a port the system picks and an IPv6 socket on the same port.
RovendErrorCode open_offer_sockets(rovend_holepunch_session_t* session, uint16_t* local_port) {
  static const char kStep[] = "holepunch_session_create_offer";
  rovend_log_t* log = session->log;
  int one = 1;
  session->ipv4_sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (session->ipv4_sock < 0) {
    ROVEND_LOGE(log, "%s: Creating ipv4 socket failed", kStep);
    return ROVEND_ERR_UNKNOWN;
  }
  auto fail4 = [&](const char* line) {
    ROVEND_LOGE(log, line, errno);
    close_socket(&session->ipv4_sock);
    return ROVEND_ERR_UNKNOWN;
  };
  if (setsockopt(session->ipv4_sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0)
    return fail4("holepunch_session_create_offer: setsockopt(SO_REUSEADDR) for ipv4 socket failed with error%d");
  sockaddr_in a4{};
  a4.sin_family = AF_INET;
  if (bind(session->ipv4_sock, reinterpret_cast<sockaddr*>(&a4), sizeof(a4)) != 0)
    return fail4("holepunch_session_create_offer: Binding ipv4 socket failed with error %d");
  socklen_t len = sizeof(a4);
  if (getsockname(session->ipv4_sock, reinterpret_cast<sockaddr*>(&a4), &len) != 0)
    return fail4("holepunch_session_create_offer: Getting ipv4 socket name failed with error %d");
  *local_port = ntohs(a4.sin_port);

  auto fail6 = [&](const char* line) {
    ROVEND_LOGE(log, line, errno);
    close_socket(&session->ipv6_sock);
    close_socket(&session->ipv4_sock);
    return ROVEND_ERR_UNKNOWN;
  };
  session->ipv6_sock = socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP);
  if (session->ipv6_sock < 0) return fail6("holepunch_session_create_offer: Creating ipv6 socket failed with error %d");
  if (setsockopt(session->ipv6_sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0)
    return fail6("holepunch_session_create_offer: setsockopt(SO_REUSEADDR) for ipv6 socket failed with error %d");
  // (IPv6 only, so that it does not take the IPv4 socket's port)
  setsockopt(session->ipv6_sock, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
  sockaddr_in6 a6{};
  a6.sin6_family = AF_INET6;
  a6.sin6_port = htons(*local_port);
  if (bind(session->ipv6_sock, reinterpret_cast<sockaddr*>(&a6), sizeof(a6)) != 0)
    return fail6("holepunch_session_create_offer: Binding ipv6 socket failed with error %d");
  return ROVEND_ERR_SUCCESS;
}

// The candidate rows of an external address found by STUN: STUN candidates, then STATIC and LOCAL.
void stun_rows(rovend_holepunch_session_t* session, const char* external, uint16_t stun_port, uint16_t local_port,
               const char* local_addr, rovend_holepunch_candidate_t* out, size_t* count) {
  size_t n = 0;
  int32_t guesses = session->guessed_ports;
  auto add_guesses = [&]() {
    uint16_t* ports = static_cast<uint16_t*>(calloc(static_cast<size_t>(guesses), sizeof(uint16_t)));
    if (!ports) return;
    holepunch_guessed_ports(stun_port, guesses, ports);
    for (int32_t i = 0; i < guesses; i++)
      out[n++] = candidate(ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STUN, external, ports[i]);
    free(ports);
  };
  if (session->allocation_increment == 0) {
    if (stun_port == local_port) {
      // the router keeps the local port: no STUN candidate
    } else if (!session->force_port_guessing) {
      out[n++] = candidate(ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STUN, external, stun_port);
    } else {
      ROVEND_LOGI(session->log,
                  "holepunch_session_create_offer: Port rewriting NAT detected (local_port %u != stun_port %u with "
                  "increment 0), forcing random allocation with %d guesses",
                  local_port, stun_port, guesses);
      session->random_allocation = true;
      session->allocation_increment = 1;
      add_guesses();
    }
  } else if (!session->random_allocation) {
    uint16_t ports[8];
    holepunch_stepped_ports(stun_port, session->allocation_increment, ports);
    for (uint16_t p : ports) out[n++] = candidate(ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STUN, external, p);
  } else {
    ROVEND_LOGI(session->log, "Initiating random allocation guesses with %d guesses", guesses);
    add_guesses();
  }
  out[n++] = candidate(ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC, external, local_port);
  out[n++] = candidate(ROVEND_HOLEPUNCH_CANDIDATE_TYPE_LOCAL, local_addr, local_port);
  *count = n;
}

}  // namespace

// An offer no punch consumed is dropped, with its candidates and sockets.
static void drop_unused_offer(rovend_holepunch_session session) {
  rovend_log_t* log = session->log;
  if (session->our_offer_msg) {
    ROVEND_LOGW(log,
                "Overwriting previously unsent offer message. Make sure you're punching the control hole before "
                "the data hole!");
    rovend_holepunch_session_message_free(session->our_offer_msg);
    session->our_offer_msg = nullptr;
  }
  if (session->local_candidates) {
    ROVEND_LOGW(log,
                "Overwriting previously unused message. Make sure you're punching the control hole before the "
                "data hole!");
    free(session->local_candidates);
    session->local_candidates = nullptr;
  }
  close_socket(&session->ipv4_sock);
  close_socket(&session->ipv6_sock);
}

// The offer's candidates: with a UPnP mapping its STATIC and LOCAL rows, else the rows of the external address STUN
// finds (none when STUN finds none). Returns whether an external address is known.
static bool offer_candidates(rovend_holepunch_session session, uint16_t local_port, const char* local_addr,
                             char* external, bool upnp_row, rovend_holepunch_candidate_t* candidates, size_t* count) {
  *count = 0;
  if (upnp_row) {
    candidates[0] = candidate(ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC, external, local_port);
    candidates[1] = candidate(ROVEND_HOLEPUNCH_CANDIDATE_TYPE_LOCAL, local_addr, local_port);
    *count = 2;
    return true;
  }
  uint16_t stun_port = 0;
  if (!external_by_stun(session, external, &stun_port)) {
    ROVEND_LOGE(session->log, "get_client_addr_remote_stun: Failed to get external address");
    ROVEND_LOGE(session->log, "holepunch_session_create_offer: Could not get remote address from STUN");
    return false;
  }
  stun_rows(session, external, stun_port, local_port, local_addr, candidates, count);
  return true;
}

// The IPv4 socket made ready for punching (blocking reads undone, then non-blocking); the IPv6 socket is closed, the
// console takes no IPv6 candidates. Fails also when no external address is known.
static RovendErrorCode offer_ready_socket(rovend_holepunch_session session, bool have_external) {
  static const char kStep[] = "holepunch_session_create_offer";
  rovend_log_t* log = session->log;
  if (session->ipv4_sock < 0) {
    ROVEND_LOGE(log, "%s: STUN caused socket to close due to error", kStep);
    return ROVEND_ERR_UNKNOWN;
  }
  timeval none{};
  if (setsockopt(session->ipv4_sock, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof(none)) != 0) {
    ROVEND_LOGE(log, "%s: Failed to unset socket timeout, error was %d", kStep, errno);
    return ROVEND_ERR_UNKNOWN;
  }
  ROVEND_LOGI(log, "%s: IPV6 NOT supported by your PlayStation console. Skipping IPV6 connection", kStep);
  close_socket(&session->ipv6_sock);
  if (!have_external) {
    ROVEND_LOGE(log, "%s: Could not get remote address", kStep);
    return ROVEND_ERR_UNKNOWN;
  }
  if (rovend_socket_set_nonblock(session->ipv4_sock, true) != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "%s: Failed to set ipv4 socket to non-blocking: %s", kStep, strerror(errno));
    return ROVEND_ERR_UNKNOWN;
  }
  return ROVEND_ERR_SUCCESS;
}

RovendErrorCode holepunch_session_create_offer(rovend_holepunch_session session) {
  rovend_log_t* log = session->log;
  drop_unused_offer(session);

  uint16_t local_port = 0;
  RovendErrorCode err = open_offer_sockets(session, &local_port);
  if (err != ROVEND_ERR_SUCCESS) return err;

  auto fail = [&](RovendErrorCode code) {
    close_socket(&session->ipv4_sock);
    close_socket(&session->ipv6_sock);
    return code;
  };

  uint16_t req_id = static_cast<uint16_t>(session->next_request_id);
  if (session->ctrl_offer_port == 0) session->ctrl_offer_port = local_port;
  else session->data_offer_port = local_port;

  rovend_mutex_lock(&session->state_mutex);
  uint32_t upnp_state = session->upnp_state;
  uint16_t peer_sid = session->sid_console;
  rovend_mutex_unlock(&session->state_mutex);

  char local_addr[65] = {};
  char external[65] = {};
  bool upnp_row = false;
  if (upnp_state == 2) {
    snprintf(local_addr, sizeof(local_addr), "%s", session->upnp_lan_addr);
    upnp_row = upnp_map_port(session, local_port, external);
  } else {
    holepunch_local_address(log, local_addr);
  }
  rovend_mutex_lock(&session->state_mutex);
  memcpy(session->local_addr, local_addr, sizeof(local_addr));
  rovend_mutex_unlock(&session->state_mutex);

  size_t capacity = static_cast<size_t>(session->guessed_ports > 8 ? session->guessed_ports : 8) + 2;
  auto* candidates = static_cast<rovend_holepunch_candidate_t*>(calloc(capacity, sizeof(rovend_holepunch_candidate_t)));
  auto* saved = static_cast<rovend_holepunch_candidate_t*>(calloc(2, sizeof(rovend_holepunch_candidate_t)));
  auto* request =
      static_cast<rovend_holepunch_connection_request_t*>(calloc(1, sizeof(rovend_holepunch_connection_request_t)));
  auto* message =
      static_cast<rovend_holepunch_session_message_t*>(calloc(1, sizeof(rovend_holepunch_session_message_t)));
  auto free_built = [&]() {
    free(candidates);
    free(saved);
    free(request);
    free(message);
  };
  if (!candidates || !saved || !request || !message) {
    free_built();
    return fail(ROVEND_ERR_MEMORY);
  }
  size_t count = 0;
  const bool have_external = offer_candidates(session, local_port, local_addr, external, upnp_row, candidates, &count);
  if ((err = offer_ready_socket(session, have_external)) != ROVEND_ERR_SUCCESS) {
    free_built();
    return fail(err);
  }

  request->sid = session->sid_local;
  request->peer_sid = peer_sid;
  request->nat_type = 2;
  memcpy(request->local_hashed_id, session->hashed_id_local, sizeof(request->local_hashed_id));
  request->candidates = candidates;
  request->num_candidates = count;
  // LOCAL is always last; the list's first is saved beside it
  saved[0] = candidates[count - 1];
  saved[1] = candidates[0];
  message->action = ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_OFFER;
  message->req_id = req_id;
  message->conn_request = request;
  session->our_offer_msg = message;
  session->local_candidates = saved;
  return ROVEND_ERR_SUCCESS;
}
