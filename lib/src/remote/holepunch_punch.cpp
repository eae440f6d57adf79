// Hole punching: OFFER and ACCEPT traded with the console through the session manager, and 88-byte probes fired at
// each other's candidates until one path answers.
#include "remote/holepunch_internal.h"

#include "rovend/base64.h"
#include "rovend/byteorder.h"
#include "rovend/random.h"

#include <event2/event.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kRequest = 0x06000000;
constexpr uint32_t kResponse = 0x07000000;
constexpr size_t kMaxDerived = 3;
constexpr int kMaxResends = 20;

// The fields a request and its response share; the rest zero.
void probe_header(uint8_t out[88], uint32_t type, const uint8_t local_hashed_id[20], const uint8_t peer_hashed_id[20],
                  uint16_t sid, uint16_t peer_sid, const uint8_t request_id[5]) {
  memset(out, 0, kProbeSize);
  put_be32(out, type);
  memcpy(out + 4, local_hashed_id, 20);
  memcpy(out + 36, peer_hashed_id, 20);
  put_be16(out + 68, sid);
  put_be16(out + 70, peer_sid);
  memcpy(out + 75, request_id, 5);
}

void close_socket(rovend_socket_t* sock) {
  if (*sock >= 0) close(*sock);
  *sock = -1;
}

void hexdump(rovend_log_t* log, const uint8_t* bytes, size_t n) {
  std::string line;
  char two[4];
  for (size_t i = 0; i < n; i++) {
    snprintf(two, sizeof(two), "%02x ", bytes[i]);
    line += two;
    if (i % 16 == 15 || i + 1 == n) {
      ROVEND_LOGV(log, "%s", line.c_str());
      line.clear();
    }
  }
}

// One entry of the candidate table: a console candidate or an address that answered without being offered.
struct Entry {
  rovend_holepunch_candidate_t candidate{};
  sockaddr_storage addr{};
  socklen_t addr_len = 0;
  int responses = 0;
};

struct Checks {
  rovend_holepunch_session_t* session;
  rovend_log_t* log;
  std::vector<Entry> entries;  // console candidates, then the derived ones
  size_t derived = 0;
  std::vector<rovend_socket_t> probes;
  uint8_t request[kProbeSize];
  uint8_t request_id[5];
  event_base* base = nullptr;
  std::vector<event*> events;
  rovend_socket_t readable = -1;
  bool timed_out = false;
  bool console_reached = false;  // a console request answered while the random-allocation flag was off
};

void candidate_event_cb(evutil_socket_t fd, short what, void* user) {
  auto* checks = static_cast<Checks*>(user);
  if (what & EV_TIMEOUT) {
    checks->timed_out = true;
  } else {
    checks->readable = fd;
  }
  event_base_loopbreak(checks->base);
}

void address_text(const sockaddr_storage& addr, char out[65], uint16_t* port, int* family) {
  *family = addr.ss_family;
  out[0] = '\0';
  *port = 0;
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, out, 65);
    *port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, out, 65);
    *port = ntohs(a->sin6_port);
  }
}

// Sends the request to every known candidate from the offer socket of its family (each resend).
void resend_all(Checks& c) {
  for (Entry& e : c.entries) {
    if (e.addr_len == 0) continue;
    rovend_socket_t s = -1;
    if (e.addr.ss_family == AF_INET) s = c.session->ipv4_sock;
    else if (e.addr.ss_family == AF_INET6) s = c.session->ipv6_sock;
    else {
      ROVEND_LOGW(c.log, "check_candidates: Got an address with an unsupported address family %d, skipping ...",
                  e.addr.ss_family);
      continue;
    }
    if (s < 0) continue;
    if (sendto(s, c.request, kProbeSize, 0, reinterpret_cast<sockaddr*>(&e.addr), e.addr_len) < 0)
      ROVEND_LOGE(c.log, "check_candidates: Sending request failed for %s:%d with error: %d", e.candidate.addr,
                  e.candidate.port, errno);
  }
}

// Opens the probing sockets of a router that allocates ports at random (TTL 2 until something arrives).
void open_probes(Checks& c) {
  int one = 1, ttl = 2;
  for (int i = 0; i < c.session->probing_sockets; i++) {
    rovend_socket_t s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0) {
      ROVEND_LOGE(c.log, "check_candidates: Creating ipv4 socket %d failed, stopping (opened %d sockets)", i,
                  static_cast<int>(c.probes.size()));
      break;
    }
    if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
      ROVEND_LOGE(c.log, "check_candidates: setsockopt(SO_REUSEADDR) failed with error%d", errno);
      close(s);
      continue;
    }
    if (setsockopt(s, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl)) != 0) {
      ROVEND_LOGE(c.log, "check_candidates: setsockopt(IP_TTL) failed with error%d", errno);
      close(s);
      continue;
    }
    sockaddr_in any{};
    any.sin_family = AF_INET;
    if (bind(s, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0) {
      ROVEND_LOGE(c.log, "check_candidates: Binding ipv4 socket failed with error %d", errno);
      close(s);
      continue;
    }
    if (rovend_socket_set_nonblock(s, true) != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(c.log, "check_candidates: Failed to set ipv4 socket %d to non-blocking: %s", i, strerror(errno));
      close(s);
      continue;
    }
    c.probes.push_back(s);
  }
  ROVEND_LOGI(c.log, "check_candidates: Opened %d NAT probing sockets", static_cast<int>(c.probes.size()));
}

