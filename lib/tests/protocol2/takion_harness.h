// A fake console for the Takion tests and benchmarks: a UDP socket on 127.0.0.1 that answers the handshake and
// writes control, data and AV packets (with MACs of the console's key stream), and a client Takion object whose
// events are collected.
#pragma once

#include "p2_util.h"
#include "support/comes_within.h"
#include "rovend/gkcrypt.h"
#include "rovend/takion.h"
#include "rovend/time.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace p2 {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void put32(Bytes &b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v >> 16));
  put16(b, static_cast<uint16_t>(v));
}
inline uint16_t get16(const Bytes &b, size_t o) { return static_cast<uint16_t>(b[o] << 8 | b[o + 1]); }
inline uint32_t get32(const Bytes &b, size_t o) {
  return static_cast<uint32_t>(get16(b, o)) << 16 | get16(b, o + 2);
}

// Key material both sides derive from: the session's handshake key and the ECDH secret.
inline const uint8_t *test_handshake_key() {
  static const uint8_t k[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};
  return k;
}
inline const uint8_t *test_ecdh_secret() {
  static const uint8_t s[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  return s;
}

// One key stream of a given index, owned.
struct KeyStream {
  rovend_gkcrypt_t gk;
  KeyStream(uint8_t index, size_t chunks = 0) {
    EXPECT_EQ(rovend_gkcrypt_init(&gk, nullptr, chunks, index, test_handshake_key(), test_ecdh_secret()),
              ROVEND_ERR_SUCCESS);
  }
  ~KeyStream() { rovend_gkcrypt_fini(&gk); }
};

// A client's INIT packet.
inline bool is_init(const Bytes &p) { return p.size() == 33 && p[13] == 1; }

// Control packet: type 0, tag, MAC, key position, chunk type, flags, chunk length, chunk data.
inline Bytes control_packet(uint32_t tag, uint32_t key_pos, uint8_t chunk_type, uint8_t flags, const Bytes &data) {
  Bytes b = {0};
  put32(b, tag);
  put32(b, 0);
  put32(b, key_pos);
  b.push_back(chunk_type);
  b.push_back(flags);
  put16(b, static_cast<uint16_t>(data.size() + 4));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

inline Bytes data_chunk(uint32_t tsn, uint16_t channel, uint8_t data_type, const Bytes &msg) {
  Bytes d;
  put32(d, tsn);
  put16(d, channel);
  put16(d, 0);
  d.push_back(data_type);
  d.insert(d.end(), msg.begin(), msg.end());
  return d;
}

inline Bytes data_ack_chunk(uint32_t cumulative, uint16_t gaps = 0, uint16_t dups = 0) {
  Bytes d;
  put32(d, cumulative);
  put32(d, 0x19000);
  put16(d, gaps);
  put16(d, dups);
  return d;
}

struct AvFields {
  bool video = true;
  bool nal_info = false;
  uint16_t packet_index = 0;
  uint16_t frame_index = 0;
  uint16_t unit_index = 0;
  uint16_t units_total = 1;
  uint16_t units_fec = 0;
  uint8_t codec = 3;
  uint32_t key_pos = 0;
  uint8_t haptics_marker = 1;  // version 12 audio
};

// An AV packet of header version 9 or 12 (the unit word in the version's layout).
inline Bytes av_packet(int version, const AvFields &f, const Bytes &payload) {
  Bytes b = {static_cast<uint8_t>((f.video ? 2 : 3) | (f.nal_info ? 0x10 : 0))};
  put16(b, f.packet_index);
  put16(b, f.frame_index);
  uint32_t word;
  if (f.video || version == 7)
    word = static_cast<uint32_t>(f.unit_index) << 21 | ((static_cast<uint32_t>(f.units_total - 1) & 0x7ff) << 10) |
           (f.units_fec & 0x3ffu);
  else
    word = static_cast<uint32_t>(f.unit_index) << 24 | (static_cast<uint32_t>(f.units_total - 1) & 0xff) << 16 |
           f.units_fec;
  put32(b, word);
  b.push_back(f.codec);
  put32(b, 0);  // MAC
  put32(b, f.key_pos);
  if (f.video) {
    put16(b, 0xbeef);
    b.push_back(0x40);  // adaptive stream index 2
  } else if (version != 7) {
    b.push_back(0);  // byte 18
  }
  if (f.nal_info) b.insert(b.end(), {0, 0, 0});
  if (!f.video && version == 12) b.push_back(f.haptics_marker);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Fills in the MAC of a packet of type 0, 2, 3 or 5 with the given key stream.
inline void mac(Bytes &packet, rovend_gkcrypt_t *gk, uint64_t key_pos) {
  EXPECT_EQ(rovend_takion_packet_mac(gk, packet.data(), packet.size(), key_pos, nullptr, nullptr), ROVEND_ERR_SUCCESS);
}

// The console's side: a socket on 127.0.0.1 that learns the client's address from the first datagram.
struct FakeConsole {
  int sock = -1;
  sockaddr_in addr = {};
  bool peer_known = false;

  FakeConsole() {
    sock = socket(AF_INET, SOCK_DGRAM, 0);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    socklen_t len = sizeof(addr);
    getsockname(sock, reinterpret_cast<sockaddr *>(&addr), &len);
    int buf = 4 << 20;
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &buf, sizeof(buf));
  }
  ~FakeConsole() { close(sock); }

  std::optional<Bytes> recv(int timeout_ms = rovend_test::kComesWithinMs) {
    pollfd p = {sock, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
    uint8_t buf[2048];
    sockaddr_in from = {};
    socklen_t len = sizeof(from);
    ssize_t n = recvfrom(sock, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &len);
    if (n < 0) return std::nullopt;
    if (!peer_known) {
      EXPECT_EQ(connect(sock, reinterpret_cast<sockaddr *>(&from), len), 0);
      peer_known = true;
    }
    return Bytes(buf, buf + n);
  }
  // Receives until a packet matching pred arrives (others are skipped); nullopt on timeout.
  std::optional<Bytes> recv_until(const std::function<bool(const Bytes &)> &pred,
                                  int timeout_ms = rovend_test::kComesWithinMs) {
    uint64_t end = rovend_time_now_monotonic_ms() + static_cast<uint64_t>(timeout_ms);
    for (;;) {
      uint64_t now = rovend_time_now_monotonic_ms();
      if (now >= end) return std::nullopt;
      auto p = recv(static_cast<int>(end - now));
      if (!p) return std::nullopt;
      if (pred(*p)) return p;
    }
  }
  void send(const Bytes &b) { EXPECT_EQ(::send(sock, b.data(), b.size(), 0), static_cast<ssize_t>(b.size())); }

  static constexpr uint32_t kTag = 0x5eed1234;  // the console's tag, also its first TSN
  uint32_t client_tag = 0;

  Bytes init_ack(uint32_t tag_for_client, uint32_t console_tag = kTag, uint16_t outbound = 100,
                 uint16_t inbound = 100) {
    Bytes d;
    put32(d, console_tag);
    put32(d, 0x19000);
    put16(d, outbound);
    put16(d, inbound);
    put32(d, console_tag);
    for (int i = 0; i < 32; i++) d.push_back(static_cast<uint8_t>(0xc0 + i));
    return control_packet(tag_for_client, 0, 2, 0, d);
  }
  Bytes cookie_ack() { return control_packet(client_tag, 0, 0xb, 0, {}); }

  // Answers a client's INIT and takes its COOKIE, leaving the COOKIE ACK to the caller; false when a step did not
  // come.
  bool handshake_until_cookie() {
    auto init = recv();
    if (!init || !is_init(*init)) return false;
    client_tag = get32(*init, 17);
    send(init_ack(client_tag));
    // A client that waited longer than its limit for the answer has sent its INIT again; that one is skipped.
    auto cookie = recv_until([](const Bytes &p) { return !is_init(p); });
    return cookie && cookie->size() == 49 && (*cookie)[13] == 0xa;
  }
  // Answers a client's whole handshake; false when a step did not come.
  bool handshake() {
    if (!handshake_until_cookie()) return false;
    send(cookie_ack());
    return true;
  }
};

struct Event {
  RovendTakionEventType type;
  uint32_t data_type = 0;
  Bytes data;
  uint32_t ack = 0;
  rovend_takion_av_packet_t av = {};
  Bytes av_payload;
  uint64_t t_us = 0;  // when the callback ran
};

// The time limits the test clients connect with; a test shortens them while it runs (and puts the defaults back).
inline rovend_takion_timing_t &client_timing() {
  static rovend_takion_timing_t timing = rovend_takion_timing_defaults();
  return timing;
}

// A client Takion object whose events are collected; on_event runs on the receive thread first.
struct Client {
  rovend_takion_t takion = {};
  LogCapture log;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Event> events;
  std::function<void(rovend_takion_event_t *)> on_event;
  bool connected_ok = false;
  bool closed = false;

  RovendErrorCode connect(FakeConsole &console, uint8_t version, uint32_t av_flags = 0, bool enable_crypt = false,
                          bool close_socket = true) {
    rovend_takion_connect_info_t info = {};
    info.log = &log.log;
    info.sa = reinterpret_cast<sockaddr *>(&console.addr);
    info.sa_len = sizeof(console.addr);
    info.ip_dontfrag = true;
    info.cb = &Client::cb;
    info.cb_user = this;
    info.av_flags = av_flags;
    info.enable_crypt = enable_crypt;
    info.protocol_version = version;
    info.close_socket = close_socket;
    info.timing = &client_timing();
    rovend_key_state_init(&takion.key_state);
    RovendErrorCode err = rovend_takion_connect(&takion, &info, ROVEND_INVALID_SOCKET);
    connected_ok = err == ROVEND_ERR_SUCCESS;
    return err;
  }
  void close() {
    if (connected_ok && !closed) rovend_takion_close(&takion);
    closed = true;
  }
  ~Client() { close(); }

  static void cb(rovend_takion_event_t *event, void *user) {
    Client *c = static_cast<Client *>(user);
    if (c->on_event) c->on_event(event);
    Event e;
    e.type = event->type;
    e.t_us = rovend_time_now_monotonic_us();
    if (event->type == ROVEND_TAKION_EVENT_TYPE_DATA) {
      e.data_type = event->data.data_type;
      e.data.assign(event->data.buf, event->data.buf + event->data.buf_size);
    } else if (event->type == ROVEND_TAKION_EVENT_TYPE_DATA_ACK) {
      e.ack = event->data_ack.seq_num;
    } else if (event->type == ROVEND_TAKION_EVENT_TYPE_AV) {
      e.av = *event->av;
      e.av_payload.assign(event->av->data, event->av->data + event->av->data_size);
      e.av.data = nullptr;
    }
    std::lock_guard<std::mutex> lock(c->mutex);
    c->events.push_back(std::move(e));
    c->cv.notify_all();
  }

  // Waits until n events of the type have arrived; returns them.
  std::vector<Event> wait_for(RovendTakionEventType type, size_t n, int timeout_ms = rovend_test::kComesWithinMs) {
    std::unique_lock<std::mutex> lock(mutex);
    auto match = [&] {
      std::vector<Event> out;
      for (auto &e : events)
        if (e.type == type) out.push_back(e);
      return out;
    };
    cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return match().size() >= n; });
    return match();
  }
  std::vector<Event> of_type(RovendTakionEventType type) { return wait_for(type, 0, 0); }
};

}  // namespace p2
