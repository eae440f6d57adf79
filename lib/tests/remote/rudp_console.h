// The console's RUDP side over a scripted peer: answers Init and Cookie Requests, hands each Session Message's
// HTTP request to a handler whose answer goes back as a ctrl message, and answers Acks with a Finish (except after
// the ctrl request, whose Ack opens the ctrl channel). What arrived
// is kept for the tests to read.
#pragma once

#include "rudp_peer.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace rudp_test {

class RudpConsole {
 public:
  using Handler = std::function<std::string(const std::string &request)>;
  explicit RudpConsole(Handler handler) : handler_(std::move(handler)) {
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
        default: break;
      }
    }
  }
  Handler handler_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<Bytes> received_;
  std::thread thread_;
};

}  // namespace rudp_test