// The first round: resolve each console candidate (numeric addresses only) and send it the request. False when no
// candidate got through.
bool first_round(Checks& c) {
  bool any = false;
  for (Entry& e : c.entries) {
    const rovend_holepunch_candidate_t& cand = e.candidate;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    char service[8];
    snprintf(service, sizeof(service), "%u", cand.port);
    addrinfo* found = nullptr;
    int rc = getaddrinfo(cand.addr, service, &hints, &found);
    if (rc != 0 || !found) {
      ROVEND_LOGE(c.log, "check_candidates: getaddrinfo failed for %s:%d with error %d", cand.addr, cand.port, rc);
      if (found) freeaddrinfo(found);
      continue;
    }
    memcpy(&e.addr, found->ai_addr, found->ai_addrlen);
    e.addr_len = found->ai_addrlen;
    freeaddrinfo(found);
    const sockaddr* to = reinterpret_cast<const sockaddr*>(&e.addr);
    if (e.addr.ss_family == AF_INET) {
      bool sent = false;
      if (c.session->ipv4_sock >= 0) {
        if (sendto(c.session->ipv4_sock, c.request, kProbeSize, 0, to, e.addr_len) < 0)
          ROVEND_LOGW(c.log, "check_candidates: Sending request failed for %s:%d (type %d) with error: %d", cand.addr,
                      cand.port, static_cast<int>(cand.type), errno);
        else sent = any = true;
      }
      (void)sent;
      if (c.session->random_allocation &&
          (cand.type == ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STATIC || cand.type == ROVEND_HOLEPUNCH_CANDIDATE_TYPE_STUN)) {
        for (rovend_socket_t& p : c.probes) {
          if (p < 0) continue;
          if (sendto(p, c.request, kProbeSize, 0, to, e.addr_len) < 0) {
            ROVEND_LOGW(c.log,
                        "check_candidates: Sending request for socket %d failed for %s:%d with error, closing "
                        "socket: %d",
                        p, cand.addr, cand.port, errno);
            close_socket(&p);
          } else {
            any = true;
          }
        }
      }
    } else if (e.addr.ss_family == AF_INET6) {
      if (c.session->ipv6_sock >= 0) {
        if (sendto(c.session->ipv6_sock, c.request, kProbeSize, 0, to, e.addr_len) < 0)
          ROVEND_LOGW(c.log, "check_candidates: Sending request failed for %s:%d (type %d) with error: %d", cand.addr,
                      cand.port, static_cast<int>(cand.type), errno);
        else any = true;
      }
    } else {
      ROVEND_LOGW(c.log, "Unsupported address family, skipping...");
    }
  }
  return any;
}

bool arm(Checks& c, rovend_socket_t s) {
  event* ev = event_new(c.base, s, EV_READ | EV_PERSIST, candidate_event_cb, &c);
  if (!ev) return false;
  event_add(ev, nullptr);
  c.events.push_back(ev);
  return true;
}

RovendErrorCode send_response(Checks& c, rovend_socket_t s, const uint8_t* request, const Entry& e, const sockaddr* to,
                              socklen_t to_len) {
  rovend_holepunch_session_t* session = c.session;
  uint8_t response[kProbeSize];
  RovendErrorCode err =
      holepunch_probe_response(c.log, response, request, session->hashed_id_local, session->hashed_id_console,
                               session->sid_local, session->sid_console, e.candidate.addr, e.candidate.port);
  if (err != ROVEND_ERR_SUCCESS) return err;
  if (sendto(s, response, kProbeSize, 0, to, to_len) < 0) {
    ROVEND_LOGE(c.log, "check_candidates: Sending confirmation failed for %s:%d with error: %d", e.candidate.addr,
                e.candidate.port, errno);
    return ROVEND_ERR_NETWORK;
  }
  ROVEND_LOGI(c.log, "Sent response to %s:%d", e.candidate.addr, e.candidate.port);
  return ROVEND_ERR_SUCCESS;
}

