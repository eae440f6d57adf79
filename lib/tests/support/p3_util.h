// Helpers shared by the stream-phase tests of the protocol library: loopback addresses of their own, byte helpers,
// a thread-safe log capture and waiting.
#pragma once

#include "rovend/common.h"
#include "rovend/crypto.h"
#include "support/comes_within.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/hex.h"
#include "support/log_capture.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <thread>
#include <vector>

namespace p3 {

using Bytes = std::vector<uint8_t>;

// 127.33.<build>.<host>: a range of its own, the build octet apart for the two crypto back-ends so that their test
// programs can run side by side on the same fixed ports.
inline int build_index() { return std::string(rovend_crypto_backend_name()) == "mbedtls" ? 1 : 0; }
// The third octet also follows the process, so that test programs of other checkouts (and the other tests of one run,
// each in a process of its own) bind their fixed ports on addresses of their own.
inline int run_octet() {
  static const int octet = static_cast<int>(::getpid() % 127) * 2 + build_index();
  return octet;
}
inline std::string lo_addr(int host) { return "127.33." + std::to_string(run_octet()) + "." + std::to_string(host); }

inline void put16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void put32(Bytes &b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v >> 16));
  put16(b, static_cast<uint16_t>(v));
}
inline uint16_t get16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t get32(const uint8_t *p) { return static_cast<uint32_t>(get16(p)) << 16 | get16(p + 2); }

using test_support::hex;
using test_support::read_file;
using test_support::to_hex;

inline bool wait_until(const std::function<bool()> &pred, int timeout_ms = rovend_test::kComesWithinMs) {
  return test_support::eventually(pred, std::chrono::milliseconds(timeout_ms));
}

using test_support::LogCapture;

}  // namespace p3
