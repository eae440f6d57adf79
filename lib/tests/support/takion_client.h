// The client's end for tests of the stream's senders and receivers: a library Takion object connected to a
// TakionPeer, optionally with the client's key stream, whose events go to a hook.
#pragma once

#include "support/comes_within.h"
#include "support/fake_takion.h"
#include "rovend/takion.h"

namespace p3 {

// Key material both ends derive the key streams from in these tests.
inline const uint8_t *test_handshake_key() {
  static const uint8_t k[16] = {0x31, 0x42, 0x53, 0x64, 0x75, 0x86, 0x97, 0xa8,
                                0xb9, 0xca, 0xdb, 0xec, 0xfd, 0x0e, 0x1f, 0x20};
  return k;
}
inline const uint8_t *test_ecdh_secret() {
  static const uint8_t s[32] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  return s;
}

// Makes what the test's threads sent before visible to the receive thread that closes the socket: it takes the
// send-buffer mutex on its way out, after the stop pipe woke it (a wake-up the race detector cannot see).
inline void quiesce_senders(rovend_takion_t *takion) {
  rovend_mutex_lock(&takion->send_buffer_mutex);
  rovend_mutex_unlock(&takion->send_buffer_mutex);
}

struct ClientTakion {
  rovend_takion_t takion = {};
  LogCapture log;
  std::function<void(rovend_takion_event_t *)> on_event;
  std::atomic<bool> connected{false};
  bool open = false;
  rovend_gkcrypt_t *gk_local = nullptr;

  RovendErrorCode connect(TakionPeer &peer, uint8_t version, bool dontfrag = false) {
    rovend_takion_connect_info_t info = {};
    info.log = &log.log;
    info.sa = reinterpret_cast<sockaddr *>(const_cast<sockaddr_in *>(&peer.addr()));
    info.sa_len = sizeof(sockaddr_in);
    info.ip_dontfrag = dontfrag;
    info.cb = &ClientTakion::cb;
    info.cb_user = this;
    info.protocol_version = version;
    info.close_socket = true;
    rovend_key_state_init(&takion.key_state);
    RovendErrorCode err = rovend_takion_connect(&takion, &info, ROVEND_INVALID_SOCKET);
    open = err == ROVEND_ERR_SUCCESS;
    return err;
  }
  bool wait_connected(int timeout_ms = rovend_test::kComesWithinMs) {
    return wait_until([&] { return connected.load(); }, timeout_ms);
  }
  // The client's key stream for its encrypted packets (the console's side gets the same material).
  void set_local_key() {
    gk_local = new rovend_gkcrypt_t();
    rovend_gkcrypt_init(gk_local, nullptr, 0, 2, test_handshake_key(), test_ecdh_secret());
    rovend_mutex_lock(&takion.gkcrypt_local_mutex);
    takion.gkcrypt_local = gk_local;
    rovend_mutex_unlock(&takion.gkcrypt_local_mutex);
  }
  void close() {
    if (open) {
      quiesce_senders(&takion);
      rovend_takion_close(&takion);
    }
    open = false;
  }
  ~ClientTakion() {
    close();
    if (gk_local) {
      rovend_gkcrypt_fini(gk_local);
      delete gk_local;
    }
  }

  static void cb(rovend_takion_event_t *event, void *user) {
    auto *self = static_cast<ClientTakion *>(user);
    if (event->type == ROVEND_TAKION_EVENT_TYPE_CONNECTED) self->connected = true;
    if (self->on_event) self->on_event(event);
  }
};

}  // namespace p3
