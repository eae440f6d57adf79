/*
 * Plays the console's half of the offer, probe and accept exchange on a worker thread. The
 * constructor binds one UDP socket per punch plus the extra ones, and the thread then takes both
 * punches through the same script in order. Signalling travels as JSON text through the
 * ConsolePeer, whose growing message list is read with one cursor shared by both punches, while
 * probes go straight over the sockets. The client's OFFER supplies the ids and addresses the
 * probes need, so no datagram leaves before it has come. The sockets outlive their punches and are
 * closed in the destructor.
 */
#include "support/psn/console_punch.h"

#include <arpa/inet.h>
#include <json-c/json.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace psn_fake {

namespace {

using Clock = std::chrono::steady_clock;
// (long enough for a loaded machine to select the path in between: an unoffered or random-port path needs a request
// after its selection)
constexpr auto kAskAfterAnswer = std::chrono::milliseconds(4000);

struct Target {
  sockaddr_in addr{};
  // Compares address and port as stored, in network byte order. punch() uses it to keep a socket's
  // target list free of duplicates.
  bool operator==(const Target& o) const {
    return addr.sin_addr.s_addr == o.addr.sin_addr.s_addr && addr.sin_port == o.addr.sin_port;
  }
};

struct ClientMessage {
  std::string action;
  int req_id = 0;
  uint16_t sid = 0;
  std::string hashed_id;  // decoded
  std::vector<Target> candidates;
  std::string text;
};

// EVP_DecodeBlock counts the padding as decoded bytes, so it is taken off again: 28 characters
// ending in one '=' decode to 21, and 20 remain. Text it rejects gives an empty string.
std::string unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return "";
  size_t pad = 0;
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; i--) pad++;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// Fields absent from the JSON keep their defaults. Text that is not JSON leaves the action empty,
// which matches neither OFFER nor ACCEPT, so next_message passes over it.
ClientMessage parse(const std::string& text) {
  ClientMessage m;
  m.text = text;
  json_object* j = json_tokener_parse(text.c_str());
  if (!j) return m;
  json_object* v = nullptr;
  if (json_object_object_get_ex(j, "action", &v)) m.action = json_object_get_string(v);
  if (json_object_object_get_ex(j, "reqId", &v)) m.req_id = json_object_get_int(v);
  json_object* conn = nullptr;
  if (json_object_object_get_ex(j, "connRequest", &conn)) {
    if (json_object_object_get_ex(conn, "sid", &v)) m.sid = static_cast<uint16_t>(json_object_get_int(v));
    if (json_object_object_get_ex(conn, "localHashedId", &v)) m.hashed_id = unbase64(json_object_get_string(v));
    json_object* list = nullptr;
    if (json_object_object_get_ex(conn, "candidate", &list)) {
      for (size_t i = 0; i < json_object_array_length(list); i++) {
        json_object* c = json_object_array_get_idx(list, i);
        json_object *addr = nullptr, *port = nullptr;
        if (!json_object_object_get_ex(c, "addr", &addr) || !json_object_object_get_ex(c, "port", &port)) continue;
        Target t;
        t.addr.sin_family = AF_INET;
        t.addr.sin_port = htons(static_cast<uint16_t>(json_object_get_int(port)));
        // Only a dotted IPv4 address yields 1 here; a candidate with a host name or an IPv6
        // address is dropped.
        if (inet_pton(AF_INET, json_object_get_string(addr), &t.addr.sin_addr) == 1) m.candidates.push_back(t);
      }
    }
  }
  // The values fetched above are borrowed from the root, so this one release frees the whole tree.
  // What is needed has been copied into m by now.
  json_object_put(j);
  return m;
}

// High byte first: 0x1234 is stored as 12 34.
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The 88-byte probe: type, sender's and peer's hashed ids, sids, request id, and for a response the requester's
// address and port masked with the sender's sid bytes.
std::string probe(bool response, const std::array<uint8_t, 20>& own, const std::string& peer_hashed, uint16_t sid,
                  uint16_t peer_sid, const uint8_t request_id[5], const sockaddr_in* requester) {
  // Zeroed first, so the gaps between the fields and the tail of a peer id shorter than 20 bytes
  // go out as zeros.
  uint8_t b[88] = {};
  b[0] = response ? 0x07 : 0x06;
  memcpy(b + 4, own.data(), 20);
  memcpy(b + 36, peer_hashed.data(), std::min<size_t>(20, peer_hashed.size()));
  put16(b + 68, sid);
  put16(b + 70, peer_sid);
  memcpy(b + 75, request_id, 5);
  if (response && requester) {
    // The address is already in network order, so its bytes are masked as they lie. b[68..71] hold
    // both sids, so they must be written before this. With sid 0x4242, port 9303 (24 57) becomes
    // 66 15.
    const auto* a = reinterpret_cast<const uint8_t*>(&requester->sin_addr);
    for (int i = 0; i < 4; i++) b[80 + i] = a[i] ^ b[68 + i];
    const auto* p = reinterpret_cast<const uint8_t*>(&requester->sin_port);
    b[84] = p[0] ^ b[68];
    b[85] = p[1] ^ b[69];
  }
  // The length is given explicitly because the probe contains zero bytes.
  return std::string(reinterpret_cast<char*>(b), 88);
}

