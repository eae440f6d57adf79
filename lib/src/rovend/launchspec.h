#pragma once

// The launch spec: the JSON text that the big message carries (encrypted) to tell the console what to
// stream.

#include "rovend/common.h"

typedef struct rovend_launchspec_t {
  RovendTarget target;
  unsigned int mtu;
  unsigned int rtt;  // ms
  const uint8_t *handshake_key;  // 16 bytes
  unsigned int width;
  unsigned int height;
  unsigned int max_fps;
  RovendCodec codec;
  unsigned int bw_kbps_sent;
} rovend_launchspec_t;

// Length written (without the NUL), or -1 when the key cannot be encoded or the text does not fit.
int rovend_launchspec_format(char *buf, size_t buf_size, const rovend_launchspec_t *launchspec);