// The socket that found the path, connected and cleared of the others; its mapped fields filled for the ACCEPT.
RovendErrorCode select_candidate(Checks& c, rovend_socket_t s, Entry& e, rovend_socket_t* out,
                                 rovend_holepunch_candidate_t* selected) {
  rovend_holepunch_session_t* session = c.session;
  if (connect(s, reinterpret_cast<sockaddr*>(&e.addr), e.addr_len) != 0) {
    ROVEND_LOGE(c.log, "check_candidates: Connecting socket failed for %s:%d with error %d", e.candidate.addr,
                e.candidate.port, errno);
    return ROVEND_ERR_NETWORK;
  }
  ROVEND_LOGV(c.log, "Selected Candidate");
  print_candidate(c.log, &e.candidate);
  for (rovend_socket_t* own : {&session->ipv4_sock, &session->ipv6_sock})
    if (*own != s) close_socket(own);
  for (rovend_socket_t& p : c.probes)
    if (p != s) close_socket(&p);
  RovendErrorCode err = receive_request_send_response_ps(session, s, &e.candidate);
  if (err == ROVEND_ERR_TIMEOUT && c.console_reached && !session->random_allocation) err = ROVEND_ERR_SUCCESS;
  if (err != ROVEND_ERR_SUCCESS) {
    close(s);
    session->ipv4_sock = session->ipv6_sock = -1;
    for (rovend_socket_t& p : c.probes) p = -1;
    return err;
  }
  *selected = e.candidate;
  memset(selected->addr_mapped, 0, sizeof(selected->addr_mapped));
  bool local =
      e.candidate.type == ROVEND_HOLEPUNCH_CANDIDATE_TYPE_LOCAL ||
      (e.candidate.type == ROVEND_HOLEPUNCH_CANDIDATE_TYPE_DERIVED && holepunch_private_address(e.candidate.addr));
  const rovend_holepunch_candidate_t& mapped = session->local_candidates[local ? 0 : 1];
  snprintf(selected->addr_mapped, sizeof(selected->addr_mapped), "%s", mapped.addr);
  selected->port_mapped = mapped.port;
  session->ipv4_sock = session->ipv6_sock = -1;
  for (rovend_socket_t& p : c.probes) p = -1;
  *out = s;
  return ROVEND_ERR_SUCCESS;
}

// One readable socket of a round; 0 with *done set when a candidate was selected, 0 to go on, else the checks'
// failure.
RovendErrorCode handle_datagram(Checks& c, rovend_socket_t s, bool* done, rovend_socket_t* out,
                                rovend_holepunch_candidate_t* selected) {
  rovend_holepunch_session_t* session = c.session;
  bool probe = false;
  for (rovend_socket_t p : c.probes) probe = probe || p == s;
  if (probe) {
    int ttl = 64;
    if (setsockopt(s, IPPROTO_IP, IP_TTL, &ttl, sizeof(ttl)) != 0) {
      ROVEND_LOGE(c.log, "setsockopt(IP_TTL) failed with error%d", errno);
      for (rovend_socket_t& p : c.probes)
        if (p == s) close_socket(&p);
      return ROVEND_ERR_UNKNOWN;
    }
  } else if (s != session->ipv4_sock && s != session->ipv6_sock) {
    ROVEND_LOGE(c.log, "check_candidates: Waiting loop returned but no socket has data!");
    return ROVEND_ERR_UNKNOWN;
  }
  uint8_t buf[kProbeSize + 1];
  sockaddr_storage from{};
  socklen_t from_len = sizeof(from);
  // one byte more than a probe, so that a longer datagram is told from one of the right size
  ssize_t got = recvfrom(s, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &from_len);
  if (got < 0) {
    ROVEND_LOGE(c.log, "check_candidates: Receiving response failed with error: %d", errno);
    return ROVEND_ERR_SUCCESS;
  }
  char addr[65];
  uint16_t port;
  int family;
  address_text(from, addr, &port, &family);
  if (family != AF_INET && family != AF_INET6) {
    ROVEND_LOGE(c.log, "check_candidates: Got an address with an unsupported address family %d, skipping ...", family);
    return ROVEND_ERR_SUCCESS;
  }
  if (!addr[0]) {
    ROVEND_LOGE(c.log, "check_candidates: Couldn't retrieve address from recv address!");
    return ROVEND_ERR_SUCCESS;
  }
  Entry* e = nullptr;
  for (Entry& x : c.entries)
    if (strcmp(x.candidate.addr, addr) == 0 && x.candidate.port == port) e = &x;
  if (!e) {
    if (c.derived >= kMaxDerived) {
      ROVEND_LOGI(c.log, "check_candidates: Received more than %d extra candidates skipping this one",
                  static_cast<int>(kMaxDerived));
      return ROVEND_ERR_SUCCESS;
    }
    Entry d;
    d.candidate.type = ROVEND_HOLEPUNCH_CANDIDATE_TYPE_DERIVED;
    snprintf(d.candidate.addr, sizeof(d.candidate.addr), "%s", addr);
    snprintf(d.candidate.addr_mapped, sizeof(d.candidate.addr_mapped), "%s",
             family == AF_INET ? "0.0.0.0" : "0:0:0:0:0:0:0:0");
    d.candidate.port = port;
    d.addr = from;
    d.addr_len = from_len;
    c.entries.push_back(d);
    c.derived++;
    e = &c.entries.back();
    ROVEND_LOGI(c.log, "check_candidates: Received new candidate at %s:%d", addr, port);
  }
  ROVEND_LOGV(c.log, "check_candidates: Received data from %s:%d", addr, port);
  bool derived = e->candidate.type == ROVEND_HOLEPUNCH_CANDIDATE_TYPE_DERIVED;
  if (got != static_cast<ssize_t>(kProbeSize)) {
    // anybody can send a datagram from a forged address: logged and ignored, never the end of the checks
    ROVEND_LOGW(c.log, "check_candidates: Received response of unexpected size %zd from %s:%d", got, addr, port);
    return ROVEND_ERR_SUCCESS;
  }
  uint32_t type = be32(buf);
  if (type == kRequest) {
    ROVEND_LOGI(c.log, "Responding to request");
    RovendErrorCode err = send_response(c, s, buf, *e, reinterpret_cast<sockaddr*>(&from), from_len);
    if (err != ROVEND_ERR_SUCCESS) return derived ? ROVEND_ERR_SUCCESS : err;
    if (!session->random_allocation && !derived) {
      c.console_reached = true;
      return ROVEND_ERR_SUCCESS;
    }
    // asked again on every request until it answers: a request of ours that was lost must not end this path
    if (e->responses == 0) {
      if (sendto(s, c.request, kProbeSize, 0, reinterpret_cast<sockaddr*>(&from), from_len) < 0) {
        ROVEND_LOGE(c.log, "check_candidates: Sending request failed for %s:%d with error: %d", addr, port, errno);
        return ROVEND_ERR_NETWORK;
      }
    }
    return ROVEND_ERR_SUCCESS;
  }
  if (type == kResponse) {
    if (memcmp(buf + 75, c.request_id, 5) != 0) {
      ROVEND_LOGW(c.log, "check_candidates: Received response with unexpected request ID from %s:%d", addr, port);
      ROVEND_LOGW(c.log, "check_candidates: Request ID expected:");
      hexdump(c.log, c.request_id, 5);
      ROVEND_LOGW(c.log, "check_candidates: Request ID received:");
      hexdump(c.log, buf + 75, 5);
      ROVEND_LOGW(c.log, "check_candidates: Full response received:");
      hexdump(c.log, buf, kProbeSize);
      return ROVEND_ERR_SUCCESS;
    }
    e->responses++;
    ROVEND_LOGV(c.log, "Received response %d", e->responses);
    RovendErrorCode err = select_candidate(c, s, *e, out, selected);
    if (err == ROVEND_ERR_SUCCESS) *done = true;
    return err;
  }
  ROVEND_LOGE(c.log, "check_candidates: Received response of unexpected type %u from %s:%d", type, addr, port);
  hexdump(c.log, buf, kProbeSize);
  return derived ? ROVEND_ERR_SUCCESS : ROVEND_ERR_UNKNOWN;
}