// Returns the bound descriptor, or -1 when the bind fails. The caller owns and closes it.
int udp_socket(const std::string& host, uint16_t port, uint16_t* bound) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    close(fd);
    return -1;
  }
  // With port 0 the system picks one at bind time, so the real number has to be read back.
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (bound) *bound = ntohs(a.sin_port);
  return fd;
}

}  // namespace

// Fixed bytes 0x51 to 0x64, the same on every call.
std::array<uint8_t, 20> ConsolePunch::hashed_id() {
  std::array<uint8_t, 20> id;
  for (size_t i = 0; i < id.size(); i++) id[i] = static_cast<uint8_t>(0x51 + i);
  return id;
}

ConsolePunch::ConsolePunch(ConsolePeer& peer, ConsolePunchOptions options) : peer_(peer), o_(std::move(options)) {
  seen_messages_ = peer_.messages().size();  // the client's messages from now on
  ok_ = true;
  for (int i = 0; i < 2; i++) {
    socks_[i] = udp_socket(o_.bind_host, o_.ports[i], &ports_[i]);
    // Once false, ok_ stays false, even if later sockets bind.
    ok_ = ok_ && socks_[i] >= 0;
  }
  for (const std::string& host : o_.extra_sources) {
    int fd = udp_socket(host, 0, nullptr);
    ok_ = ok_ && fd >= 0;
    extras_.push_back(fd);
  }
}

ConsolePunch::~ConsolePunch() {
  // The order matters: the thread polls these descriptors, so it must have ended before they are
  // closed. Its loops look at stop_ about every 5 ms.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int fd : socks_)
    if (fd >= 0) close(fd);
  for (int fd : extras_)
    if (fd >= 0) close(fd);
}

void ConsolePunch::start() {
  thread_ = std::thread([this] { run(); });
}

std::string ConsolePunch::client_accept(int punch) const {
  std::lock_guard<std::mutex> lock(mu_);
  return accepts_[punch];
}

void ConsolePunch::run() {
  for (int i = 0; i < 2 && !stop_; i++) punch(i);
}

