// A session record for the stream-phase tests, made with rovend_session_init and pointed at a console address, and
// the test key material of the handshake cipher.
#pragma once

#include "support/p3_util.h"
#include "rovend/keys.h"
#include "rovend/session.h"

#include <memory>

namespace p3 {

// The synthetic key material of the protocol tests (random bytes of the right shapes).
inline bool load_test_keys() {
#if defined(P3_KEYS_FILE)
  const std::string text = read_file(P3_KEYS_FILE);
  return rovend_keys_load_text(text.data(), text.size(), nullptr) == ROVEND_ERR_SUCCESS;
#else
  return false;
#endif
}

inline const uint8_t *test_morning() {
  static const uint8_t m[16] = {0xf1, 0xe2, 0xd3, 0xc4, 0xb5, 0xa6, 0x97, 0x88,
                                0x79, 0x6a, 0x5b, 0x4c, 0x3d, 0x2e, 0x1f, 0x00};
  return m;
}

struct TestSession {
  LogCapture log;
  std::unique_ptr<rovend_session_t> s = std::make_unique<rovend_session_t>();
  rovend_connect_info_t info = {};
  bool ok = false;
  explicit TestSession(const std::string &host, bool ps5 = true,
                       const std::function<void(rovend_connect_info_t &)> &adjust = nullptr) {
    info.ps5 = ps5;
    info.host = host.c_str();
    memcpy(info.regist_key, "c0ffee12", 8);
    memcpy(info.morning, test_morning(), 16);
    rovend_connect_video_profile_preset(&info.video_profile, ROVEND_VIDEO_RESOLUTION_PRESET_720p,
                                        ROVEND_VIDEO_FPS_PRESET_60);
    info.packet_loss_max = 0.05;
    if (adjust) adjust(info);
    ok = rovend_session_init(s.get(), &info, &log.log) == ROVEND_ERR_SUCCESS;
    if (ok) s->addrinfo_selected = s->addrinfos;
  }
  ~TestSession() {
    if (ok) rovend_session_fini(s.get());
  }
};

}  // namespace p3