RovendErrorCode check_candidates(rovend_holepunch_session_t* session, const rovend_holepunch_candidate_t* candidates,
                                 size_t count, rovend_socket_t* out, rovend_holepunch_candidate_t* selected) {
  Checks c;
  c.session = session;
  c.log = session->log;
  c.entries.reserve(count + kMaxDerived);
  for (size_t i = 0; i < count; i++) {
    Entry e;
    e.candidate = candidates[i];
    c.entries.push_back(e);
  }
  if (rovend_random_bytes_crypt(c.request_id, sizeof(c.request_id)) != ROVEND_ERR_SUCCESS)
    for (uint8_t& b : c.request_id) b = static_cast<uint8_t>(rovend_random_32());
  holepunch_probe_request(c.request, session->hashed_id_local, session->hashed_id_console, session->sid_local,
                          session->sid_console, c.request_id);
  if (session->random_allocation) open_probes(c);

  RovendErrorCode result = ROVEND_ERR_SUCCESS;
  event* timer = nullptr;
  if (!first_round(c)) {
    result = ROVEND_ERR_NETWORK;
  } else if (!(c.base = event_base_new())) {
    result = ROVEND_ERR_MEMORY;
  } else {
    bool armed = true;
    for (rovend_socket_t s : {session->ipv4_sock, session->ipv6_sock})
      if (s >= 0) armed = armed && arm(c, s);
    for (rovend_socket_t p : c.probes)
      if (p >= 0) armed = armed && arm(c, p);
    timer = evtimer_new(c.base, candidate_event_cb, &c);
    if (!armed || !timer) {
      result = ROVEND_ERR_MEMORY;
    } else if (c.events.empty()) {
      result = ROVEND_ERR_NETWORK;
    } else {
      int resends = 0;
      timeval round{};
      round.tv_sec = static_cast<time_t>(session->timings.punch_round_ms / 1000);
      round.tv_usec = static_cast<suseconds_t>(session->timings.punch_round_ms % 1000 * 1000);
      for (;;) {
        // a cancel from another thread ends the checks between rounds
        if (holepunch_check_canceled(session, "check_candidates") != ROVEND_ERR_SUCCESS) {
          result = ROVEND_ERR_CANCELED;
          break;
        }
        c.readable = -1;
        c.timed_out = false;
        evtimer_add(timer, &round);
        event_base_dispatch(c.base);
        evtimer_del(timer);
        if (c.readable < 0) {
          if (resends == kMaxResends) {
            ROVEND_LOGE(c.log, "check_candidates: Waiting for candidate responses timed out");
            result = ROVEND_ERR_HOST_UNREACH;
            break;
          }
          resends++;
          ROVEND_LOGI(c.log,
                      "check_candidates: Resending requests to all candidates TRY %d... waiting for 1st response",
                      resends);
          resend_all(c);
          continue;
        }
        bool done = false;
        rovend_socket_t s = c.readable;
        RovendErrorCode err = handle_datagram(c, s, &done, out, selected);
        if (err != ROVEND_ERR_SUCCESS) {
          result = err;
          break;
        }
        if (done) break;
        // a socket closed in the round (its TTL failed) leaves the loop
        for (size_t i = 0; i < c.events.size(); i++) {
          if (event_get_fd(c.events[i]) != s) continue;
          bool open = s == session->ipv4_sock || s == session->ipv6_sock;
          for (rovend_socket_t p : c.probes) open = open || p == s;
          if (!open) {
            event_free(c.events[i]);
            c.events.erase(c.events.begin() + static_cast<long>(i));
          }
          break;
        }
      }
    }
  }
  for (event* ev : c.events) event_free(ev);
  if (timer) event_free(timer);
  if (c.base) event_base_free(c.base);
  for (rovend_socket_t& p : c.probes) close_socket(&p);
  return result;
}

