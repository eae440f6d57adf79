// The console's side of a whole internet session once its ctrl punch is over, on the console's own punched sockets:
// RUDP on the ctrl socket answers the registration, the session request and the ctrl request; then the session id
// goes out over ctrl, the network test's peer runs on the punched data socket, and at the switch to the stream
// connection the stream's peer takes that socket over and the switch is acknowledged.
//
//   remote_test::FarConsole far(*console_punch, [&] { return material; }, {{w, h, header}});
//   eventually([&] { return far.ctrl_acked(); });  far.send_session_id();  far.serve_network_test();
//   ... far.stream()->send_video_frame(...)
#pragma once

#include "remote_util.h"
#include "rudp_console.h"

#include "rovend/base64.h"
#include "rovend/rpcrypt.h"
#include "support/fake_console3.h"
#include "support/psn/console_punch.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace remote_test {

// The library's waits for a whole session through the rig: quick heartbeats, and a loaded machine's room for the
// network test, the ctrl start and the switch.
inline void use_internet_session_waits() {
  rovend_net_config_reset();
  auto *c = rovend_net_config();
  c->stream_heartbeat_ms = 200;
  c->senkusha_connect_timeout_ms = 10000;
  c->senkusha_timeout_ms = 5000;
  c->session_ctrl_start_timeout_ms = 30000;
  c->session_switch_timeout_ms = 20000;
}

class FarConsole {
 public:
  static constexpr uint8_t kRpKey[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  static constexpr const char *kSessionId = "Sess10nIdOverTheInternet";
  // The registration material the console holds when the client's registration comes (asked for then).
  using Material = std::function<rovend_holepunch_regist_info_t()>;

  FarConsole(psn_fake::ConsolePunch &punch, Material material, std::vector<p3::Resolution> resolutions)
      : punch_(punch), material_(std::move(material)), resolutions_(std::move(resolutions)) {
    for (int i = 0; i < 16; i++) nonce_[i] = static_cast<uint8_t>(0x60 + 7 * i);
    rudp_.emplace(
        dup(punch_.socket(0)), [this](const std::string &r) { return answer(r); },
        [this](const rudp_test::Bytes &d) { on_ctrl(d); });
  }
  ~FarConsole() { stop(); }
  FarConsole(const FarConsole &) = delete;
  FarConsole &operator=(const FarConsole &) = delete;

  // Ends every peer of the console (RUDP first).
  void stop() {
    rudp_.reset();
    std::lock_guard<std::mutex> g(m_);
    senkusha_.reset();
    stream_.reset();
  }

  // The session acknowledged the answer to its ctrl request: ctrl runs, and the console's messages reach it.
  bool ctrl_acked() {
    bool requested = false;
    for (const rudp_test::Bytes &d : rudp_->received()) {
      const uint16_t type = rudp_test::get16(d, 6);
      const bool ctrl_request = std::string(d.begin(), d.end()).find("/sess/ctrl ") != std::string::npos;
      if (type == ROVEND_RUDP_SESSION_MESSAGE && ctrl_request)
        requested = true;
      else if (requested && type == ROVEND_RUDP_ACK)
        return true;
    }
    return false;
  }
  // The session id, once ctrl runs (encrypted with the ctrl's key stream).
  void send_session_id() {
    std::string id = std::string("J") + kSessionId;
    rudp_test::Bytes frame = {0, 0, 0, static_cast<uint8_t>(id.size()), 0x00, 0x33, 0, 0};
    {
      std::lock_guard<std::mutex> g(m_);
      auto *p = reinterpret_cast<uint8_t *>(id.data());
      rovend_rpcrypt_encrypt(&crypt_, console_counter_++, p, p, id.size());
    }
    frame.insert(frame.end(), id.begin(), id.end());
    rudp_->peer.send(rudp_test::rudp_msg(0x0230, rudp_test::concat(rudp_test::counted(0x4000), frame)));
  }
  // Once the console's side of the data punch is over, its network-test peer on the punched data socket; false when
  // the data punch did not end within the limit.
  bool serve_network_test(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    if (!eventually([&] { return !punch_.client_accept(1).empty(); }, limit)) return false;
    std::lock_guard<std::mutex> g(m_);
    senkusha_.emplace(p3::TakionPeer::OnSocket{punch_.socket(1)});
    return true;
  }
  // The stream's peer, once the switch came.
  p3::StreamResponder *stream() {
    std::lock_guard<std::mutex> g(m_);
    return stream_ ? &*stream_ : nullptr;
  }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
  }
  // The session key the stream's peer was given (empty before).
  std::string session_key() {
    std::lock_guard<std::mutex> g(m_);
    if (!stream_) return {};
    std::lock_guard<std::mutex> sg(stream_->m);
    return stream_->session_key;
  }

 private:
  // The console's answers over RUDP: registration, session request, ctrl request.
  std::string answer(const std::string &request) {
    {
      std::lock_guard<std::mutex> g(m_);
      requests_.push_back(request);
    }
    if (request.rfind("POST ", 0) == 0) return rudp_test::psn_regist_answer(request, material_());
    char b64[64];
    if (request.find("/rp/sess/init ") != std::string::npos) {
      rovend_base64_encode(nonce_, 16, b64, sizeof(b64));
      return std::string("HTTP/1.1 200 OK\r\nRP-Nonce: ") + b64 + "\r\n\r\n";
    }
    std::lock_guard<std::mutex> g(m_);
    rovend_rpcrypt_init_auth(&crypt_, ROVEND_TARGET_PS5_1, nonce_, kRpKey);
    console_counter_ = 0;
    uint8_t server_type[16] = {2};
    rovend_rpcrypt_encrypt(&crypt_, console_counter_++, server_type, server_type, 16);
    rovend_base64_encode(server_type, 16, b64, sizeof(b64));
    return std::string("HTTP/1.1 200 OK\r\nRP-Server-Type: ") + b64 + "\r\n\r\n";
  }
  // The switch to the stream connection: the network test's peer gives way to the stream's on the same socket,
  // then the acknowledgement.
  void on_ctrl(const rudp_test::Bytes &d) {
    if (d.size() < 6 || rudp_test::get16(d, 4) != 0x0D) return;
    {
      std::lock_guard<std::mutex> g(m_);
      if (switched_) return;  // (the message is resent until it is acknowledged)
      switched_ = true;
      senkusha_.reset();
      stream_.emplace(p3::TakionPeer::OnSocket{punch_.socket(1)});
      stream_->set_crypt(ROVEND_TARGET_PS5_1, nonce_, kRpKey);
      stream_->set_resolutions(resolutions_);
    }
    rudp_->peer.send(rudp_test::rudp_msg(0x0230, rudp_test::concat(rudp_test::counted(0x4100),
                                                                   {0, 0, 0, 0, 0x00, 0x34, 0, 0})));
  }

  psn_fake::ConsolePunch &punch_;
  Material material_;
  std::vector<p3::Resolution> resolutions_;
  uint8_t nonce_[16];
  std::mutex m_;
  std::vector<std::string> requests_;
  rovend_rpcrypt_t crypt_{};
  uint64_t console_counter_ = 0;
  bool switched_ = false;
  std::optional<p3::SenkushaResponder> senkusha_;
  std::optional<p3::StreamResponder> stream_;
  std::optional<rudp_test::RudpConsole> rudp_;
};

}  // namespace remote_test
