// The console's RUDP side over a scripted peer: answers Init and Cookie Requests, hands each Session Message's
// HTTP request to a handler whose answer goes back as a ctrl message, and answers Acks with a Finish (except after
// the ctrl request, whose Ack opens the ctrl channel); the session's own ctrl messages go to a hook. What arrived
// is kept for the tests to read.
#pragma once

#include "rudp_peer.h"

#include "rovend/holepunch.h"
#include "rovend/keys.h"
#include "rovend/rpcrypt.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace rudp_test {

// The console's answer to a registration over the account service: the request's key decrypted with the material,
// a PS5 body (registration key 12abcd34, RP-Key 00112233445566778899AABBCCDDEEFF, nickname Far-PS5) encrypted back.
inline std::string psn_regist_answer(const std::string &request, const rovend_holepunch_regist_info_t &material) {
  size_t end = request.find("\r\n\r\n");
  if (end == std::string::npos || request.size() < end + 4 + 409) return "HTTP/1.1 400 Bad Request\r\n\r\n";
  std::string payload = request.substr(end + 4);
  const rovend_keys_t *k = rovend_keys();
  uint8_t aero[16], ambassador[16];
  memcpy(aero, payload.data() + 401, 8);
  memcpy(aero + 8, payload.data() + 199, 8);
  for (int i = 0; i < 16; i++)
    ambassador[i] = static_cast<uint8_t>((aero[i] ^ k->ps5_keys_1[8 + 32 * i]) - k->off_aeropause_psn_ps5[i]);
  rovend_rpcrypt_t crypt;
  rovend_rpcrypt_init_regist_psn(&crypt, ROVEND_TARGET_PS5_1, ambassador, 1, material.custom_data1, material.data1,
                                 material.data2);
  std::string enc = "PS5-Mac: 0A1b2C3d4E5f\r\nPS5-RegistKey: 3132616263643334\r\nRP-KeyType: 0x10\r\n"
                    "RP-Key: 00112233445566778899AABBCCDDEEFF\r\nPS5-Nickname: Far-PS5\r\n";
  rovend_rpcrypt_encrypt(&crypt, 0, reinterpret_cast<uint8_t *>(enc.data()), reinterpret_cast<uint8_t *>(enc.data()),
                         enc.size());
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(enc.size()) + "\r\n\r\n" + enc;
}

class RudpConsole {
 public:
  using Handler = std::function<std::string(const std::string &request)>;
  // Called on the console's thread with each ctrl message of the session (its data after the counter).
  using CtrlHook = std::function<void(const Bytes &data)>;
  explicit RudpConsole(Handler handler) : handler_(std::move(handler)) {
    thread_ = std::thread([this] { run(); });
  }
  // On the console's own socket (taken).
  RudpConsole(int fd, Handler handler, CtrlHook on_ctrl)
      : peer(fd), handler_(std::move(handler)), on_ctrl_(std::move(on_ctrl)) {
    thread_ = std::thread([this] { run(); });
  }
  ~RudpConsole() {
    stop_ = true;
    thread_.join();
  }
  Peer peer;
  std::atomic<bool> answer_finish{true};
  std::atomic<bool> answer_init{true};

  std::vector<Bytes> received() {
    std::lock_guard<std::mutex> g(m_);
    return received_;
  }
  size_t count_of(uint16_t type) {
    std::lock_guard<std::mutex> g(m_);
    size_t n = 0;
    for (auto &d : received_)
      if (get16(d, 6) == type) n++;
    return n;
  }

 private:
  void run() {
    uint16_t counter = 0x3000;
    bool finish_acks = true;
    while (!stop_) {
      auto d = peer.recv(20);
      if (!d || d->size() < 10) continue;
      {
        std::lock_guard<std::mutex> g(m_);
        received_.push_back(*d);
      }
      switch (get16(*d, 6)) {
        case ROVEND_RUDP_INIT_REQUEST:
          if (answer_init) peer.send(rudp_msg(ROVEND_RUDP_INIT_RESPONSE, counted(counter++, {0, 0, 0, 0, 0, 0, 'c', 'k'})));
          break;
        case ROVEND_RUDP_COOKIE_REQUEST: peer.send(rudp_msg(ROVEND_RUDP_COOKIE_RESPONSE, counted(counter++))); break;
        case ROVEND_RUDP_SESSION_MESSAGE: {
          std::string request(d->begin() + 22, d->end());
          // registration and the session request end with Ack -> Finish; the ctrl request's Ack opens ctrl
          finish_acks = request.find("/sess/ctrl ") == std::string::npos;
          std::string answer = handler_(request);
          peer.send(rudp_msg(ROVEND_RUDP_CTRL_MESSAGE, counted(counter++, Bytes(answer.begin(), answer.end()))));
          break;
        }
        case ROVEND_RUDP_ACK:
          if (answer_finish && finish_acks) peer.send(rudp_msg(ROVEND_RUDP_FINISH, counted(counter++)));
          break;
        case ROVEND_RUDP_CTRL_MESSAGE:
          if (on_ctrl_) on_ctrl_(Bytes(d->begin() + 10, d->end()));
          break;
        default: break;
      }
    }
  }
  Handler handler_;
  CtrlHook on_ctrl_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<Bytes> received_;
  std::thread thread_;
};

}  // namespace rudp_test