RovendErrorCode send_result(rovend_holepunch_session_t* session, uint16_t req_id) {
  rovend_holepunch_session_message_t ack{};
  ack.action = ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_RESULT;
  ack.req_id = req_id;
  RovendErrorCode err = http_send_session_message(session, &ack, true);
  if (err != ROVEND_ERR_SUCCESS)
    ROVEND_LOGE(session->log, "rovend_holepunch_session_punch_holes: Couldn't send holepunch session message");
  return err;
}

void log_connection_request(rovend_log_t* log, const rovend_holepunch_connection_request_t* req) {
  ROVEND_LOGV(log, "-----------------CONNECTION REQUEST---------------------");
  ROVEND_LOGV(log, "sid: %u", req->sid);
  ROVEND_LOGV(log, "peer_sid: %u", req->peer_sid);
  char text[64];
  if (rovend_base64_encode(req->skey, sizeof(req->skey), text, sizeof(text)) == ROVEND_ERR_SUCCESS) {
    ROVEND_LOGV(log, "skey: %s", text);
  } else {
    std::string hex;
    for (uint8_t b : req->skey) {
      char two[3];
      snprintf(two, sizeof(two), "%02x", b);
      hex += two;
    }
    ROVEND_LOGE(log, "Error with base64 encoding of skey: %s", hex.c_str());
  }
  ROVEND_LOGV(log, "nat type %u", req->nat_type);
  const uint8_t* m = req->default_route_mac_addr;
  if (m[0] | m[1] | m[2] | m[3] | m[4] | m[5])
    ROVEND_LOGV(log, "default_route_mac_addr: %02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  bool zero = true;
  for (uint8_t b : req->local_hashed_id) zero = zero && b == 0;
  if (!zero) {
    if (rovend_base64_encode(req->local_hashed_id, sizeof(req->local_hashed_id), text, sizeof(text)) ==
        ROVEND_ERR_SUCCESS)
      ROVEND_LOGV(log, "local hashed id %s", text);
    else ROVEND_LOGE(log, "Error with base64 encoding of local hashed id: %s", "");
  }
}

// Waits for the RESULT of our OFFER (another request id's RESULT is dropped and the wait goes on).
RovendErrorCode wait_for_offer_ack(rovend_holepunch_session_t* session, uint16_t req_id) {
  for (;;) {
    rovend_holepunch_session_message_t* msg = nullptr;
    RovendErrorCode err = wait_for_session_message(session, &msg, ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_RESULT);
    if (err == ROVEND_ERR_TIMEOUT) {
      ROVEND_LOGE(session->log,
                  "wait_for_session_message_ack: Timed out waiting for holepunch session connection offer ACK "
                  "notification.");
      return err;
    }
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(session->log,
                  "wait_for_session_message_ack: Failed to wait for holepunch session connection offer ACK "
                  "notification.");
      return err;
    }
    uint16_t got = msg->req_id;
    clear_notification(session, msg->notification);
    rovend_holepunch_session_message_free(msg);
    if (got == req_id) return ROVEND_ERR_SUCCESS;
    ROVEND_LOGW(session->log, "wait_for_session_message_ack: Got ACK for unexpected request ID %d", got);
  }
}

// The name the punching steps log under.
constexpr char kPunchStep[] = "rovend_holepunch_session_punch_holes";

