// The console's side of registration, for the protocol tests and the client program's tests: it answers the search
// datagram on the session port, then reads the registration request over TCP on the same port, checks and decrypts it
// with the PIN it was made with (the loaded key material gives the ambassador), and answers with the header lines of
// `body`, encrypted as the console does. What it received is kept for the tests to read.
#pragma once

#include "rovend/keys.h"
#include "rovend/netconfig.h"
#include "rovend/rpcrypt.h"
#include "support/fake_console.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace rovend_test {

struct FakeRegistConsole {
  bool ps5;
  uint32_t pin;
  std::string body;  // plain answer body (header lines)
  std::string status_line = "HTTP/1.1 200 OK\r\n";
  bool send_content_length = true;
  std::mutex m;
  std::string request_header, request_inner;
  std::atomic<int> reply_delay_ms{0};
  UdpEndpoint udp;
  std::unique_ptr<UdpEndpoint> bcast;  // receives searches sent to the broadcast address
  std::thread udp_thread;
  std::atomic<bool> stop{false};
  std::unique_ptr<FakeTcpConsole> tcp;

  FakeRegistConsole(const std::string &ip, bool ps5_, uint32_t pin_, bool with_tcp = true,
                    const std::string &broadcast_ip = "")
      : ps5(ps5_), pin(pin_), udp(ip, rovend_net_config()->session_port, !broadcast_ip.empty()) {
    if (!broadcast_ip.empty())
      bcast = std::make_unique<UdpEndpoint>(broadcast_ip, rovend_net_config()->session_port, true);
    udp_thread = std::thread([this] {
      while (!stop) {
        sockaddr_in from{};
        std::string d = udp.recv_from(&from, 10);
        if (d.empty() && bcast) d = bcast->recv_from(&from, 10);
        if (d == std::string(this->ps5 ? "SRC3" : "SRC2") + '\0') {
          if (reply_delay_ms) usleep(static_cast<useconds_t>(reply_delay_ms) * 1000);
          udp.send_to("XX", from);  // ignored: wrong prefix
          udp.send_to(this->ps5 ? "RES3 ok" : "RES2 ok", from);
        }
      }
    });
    if (with_tcp)
      tcp = std::make_unique<FakeTcpConsole>(ip, rovend_net_config()->session_port, [this](int fd, int) { serve(fd); });
  }
  ~FakeRegistConsole() {
    stop = true;
    udp_thread.join();
  }

  void serve(int fd) {
    std::string head = read_until(fd, "\r\n\r\n");
    size_t end = head.find("\r\n\r\n");
    if (end == std::string::npos) return;
    std::string header = head.substr(0, end + 4);
    size_t cl = header.find("Content-Length: ");
    size_t len = std::stoul(header.substr(cl + 16));
    std::string payload = head.substr(end + 4);
    if (payload.size() < len) payload += read_exact(fd, len - payload.size());
    // The ambassador follows from the aeropause in the payload.
    const rovend_keys_t *k = rovend_keys();
    uint8_t aero[16];
    memcpy(aero, payload.data() + 401, 8);
    memcpy(aero + 8, payload.data() + 199, 8);
    const uint8_t *k1 = ps5 ? k->ps5_keys_1 : k->ps4_keys_1;
    const uint8_t *off = ps5 ? k->off_aeropause_ps5 : k->off_aeropause_ps4;
    uint8_t ambassador[16];
    for (int i = 0; i < 16; i++) ambassador[i] = static_cast<uint8_t>(k1[8 + 32 * i] ^ static_cast<uint8_t>(aero[i] - off[i]));
    rovend_rpcrypt_t crypt;
    rovend_rpcrypt_init_regist(&crypt, ps5 ? ROVEND_TARGET_PS5_1 : ROVEND_TARGET_PS4_10, ambassador, 1, pin);
    std::string inner = payload.substr(480);
    rovend_rpcrypt_decrypt(&crypt, 0, reinterpret_cast<uint8_t *>(inner.data()),
                           reinterpret_cast<uint8_t *>(inner.data()), inner.size());
    {
      std::lock_guard<std::mutex> g(m);
      request_header = header;
      request_inner = inner;
    }
    std::string enc = body;
    rovend_rpcrypt_encrypt(&crypt, 0, reinterpret_cast<uint8_t *>(enc.data()), reinterpret_cast<uint8_t *>(enc.data()),
                           enc.size());
    std::string answer = status_line;
    if (send_content_length) answer += "Content-Length: " + std::to_string(enc.size()) + "\r\n";
    answer += "\r\n";
    write_all(fd, answer.substr(0, answer.size() / 2));
    usleep(5000);
    write_all(fd, answer.substr(answer.size() / 2) + enc.substr(0, 5));
    usleep(5000);
    write_all(fd, enc.substr(5));
  }
};


}  // namespace rovend_test