void ConsolePunch::punch(int index) {
  const std::array<uint8_t, 20> own = hashed_id();
  const std::string own_b64 = base64(std::string(own.begin(), own.end()));
  std::string candidates;
  std::vector<PunchCandidate> offer = o_.offer;
  // Port 0 is replaced below by the port this punch's socket really has.
  if (offer.empty()) offer.push_back({"LOCAL", o_.bind_host, 0});
  for (const PunchCandidate& c : offer) {
    if (!candidates.empty()) candidates += ",";
    candidates += R"({"type":")" + c.type + R"(","addr":")" + c.addr + R"(","mappedAddr":"0.0.0.0","port":)" +
                  std::to_string(c.port ? c.port : ports_[index]) + R"(,"mappedPort":0})";
  }
  auto conn = [&](const std::string& list) {
    return R"({"sid":)" + std::to_string(o_.sid) + R"(,"peerSid":0,"skey":"AAAAAAAAAAAAAAAAAAAAAA==","natType":2,)" +
           R"("candidate":[)" + list + R"(],"defaultRouteMacAddr":"","localHashedId":")" + own_b64 + R"("})";
  };
  peer_.send_message(R"({"action":"OFFER","reqId":)" + std::to_string(100 + index) + R"(,"error":0,"connRequest":)" +
                     conn(candidates) + "}");

  // the client's messages of this punch: its OFFER, then its ACCEPT
  auto next_message = [&](const std::string& action, ClientMessage* out) {
    // A snapshot taken before mu_ is locked, so the peer is not called with that lock held.
    std::vector<std::string> all = peer_.messages();
    std::lock_guard<std::mutex> lock(mu_);
    // Messages with another action are consumed for good. Waiting for OFFER in RESULT, OFFER,
    // ACCEPT skips the first, returns the second and leaves the ACCEPT for a later call.
    for (; seen_messages_ < all.size(); seen_messages_++) {
      ClientMessage m = parse(all[seen_messages_]);
      if (m.action == action) {
        *out = m;
        // The return bypasses the loop's increment; without this step the next search would find
        // the same message again.
        seen_messages_++;
        return true;
      }
    }
    return false;
  };
  ClientMessage client;
  while (!stop_ && !next_message("OFFER", &client)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (stop_) return;
  peer_.send_message(R"({"action":"RESULT","reqId":)" + std::to_string(client.req_id) +
                     R"(,"error":0,"connRequest":{}})");

  const int sock = socks_[index];
  uint8_t request_id[5] = {0xC0, 0x50, 0x1E, static_cast<uint8_t>(index), 0x07};
  // Index 0 is the offered socket and the extras follow. targets, fds, answered_at and lost all
  // share this indexing.
  std::vector<std::vector<Target>> targets(1 + extras_.size(), client.candidates);
  std::vector<int> fds{sock};
  fds.insert(fds.end(), extras_.begin(), extras_.end());
  const auto began = Clock::now();
  auto offered_live = [&] { return Clock::now() - began >= std::chrono::milliseconds(o_.offered_delay_ms); };
  bool wrong_pending = o_.wrong_id_first;
  if (o_.short_datagram > 0) {
    std::string junk(static_cast<size_t>(o_.short_datagram), '\x06');
    for (const Target& t : client.candidates)
      sendto(sock, junk.data(), junk.size(), 0, reinterpret_cast<const sockaddr*>(&t.addr), sizeof(t.addr));
  }
  // a socket stops asking a while after its first answer came (the client's last answer loop then ends)
  std::vector<Clock::time_point> answered_at(fds.size(), Clock::time_point::max());
  std::vector<int> lost(fds.size(), 0);
  // The clock's epoch, so that the first round is due at once.
  auto last_round = Clock::time_point{};
  ClientMessage accept;
  while (!stop_) {
    // Checked before probing on each pass, since the client's ACCEPT ends the punch.
    if (next_message("ACCEPT", &accept)) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        accepts_[index] = accept.text;
      }
      peer_.send_message(R"({"action":"ACCEPT","reqId":)" + std::to_string(200 + index) +
                         R"(,"error":0,"connRequest":{}})");
      return;
    }
    if (o_.send_requests && Clock::now() - last_round >= std::chrono::milliseconds(o_.interval_ms)) {
      last_round = Clock::now();
      for (size_t f = 0; f < fds.size(); f++) {
        // During the delay the offered socket sends nothing, but it is still read below and its
        // requests are counted.
        if (f == 0 && !offered_live()) continue;
        if (answered_at[f] != Clock::time_point::max() && Clock::now() - answered_at[f] > kAskAfterAnswer) continue;
        std::string req = probe(false, own, client.hashed_id, o_.sid, client.sid, request_id, nullptr);
        for (const Target& t : targets[f])
          sendto(fds[f], req.data(), req.size(), 0, reinterpret_cast<const sockaddr*>(&t.addr), sizeof(t.addr));
      }
    }
    std::vector<pollfd> p;
    for (int fd : fds) p.push_back({fd, POLLIN, 0});
    // The short timeout lets stop_, the ACCEPT and the next probe round be looked at even when no
    // datagram comes.
    if (poll(p.data(), p.size(), 5) <= 0) continue;
    for (size_t f = 0; f < p.size(); f++) {
      if (!(p[f].revents & POLLIN)) continue;
      // Larger than a probe, so an overlong datagram is not cut to exactly 88 bytes and mistaken
      // for one.
      uint8_t buf[128];
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      ssize_t n = recvfrom(fds[f], buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n != 88) continue;
      if (buf[0] == 0x07) {
        if (answered_at[f] == Clock::time_point::max()) answered_at[f] = Clock::now();
        continue;
      }
      if (buf[0] != 0x06) continue;
      // A lost request is neither counted nor answered, and its sender is not learned. With
      // extras_lose at 2, the third request on a socket is the first to get through.
      if (f > 0 && lost[f] < o_.extras_lose) {
        lost[f]++;
        continue;
      }
      // Counts requests only; responses have left the loop body above.
      requests_++;
      bool answer = f == 0 ? o_.answer_requests && offered_live() : o_.extras_answer;
      if (!answer) continue;
      // Bytes 75 to 79 of the request are its id, which the response returns in the same place.
      std::string resp = probe(true, own, client.hashed_id, o_.sid, client.sid, buf + 75, &from);
      if (wrong_pending) {
        // Flipping every bit of the id's last byte guarantees a mismatch. The flag is local, so
        // this happens once in each punch.
        resp[79] = static_cast<char>(resp[79] ^ 0xFF);
        wrong_pending = false;
      }
      sendto(fds[f], resp.data(), resp.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      // The source may be an address the client never listed, such as one a router mapped. Later
      // rounds on this socket probe it too.
      Target t;
      t.addr = from;
      bool known = false;
      for (const Target& x : targets[f]) known = known || x == t;
      if (!known) targets[f].push_back(t);
    }
  }
}

}  // namespace psn_fake