// What must have happened before a port is punched: customData1 for the control port, the control port for the data
// port, and our offer prepared.
RovendErrorCode punch_check_ready(rovend_holepunch_session_t* session, bool ctrl) {
  rovend_log_t* log = session->log;
  rovend_mutex_lock(&session->state_mutex);
  uint32_t state = session->state;
  rovend_mutex_unlock(&session->state_mutex);
  if (ctrl && !(state & ROVEND_HOLEPUNCH_STATE_CUSTOMDATA1_RECEIVED)) {
    ROVEND_LOGE(log, "%s: customData1 not received yet.", kPunchStep);
    return ROVEND_ERR_UNKNOWN;
  }
  if (!ctrl && !(state & ROVEND_HOLEPUNCH_STATE_CTRL_ESTABLISHED)) {
    ROVEND_LOGE(log, "%s: Control port not open yet.", kPunchStep);
    return ROVEND_ERR_UNKNOWN;
  }
  if (!session->our_offer_msg || !session->local_candidates) {
    ROVEND_LOGE(log, "%s: No offer prepared.", kPunchStep);
    return ROVEND_ERR_UNKNOWN;
  }
  return ROVEND_ERR_SUCCESS;
}

// The console's OFFER: waited for, its ids kept in the session and answered with a RESULT. On success the caller owns
// *console_offer; on failure it is freed (or was never taken).
RovendErrorCode punch_take_console_offer(rovend_holepunch_session_t* session, bool ctrl,
                                         rovend_holepunch_session_message_t** console_offer) {
  rovend_log_t* log = session->log;
  *console_offer = nullptr;
  rovend_holepunch_session_message_t* offer = nullptr;
  RovendErrorCode err = wait_for_session_message(session, &offer, ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_OFFER);
  if (err == ROVEND_ERR_TIMEOUT) {
    ROVEND_LOGE(log, "%s: Timed out waiting for OFFER holepunch session message.", kPunchStep);
    return err;
  }
  if (err == ROVEND_ERR_CANCELED) {
    ROVEND_LOGI(log, "%s: canceled", kPunchStep);
    return err;
  }
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "%s: Failed to wait for OFFER holepunch session message.", kPunchStep);
    return err;
  }
  clear_notification(session, offer->notification);
  offer->notification = nullptr;
  if (!offer->conn_request) {
    ROVEND_LOGE(log, "%s: OFFER without connection request.", kPunchStep);
    rovend_holepunch_session_message_free(offer);
    return ROVEND_ERR_INVALID_DATA;
  }
  rovend_mutex_lock(&session->state_mutex);
  memcpy(session->hashed_id_console, offer->conn_request->local_hashed_id, 20);
  session->sid_console = static_cast<uint16_t>(offer->conn_request->sid);
  session->state |= ctrl ? ROVEND_HOLEPUNCH_STATE_CTRL_OFFER_RECEIVED : ROVEND_HOLEPUNCH_STATE_DATA_OFFER_RECEIVED;
  log_session_state(session);
  rovend_mutex_unlock(&session->state_mutex);
  if ((err = send_result(session, offer->req_id)) != ROVEND_ERR_SUCCESS ||
      (err = holepunch_check_canceled(session, kPunchStep)) != ROVEND_ERR_SUCCESS) {
    rovend_holepunch_session_message_free(offer);
    return err;
  }
  *console_offer = offer;
  return ROVEND_ERR_SUCCESS;
}

// Our OFFER sent, and its acknowledgement waited for.
RovendErrorCode punch_send_our_offer(rovend_holepunch_session_t* session, bool ctrl) {
  rovend_log_t* log = session->log;
  rovend_holepunch_session_message_t* ours = session->our_offer_msg;
  ours->req_id = static_cast<uint16_t>(session->next_request_id++);
  log_connection_request(log, ours->conn_request);
  if (http_send_session_message(session, ours, false) != ROVEND_ERR_SUCCESS)
    ROVEND_LOGE(log, "send_offer: Sending session message failed");
  holepunch_add_state(session, ctrl ? ROVEND_HOLEPUNCH_STATE_CTRL_OFFER_SENT : ROVEND_HOLEPUNCH_STATE_DATA_OFFER_SENT);
  RovendErrorCode err = wait_for_offer_ack(session, ours->req_id);
  if (err == ROVEND_ERR_TIMEOUT) {
    ROVEND_LOGE(log, "%s: Timed out waiting for ACK of our connection offer.", kPunchStep);
    return err;
  }
  if (err != ROVEND_ERR_SUCCESS) {
    if (err == ROVEND_ERR_CANCELED) ROVEND_LOGI(log, "%s: canceled", kPunchStep);
    else ROVEND_LOGE(log, "%s: Failed to wait for ACK of our connection offer.", kPunchStep);
    return err;
  }
  return holepunch_check_canceled(session, kPunchStep);
}

