// The console's end of a Takion connection for the tests: a UDP socket that answers the handshake, acknowledges and
// reassembles the client's data messages, records the client's other packets and sends data messages and AV packets
// (authenticated and encrypted with the console's key stream once the keys are set).
#pragma once

#include "support/comes_within.h"
#include "support/p3_util.h"
#include "rovend/gkcrypt.h"
#include "rovend/takion.h"
#include "rovend/time.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <optional>
#include <set>

namespace p3 {

// The fields of an AV packet as the console writes it.
struct AvSpec {
  int version = 9;  // 7, 9 or 12
  bool video = true;
  uint16_t packet_index = 0;
  uint16_t frame_index = 0;
  uint16_t unit_index = 0;
  uint16_t units_total = 1;
  uint16_t units_fec = 0;  // audio: the packed word (new frames, redundant frames, unit size)
  uint8_t codec = 3;
  uint8_t adaptive_stream_index = 0;
  bool haptics = false;  // version 12 audio
};

// Header bytes of an AV packet (the payload follows them directly).
inline Bytes av_header(const AvSpec &s, uint32_t key_pos) {
  Bytes b = {static_cast<uint8_t>(s.video ? 2 : 3)};
  put16(b, s.packet_index);
  put16(b, s.frame_index);
  uint32_t word;
  if (s.video || s.version == 7)
    word = static_cast<uint32_t>(s.unit_index) << 21 | ((static_cast<uint32_t>(s.units_total - 1) & 0x7ff) << 10) |
           (s.units_fec & 0x3ffu);
  else
    word = static_cast<uint32_t>(s.unit_index) << 24 | (static_cast<uint32_t>(s.units_total - 1) & 0xff) << 16 |
           s.units_fec;
  put32(b, word);
  b.push_back(s.codec);
  put32(b, 0);  // MAC
  put32(b, key_pos);
  if (s.video) {
    put16(b, 0);
    b.push_back(static_cast<uint8_t>(s.adaptive_stream_index << 5));
  } else if (s.version != 7) {
    b.push_back(0);
    if (s.version == 12) b.push_back(s.haptics ? 2 : 1);
  }
  return b;
}

struct ClientMessage {
  uint16_t channel = 0;
  uint8_t data_type = 0;
  Bytes data;
  uint64_t t_us = 0;
};

// One data chunk as it arrived: message bytes carried, its flags and whether it continued an earlier piece.
struct ClientChunk {
  size_t size = 0;
  uint8_t flags = 0;
  bool continuation = false;
};

struct ClientPacket {
  uint8_t type = 0;
  Bytes raw;
  uint64_t t_us = 0;
};

class TakionPeer {
 public:
  static constexpr uint32_t kTag = 0x5eed1234;  // the console's tag and its first TSN

