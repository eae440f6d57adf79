// The console's side of hole punching, behind a ConsolePeer: for each punch (ctrl, then data) it sends its OFFER with
// candidates, acknowledges the client's OFFER with a RESULT, fires 88-byte probe requests at the client's candidates
// (and at whoever asked it something), answers the client's requests, and sends its ACCEPT once the client's came.
// Create and start it on a thread of the namespace its sockets belong in (the console's).
//
//   psn_fake::ConsolePunch console(peer, {.offer = {{"STATIC", "203.0.113.1", 0}}});
//   console.start();                           // before the client's punch; both punches run in order
//   rovend_holepunch_session_punch_hole(s, ROVEND_HOLEPUNCH_PORT_TYPE_CTRL);
#pragma once

#include "support/psn/console_peer.h"

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace psn_fake {

struct PunchCandidate {
  std::string type;  // "STATIC", "LOCAL", "STUN"
  std::string addr;
  uint16_t port = 0;  // 0: the port of the punch's own socket
};

struct ConsolePunchOptions {
  std::string bind_host = "0.0.0.0";
  std::array<uint16_t, 2> ports{};  // ctrl and data socket ports (0: any)
  // the candidates offered in each punch (empty: LOCAL at bind_host)
  std::vector<PunchCandidate> offer{};
  bool send_requests = true;    // probe the client's candidates (and the sources of its requests)
  bool answer_requests = true;  // answer the client's requests
  bool wrong_id_first = false;  // the first response carries another request id
  int short_datagram = 0;       // a datagram of this size sent first to each client candidate
  // more sockets, on addresses the console does not offer, that send requests and answer like the offered one
  std::vector<std::string> extra_sources{};
  bool extras_answer = true;
  int extras_lose = 0;       // the first this many requests of the client that reach each extra socket are lost
  int offered_delay_ms = 0;  // the offered socket stays silent this long after the client's OFFER came
  int interval_ms = 50;      // between probe rounds
  uint16_t sid = 0x4242;
};

class ConsolePunch {
 public:
  ConsolePunch(ConsolePeer& peer, ConsolePunchOptions options = {});
  ~ConsolePunch();
  ConsolePunch(const ConsolePunch&) = delete;
  ConsolePunch& operator=(const ConsolePunch&) = delete;

  bool ok() const { return ok_; }
  // Starts both punches' script on its own thread (started where this is called, so in its namespace).
  void start();
  uint16_t port(int punch) const { return ports_[punch]; }
  // The socket of a punch (still this one's): the console's end of the punched path once that punch is over.
  int socket(int punch) const { return socks_[punch]; }
  // Requests and responses seen, over all sockets.
  int requests_received() const { return requests_; }
  // The text of the client's ACCEPT of a punch (empty until it came).
  std::string client_accept(int punch) const;
  static std::array<uint8_t, 20> hashed_id();

 private:
  void run();
  void punch(int index);

  ConsolePeer& peer_;
  ConsolePunchOptions o_;
  bool ok_ = false;
  std::array<int, 2> socks_{-1, -1};
  std::array<uint16_t, 2> ports_{};
  std::vector<int> extras_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  mutable std::mutex mu_;
  std::array<std::string, 2> accepts_;
  size_t seen_messages_ = 0;
  std::thread thread_;
};

}  // namespace psn_fake