// Our ACCEPT of the selected candidate, then the console's ACCEPT, answered with a RESULT.
RovendErrorCode punch_exchange_accept(rovend_holepunch_session_t* session, bool ctrl,
                                      rovend_holepunch_candidate_t* selected) {
  rovend_log_t* log = session->log;
  rovend_holepunch_session_message_t accept{};
  rovend_holepunch_connection_request_t request{};
  accept.action = ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_ACCEPT;
  accept.req_id = static_cast<uint16_t>(session->next_request_id);
  request.sid = session->sid_local;
  request.peer_sid = session->sid_console;
  request.candidates = selected;
  request.num_candidates = 1;
  accept.conn_request = &request;
  RovendErrorCode err = http_send_session_message(session, &accept, false);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "%s: Failed to send ACCEPT message.", kPunchStep);
    return err;
  }
  holepunch_add_state(session,
                      ctrl ? ROVEND_HOLEPUNCH_STATE_CTRL_CLIENT_ACCEPTED : ROVEND_HOLEPUNCH_STATE_DATA_CLIENT_ACCEPTED);
  if ((err = holepunch_check_canceled(session, kPunchStep)) != ROVEND_ERR_SUCCESS) return err;
  session->next_request_id++;

  rovend_holepunch_session_message_t* console_accept = nullptr;
  err = wait_for_session_message(session, &console_accept, ROVEND_HOLEPUNCH_SESSION_MESSAGE_ACTION_ACCEPT);
  if (err == ROVEND_ERR_TIMEOUT) {
    ROVEND_LOGE(log, "%s: Timed out waiting for ACCEPT holepunch session message.", kPunchStep);
    return err;
  }
  if (err == ROVEND_ERR_CANCELED) {
    ROVEND_LOGI(log, "%s: canceled", kPunchStep);
    return err;
  }
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "%s: Failed to wait for ACCEPT or OFFER holepunch session message.", kPunchStep);
    return err;
  }
  uint16_t accept_id = console_accept->req_id;
  clear_notification(session, console_accept->notification);
  rovend_holepunch_session_message_free(console_accept);
  if ((err = send_result(session, accept_id)) != ROVEND_ERR_SUCCESS) return err;
  return holepunch_check_canceled(session, kPunchStep);
}

// The punched socket becomes the session's control or data socket, and the port counts as established.
void punch_establish(rovend_holepunch_session_t* session, bool ctrl, rovend_socket_t sock,
                     const rovend_holepunch_candidate_t& selected) {
  rovend_mutex_lock(&session->state_mutex);
  snprintf(session->selected_addr, sizeof(session->selected_addr), "%s", selected.addr);
  if (ctrl) {
    session->ctrl_sock = sock;
    session->ctrl_port = selected.port;
    session->state |= ROVEND_HOLEPUNCH_STATE_CTRL_CONSOLE_ACCEPTED | ROVEND_HOLEPUNCH_STATE_CTRL_ESTABLISHED;
  } else {
    session->data_sock = sock;
    session->state |= ROVEND_HOLEPUNCH_STATE_DATA_CONSOLE_ACCEPTED | ROVEND_HOLEPUNCH_STATE_DATA_ESTABLISHED;
  }
  rovend_mutex_unlock(&session->state_mutex);
  ROVEND_LOGV(session->log, ctrl ? "rovend_holepunch_session_punch_holes: Control connection established."
                                 : "rovend_holepunch_session_punch_holes: Data connection established.");
}

RovendErrorCode punch(rovend_holepunch_session_t* session, RovendHolepunchPortType type) {
  rovend_log_t* log = session->log;
  bool ctrl = type == ROVEND_HOLEPUNCH_PORT_TYPE_CTRL;
  RovendErrorCode err = punch_check_ready(session, ctrl);
  if (err != ROVEND_ERR_SUCCESS) return err;

  // the console's OFFER, then ours
  rovend_holepunch_session_message_t* console_offer = nullptr;
  if ((err = punch_take_console_offer(session, ctrl, &console_offer)) != ROVEND_ERR_SUCCESS) return err;
  if ((err = punch_send_our_offer(session, ctrl)) != ROVEND_ERR_SUCCESS) {
    rovend_holepunch_session_message_free(console_offer);
    return err;
  }

  http_check_session(session, true);
  for (size_t i = 0; i < console_offer->conn_request->num_candidates; i++)
    print_candidate(log, &console_offer->conn_request->candidates[i]);

  rovend_socket_t sock = -1;
  rovend_holepunch_candidate_t selected{};
  err = check_candidates(session, console_offer->conn_request->candidates, console_offer->conn_request->num_candidates,
                         &sock, &selected);
  rovend_holepunch_session_message_free(console_offer);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(log, "%s: Failed to find reachable candidate for %s connection.", kPunchStep,
                ctrl ? "control" : "data");
    close_socket(&session->ipv4_sock);
    close_socket(&session->ipv6_sock);
    return err;
  }
  if ((err = holepunch_check_canceled(session, kPunchStep)) != ROVEND_ERR_SUCCESS ||
      (err = punch_exchange_accept(session, ctrl, &selected)) != ROVEND_ERR_SUCCESS) {
    close_socket(&sock);
    return err;
  }
  punch_establish(session, ctrl, sock, selected);

  if ((err = holepunch_check_canceled(session, kPunchStep)) != ROVEND_ERR_SUCCESS) return err;
  err = receive_request_send_response_ps(session, sock, &selected);
  if (err != ROVEND_ERR_SUCCESS && err != ROVEND_ERR_TIMEOUT) {
    ROVEND_LOGE(log, "Sending extra request to ps failed");
  } else {
    err = ROVEND_ERR_SUCCESS;
  }
  rovend_mutex_lock(&session->state_mutex);
  log_session_state(session);
  rovend_mutex_unlock(&session->state_mutex);
  return err;
}

}  // namespace