  // start false: the owner sets its hooks first and then calls start().
  TakionPeer(const std::string &ip, uint16_t port, bool dontfrag = false, bool start_now = true) {
    sock_ = socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1;
    setsockopt(sock_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    int rcvbuf = 4 << 20;
    setsockopt(sock_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
    if (dontfrag) {
      int v = IP_PMTUDISC_DO;
      setsockopt(sock_, IPPROTO_IP, IP_MTU_DISCOVER, &v, sizeof(v));
    }
    addr_.sin_family = AF_INET;
    addr_.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &addr_.sin_addr);
    ok_ = bind(sock_, reinterpret_cast<sockaddr *>(&addr_), sizeof(addr_)) == 0;
    socklen_t len = sizeof(addr_);
    getsockname(sock_, reinterpret_cast<sockaddr *>(&addr_), &len);
    if (start_now) start();
  }
  // On a copy of a socket the caller already has (a punched one): the caller keeps its own.
  struct OnSocket {
    int fd;
  };
  explicit TakionPeer(OnSocket on, bool start_now = true) {
    sock_ = dup(on.fd);
    socklen_t len = sizeof(addr_);
    ok_ = sock_ >= 0 && getsockname(sock_, reinterpret_cast<sockaddr *>(&addr_), &len) == 0;
    if (start_now) start();
  }
  void start() { thread_ = std::thread([this] { run(); }); }
  virtual ~TakionPeer() { stop(); }
  void stop() {
    if (stopped_.exchange(true)) return;
    if (thread_.joinable()) thread_.join();
    close(sock_);
    gk_console_.reset();
    gk_client_.reset();
  }

  bool ok() const { return ok_; }
  uint16_t port() const { return ntohs(addr_.sin_port); }
  const sockaddr_in &addr() const { return addr_; }

  // Behaviour switches, set before the client connects.
  std::atomic<bool> answer_handshake{true};
  // A console gone silent with its socket open: it still reads, but sends nothing (set at any time).
  std::atomic<bool> silent{false};

  // Called on the peer's thread for every complete data message and every client AV packet.
  std::function<void(const ClientMessage &)> on_message;
  std::function<void(const Bytes &)> on_av;

  // Keys of both directions; from now on the console's packets carry MACs and encrypted AV payloads.
  void set_keys(const uint8_t *handshake_key, const uint8_t *secret) {
    auto console = std::make_unique<rovend_gkcrypt_t>();
    auto client = std::make_unique<rovend_gkcrypt_t>();
    rovend_gkcrypt_init(console.get(), nullptr, 0, 3, handshake_key, secret);
    rovend_gkcrypt_init(client.get(), nullptr, 0, 2, handshake_key, secret);
    std::lock_guard<std::mutex> lock(send_mutex_);
    gk_console_.reset(console.release());
    gk_client_.reset(client.release());
  }
  bool has_keys() {
    std::lock_guard<std::mutex> lock(send_mutex_);
    return gk_console_ != nullptr;
  }
  // Decrypts a client packet's payload at offset with the client's key stream (key position at key_pos_offset).
  Bytes decrypt_client(const Bytes &raw, size_t payload_offset, size_t key_pos_offset) {
    std::lock_guard<std::mutex> lock(send_mutex_);
    Bytes payload(raw.begin() + static_cast<long>(payload_offset), raw.end());
    if (gk_client_)
      rovend_gkcrypt_decrypt(gk_client_.get(), get32(raw.data() + key_pos_offset) + 16ull, payload.data(),
                             payload.size());
    return payload;
  }
  // Checks a client packet's MAC with the client's key stream.
  bool client_mac_ok(Bytes raw) {
    std::lock_guard<std::mutex> lock(send_mutex_);
    if (!gk_client_ || raw.empty()) return false;
    const uint8_t type = raw[0] & 0xf;
    if (type == 1 || type == 6) {  // feedback history and state: key position at 4, MAC at 8
      if (raw.size() < 12) return false;
      uint8_t mac[4], expected[4];
      memcpy(mac, raw.data() + 8, 4);
      memset(raw.data() + 8, 0, 4);
      if (rovend_gkcrypt_gmac(gk_client_.get(), get32(raw.data() + 4), raw.data(), raw.size(), expected) !=
          ROVEND_ERR_SUCCESS)
        return false;
      return memcmp(mac, expected, 4) == 0;
    }
    const int key_pos_offset = takion_packet_type_key_pos_offset(type);
    if (key_pos_offset < 0 || raw.size() < static_cast<size_t>(key_pos_offset) + 4) return false;
    uint8_t mac[4], received[4];
    if (rovend_takion_packet_mac(gk_client_.get(), raw.data(), raw.size(), get32(raw.data() + key_pos_offset), mac,
                                 received) != ROVEND_ERR_SUCCESS)
      return false;
    return memcmp(mac, received, 4) == 0;
  }

  bool connected() { return cookie_acked_.load(); }
  bool wait_connected(int timeout_ms = rovend_test::kComesWithinMs) {
    return wait_until([&] { return connected(); }, timeout_ms);
  }

  // A data message to the client.
  void send_message(const Bytes &msg, uint16_t channel = 1, uint8_t data_type = 0) {
    std::lock_guard<std::mutex> lock(send_mutex_);
    Bytes data;
    put32(data, tsn_++);
    put16(data, channel);
    put16(data, 0);
    data.push_back(data_type);
    data.insert(data.end(), msg.begin(), msg.end());
    send_control_locked(0, 1, data);
  }

  // An AV packet; false when the socket refused it (too big for the path, for one).
  bool send_av(const AvSpec &spec, const Bytes &payload) {
    std::lock_guard<std::mutex> lock(send_mutex_);
    const uint64_t key_pos = next_key_pos_locked(payload.size());
    Bytes b = av_header(spec, static_cast<uint32_t>(key_pos));
    const size_t payload_offset = b.size();
    b.insert(b.end(), payload.begin(), payload.end());
    if (gk_console_) {
      rovend_gkcrypt_encrypt(gk_console_.get(), key_pos + 16, b.data() + payload_offset, b.size() - payload_offset);
      rovend_takion_packet_mac(gk_console_.get(), b.data(), b.size(), key_pos, nullptr, nullptr);
    }
    return send_raw_locked(b);
  }
  bool send_raw(const Bytes &b) {
    std::lock_guard<std::mutex> lock(send_mutex_);
    return send_raw_locked(b);
  }

  std::vector<ClientMessage> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  std::vector<ClientChunk> chunks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_;
  }
  std::vector<ClientPacket> packets(uint8_t type) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ClientPacket> out;
    for (auto &p : packets_)
      if (p.type == type) out.push_back(p);
    return out;
  }
  void clear_packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.clear();
  }

 protected:
  uint64_t next_key_pos_locked(size_t size) {
    const uint64_t key_pos = key_pos_;
    key_pos_ += size + 32;
    return key_pos;
  }
  bool send_raw_locked(const Bytes &b) {
    if (!client_known_ || silent) return false;
    return sendto(sock_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr *>(&client_), sizeof(client_)) ==
           static_cast<ssize_t>(b.size());
  }
  void send_control_locked(uint8_t chunk_type, uint8_t flags, const Bytes &data) {
    const uint64_t key_pos = next_key_pos_locked(data.size());
    Bytes b = {0};
    put32(b, client_tag_);
    put32(b, 0);
    put32(b, static_cast<uint32_t>(key_pos));
    b.push_back(chunk_type);
    b.push_back(flags);
    put16(b, static_cast<uint16_t>(data.size() + 4));
    b.insert(b.end(), data.begin(), data.end());
    if (gk_console_) rovend_takion_packet_mac(gk_console_.get(), b.data(), b.size(), key_pos, nullptr, nullptr);
    send_raw_locked(b);
  }

 private:
  void run() {
    uint8_t buf[2048];
    while (!stopped_) {
      pollfd p{sock_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      ssize_t n = recvfrom(sock_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &len);
      if (n <= 0) continue;
      {
        std::lock_guard<std::mutex> lock(send_mutex_);
        if (!client_known_) {
          client_ = from;
          client_known_ = true;
        }
      }
      handle(Bytes(buf, buf + n));
    }
  }

  void handle(const Bytes &b) {
    const uint8_t type = b[0] & 0xf;
    if (type != 0) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.push_back({type, b, rovend_time_now_monotonic_us()});
      }
      if ((type == 2 || type == 3) && on_av) on_av(b);
      return;
    }
    if (b.size() < 17) return;
    const uint8_t chunk_type = b[13];
    const uint8_t flags = b[14];
    const Bytes data(b.begin() + 17, b.end());
    switch (chunk_type) {
      case 1: {  // INIT
        if (!answer_handshake || data.size() < 16) return;
        std::lock_guard<std::mutex> lock(send_mutex_);
        client_tag_ = get32(data.data());
        Bytes ack;
        put32(ack, kTag);
        put32(ack, 0x19000);
        put16(ack, 100);
        put16(ack, 100);
        put32(ack, kTag);
        for (int i = 0; i < 32; i++) ack.push_back(static_cast<uint8_t>(0xc0 + i));
        send_control_locked(2, 0, ack);
        return;
      }
      case 0xa: {  // COOKIE
        if (!answer_handshake) return;
        std::lock_guard<std::mutex> lock(send_mutex_);
        send_control_locked(0xb, 0, {});
        cookie_acked_ = true;
        return;
      }
      case 0: {  // data
        if (data.size() < 8) return;
        const uint32_t tsn = get32(data.data());
        const uint16_t channel = get16(data.data() + 4);
        {
          std::lock_guard<std::mutex> lock(send_mutex_);
          Bytes ack;
          put32(ack, tsn);
          put32(ack, 0x19000);
          put16(ack, 0);
          put16(ack, 0);
          send_control_locked(3, 0, ack);
        }
        // a chunk sent again because its ack came late is acknowledged again but not delivered twice
        if (!seen_tsns_.insert(tsn).second) return;
        const bool continuation = assembling_;
        const size_t header = continuation ? 8 : 9;
        if (data.size() < header) return;
        if (!continuation) {
          pending_ = ClientMessage{channel, data[8], {}, 0};
        }
        pending_.data.insert(pending_.data.end(), data.begin() + static_cast<long>(header), data.end());
        {
          std::lock_guard<std::mutex> lock(mutex_);
          chunks_.push_back({data.size() - header, flags, continuation});
        }
        assembling_ = flags == 0;
        if (flags != 0) {
          pending_.t_us = rovend_time_now_monotonic_us();
          {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(pending_);
          }
          if (on_message) on_message(pending_);
        }
        return;
      }
      default:
        return;
    }
  }

  struct GkDeleter {
    void operator()(rovend_gkcrypt_t *g) const {
      rovend_gkcrypt_fini(g);
      delete g;
    }
  };

  int sock_ = -1;
  sockaddr_in addr_{};
  bool ok_ = false;
  std::atomic<bool> stopped_{false};
  std::thread thread_;

  std::mutex send_mutex_;  // client address, tags, key positions, TSNs, key streams
  sockaddr_in client_{};
  bool client_known_ = false;
  uint32_t client_tag_ = 0;
  uint32_t tsn_ = kTag;
  uint64_t key_pos_ = 0;
  std::unique_ptr<rovend_gkcrypt_t, GkDeleter> gk_console_;
  std::unique_ptr<rovend_gkcrypt_t, GkDeleter> gk_client_;
  std::atomic<bool> cookie_acked_{false};

  // peer thread only
  std::set<uint32_t> seen_tsns_;
  bool assembling_ = false;
  ClientMessage pending_;

  std::mutex mutex_;  // records
  std::vector<ClientMessage> messages_;
  std::vector<ClientChunk> chunks_;
  std::vector<ClientPacket> packets_;
};

}  // namespace p3
