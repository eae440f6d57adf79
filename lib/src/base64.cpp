#include "rovend/base64.h"

static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

RovendErrorCode rovend_base64_encode(const uint8_t *in, size_t in_size, char *out, size_t out_size) {
  size_t o = 0;
  auto put = [&](char c) {
    if (o >= out_size) return false;
    out[o++] = c;
    return true;
  };
  for (size_t i = 0; i < in_size; i += 3) {
    uint32_t v = static_cast<uint32_t>(in[i]) << 16;
    size_t n = in_size - i;
    if (n > 1) v |= static_cast<uint32_t>(in[i + 1]) << 8;
    if (n > 2) v |= in[i + 2];
    if (!put(kAlphabet[(v >> 18) & 63]) || !put(kAlphabet[(v >> 12) & 63]) ||
        !put(n > 1 ? kAlphabet[(v >> 6) & 63] : '=') || !put(n > 2 ? kAlphabet[v & 63] : '='))
      return ROVEND_ERR_BUF_TOO_SMALL;
  }
  if (!put('\0')) return ROVEND_ERR_BUF_TOO_SMALL;
  return ROVEND_ERR_SUCCESS;
}

namespace {
enum : uint8_t { kLineBreak = 64, kEnd = 65, kInvalid = 66 };

struct DecodeTable {
  uint8_t v[256];
  constexpr DecodeTable() : v() {
    for (int i = 0; i < 256; i++) v[i] = kInvalid;
    for (int i = 0; i < 64; i++) v[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
    v['\n'] = kLineBreak;
    v['='] = kEnd;
  }
};
constexpr DecodeTable kDecode;
}  // namespace

RovendErrorCode rovend_base64_decode(const char *in, size_t in_size, uint8_t *out, size_t *out_size) {
  size_t cap = *out_size;
  size_t o = 0;
  uint32_t acc = 0;
  int digits = 0;
  for (size_t i = 0; i < in_size; i++) {
    uint8_t c = kDecode.v[static_cast<uint8_t>(in[i])];
    if (c == kLineBreak) continue;
    if (c == kEnd) break;
    if (c == kInvalid) return ROVEND_ERR_INVALID_DATA;
    acc = (acc << 6) | c;
    if (++digits == 4) {
      if (o + 3 > cap) return ROVEND_ERR_BUF_TOO_SMALL;
      out[o++] = static_cast<uint8_t>(acc >> 16);
      out[o++] = static_cast<uint8_t>(acc >> 8);
      out[o++] = static_cast<uint8_t>(acc);
      acc = 0;
      digits = 0;
    }
  }
  if (digits == 3) {
    if (o + 2 > cap) return ROVEND_ERR_BUF_TOO_SMALL;
    out[o++] = static_cast<uint8_t>(acc >> 10);
    out[o++] = static_cast<uint8_t>(acc >> 2);
  } else if (digits == 2) {
    if (o + 1 > cap) return ROVEND_ERR_BUF_TOO_SMALL;
    out[o++] = static_cast<uint8_t>(acc >> 4);
  }
  *out_size = o;
  return ROVEND_ERR_SUCCESS;
}