void holepunch_probe_request(uint8_t out[88], const uint8_t local_hashed_id[20], const uint8_t peer_hashed_id[20],
                             uint16_t sid, uint16_t peer_sid, const uint8_t request_id[5]) {
  probe_header(out, kRequest, local_hashed_id, peer_hashed_id, sid, peer_sid, request_id);
}

RovendErrorCode holepunch_probe_response(rovend_log_t* log, uint8_t out[88], const uint8_t request[88],
                                         const uint8_t local_hashed_id[20], const uint8_t peer_hashed_id[20],
                                         uint16_t sid, uint16_t peer_sid, const char* addr, uint16_t port) {
  probe_header(out, kResponse, local_hashed_id, peer_hashed_id, sid, peer_sid, request + 75);
  uint8_t a[16];
  int family = strchr(addr, ':') ? AF_INET6 : AF_INET;
  int rc = inet_pton(family, addr, a);
  if (rc != 1) {
    ROVEND_LOGE(log, "%s: inet_pton failed with error: %d\n", "check_candidates", rc);
    return ROVEND_ERR_INVALID_DATA;
  }
  for (int i = 0; i < 4; i++) out[80 + i] = a[i] ^ out[68 + i];
  uint8_t p[2];
  put_be16(p, port);
  out[84] = p[0] ^ out[68];
  out[85] = p[1] ^ out[69];
  return ROVEND_ERR_SUCCESS;
}

bool holepunch_private_address(const char* addr) {
  if (strncmp(addr, "10.", 3) == 0 || strncmp(addr, "192.168.", 8) == 0) return true;
  for (int second = 16; second <= 31; second++) {
    char prefix[16];
    snprintf(prefix, sizeof(prefix), "172.%d.", second);
    if (strncmp(addr, prefix, strlen(prefix)) == 0) return true;
  }
  return strncasecmp(addr, "fc", 2) == 0 || strncasecmp(addr, "fd", 2) == 0;
}

RovendErrorCode receive_request_send_response_ps(rovend_holepunch_session_t* session, rovend_socket_t sock,
                                                 const rovend_holepunch_candidate_t* candidate) {
  rovend_log_t* log = session->log;
  int answered = 0;
  for (;;) {
    RovendErrorCode err =
        rovend_stop_pipe_select_single(&session->ws_stop_pipe, sock, false, session->timings.answer_wait_ms);
    if (err == ROVEND_ERR_TIMEOUT) return answered ? ROVEND_ERR_SUCCESS : ROVEND_ERR_TIMEOUT;
    if (err != ROVEND_ERR_SUCCESS) return err;
    uint8_t buf[kProbeSize + 1];
    ssize_t got = recv(sock, buf, sizeof(buf), 0);
    if (got < 0) {
      ROVEND_LOGE(log, "check_candidates: Receiving response from %s:%d failed with error: %d", candidate->addr,
                  candidate->port, errno);
      continue;
    }
    if (got != static_cast<ssize_t>(kProbeSize)) {
      ROVEND_LOGE(log, "check_candidates: Received request of unexpected size %zd from %s:%d", got, candidate->addr,
                  candidate->port);
      return ROVEND_ERR_NETWORK;
    }
    uint32_t type = be32(buf);
    if (type == kResponse) {
      ROVEND_LOGI(log, "Received an extra response, ignoring....");
      continue;
    }
    if (type != kRequest) {
      ROVEND_LOGE(log, "check_candidates: Received response of unexpected type %u from %s:%d", type, candidate->addr,
                  candidate->port);
      hexdump(log, buf, kProbeSize);
      return ROVEND_ERR_UNKNOWN;
    }
    uint8_t response[kProbeSize];
    err = holepunch_probe_response(log, response, buf, session->hashed_id_local, session->hashed_id_console,
                                   session->sid_local, session->sid_console, candidate->addr, candidate->port);
    if (err != ROVEND_ERR_SUCCESS) return err;
    if (send(sock, response, kProbeSize, 0) < 0) {
      ROVEND_LOGE(log, "check_candidates: Sending confirmation failed for %s:%d with error: %d", candidate->addr,
                  candidate->port, errno);
      return ROVEND_ERR_NETWORK;
    }
    ROVEND_LOGI(log, "Sent response to %s:%d", candidate->addr, candidate->port);
    answered++;
  }
}

RovendErrorCode rovend_holepunch_session_punch_hole(rovend_holepunch_session session, RovendHolepunchPortType type) {
  RovendErrorCode err = punch(session, type);
  holepunch_offer_consume(session);
  if (err != ROVEND_ERR_SUCCESS) {
    // a failed punch leaves no offer socket behind (the earlier punch's socket stays)
    close_socket(&session->ipv4_sock);
    close_socket(&session->ipv6_sock);
  }
  return err;
}
