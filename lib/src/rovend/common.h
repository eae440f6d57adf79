// Remote-play protocol library: layout
// -------------------------------------
// lib/src/rovend/*.h  public headers, included as "rovend/<name>.h"
// lib/src/*.cpp       one source per concern (common, log, base64, random, time, sock, thread, stoppipe, http,
//                     rpcrypt, ecdh, keys, discovery, discoveryservice, regist, session, ctrl, ...); every .cpp in
//                     lib/src is compiled into both library targets
// lib/src/crypto_openssl.cpp, lib/src/crypto_mbedtls.cpp
//                     the two cryptographic back-ends behind "rovend/crypto.h"; each file is empty unless its
//                     back-end is selected
// lib/src/remote/     the internet parts
//
// Targets: qv_rovend_openssl (the client program's build, OpenSSL 3) and qv_rovend_mbedtls (the main program's
// build, Mbed TLS 2.28: internal consistency checks abort, no direct go-home/microphone ctrl sends). Both produce
// byte-identical protocol output. What each build has is a switch of its own (ROVEND_WITH_*, lib/src/CMakeLists.txt).
//
// Conventions: every public name starts with rovend_; objects are set up and torn down by *_init/*_fini pairs;
// operations return RovendErrorCode; callbacks take a user pointer; threads, mutexes, conditions and cancellable
// socket waits go through rovend/thread.h and rovend/stoppipe.h; diagnostics go through rovend/log.h. Time limits
// are milliseconds on the monotonic clock (rovend/time.h). Ports and the protocol's fixed time limits live in
// rovend/netconfig.h so that tests can shorten them. The protocol's key material is loaded as data
// (rovend/keys.h) and never logged.
#pragma once

#include <cstddef>
#include <cstdint>

typedef enum RovendErrorCode : int32_t {
  ROVEND_ERR_SUCCESS = 0,
  ROVEND_ERR_UNKNOWN = 1,
  ROVEND_ERR_PARSE_ADDR = 2,
  ROVEND_ERR_THREAD = 3,
  ROVEND_ERR_MEMORY = 4,
  ROVEND_ERR_OVERFLOW = 5,
  ROVEND_ERR_NETWORK = 6,
  ROVEND_ERR_CONNECTION_REFUSED = 7,
  ROVEND_ERR_HOST_DOWN = 8,
  ROVEND_ERR_HOST_UNREACH = 9,
  ROVEND_ERR_DISCONNECTED = 10,
  ROVEND_ERR_INVALID_DATA = 11,
  ROVEND_ERR_BUF_TOO_SMALL = 12,
  ROVEND_ERR_MUTEX_LOCKED = 13,
  ROVEND_ERR_CANCELED = 14,
  ROVEND_ERR_TIMEOUT = 15,
  ROVEND_ERR_INVALID_RESPONSE = 16,
  ROVEND_ERR_INVALID_MAC = 17,
  ROVEND_ERR_UNINITIALIZED = 18,
  ROVEND_ERR_FEC_FAILED = 19,
  ROVEND_ERR_VERSION_MISMATCH = 20,
  ROVEND_ERR_HTTP_NONOK = 21,
} RovendErrorCode;

// Fixed English text of a result code; "Unknown" for codes without a text of their own. Never null.
const char *rovend_error_string(RovendErrorCode code);

typedef enum RovendCodec : int32_t {
  ROVEND_CODEC_H264 = 0,
  ROVEND_CODEC_H265 = 1,
  ROVEND_CODEC_H265_HDR = 2,
} RovendCodec;

// "H264", "H265", "H265/HDR", or "unknown".
const char *rovend_codec_name(RovendCodec codec);

// Console model and protocol generation; 1000000 and above is a PS5.
typedef uint32_t RovendTarget;
enum : uint32_t {
  ROVEND_TARGET_PS4_UNKNOWN = 0,
  ROVEND_TARGET_PS4_8 = 800,
  ROVEND_TARGET_PS4_9 = 900,
  ROVEND_TARGET_PS4_10 = 1000,
  ROVEND_TARGET_PS5_UNKNOWN = 1000000,
  ROVEND_TARGET_PS5_1 = 1000100,
};

static inline bool rovend_target_is_ps5(RovendTarget target) { return target >= ROVEND_TARGET_PS5_UNKNOWN; }

// Starts the library once per process, before any other call (seeds the C runtime's generator, sets up the
// erasure-code field of width 8).
RovendErrorCode rovend_lib_init(void);

// Memory aligned to alignment (a power of two); freed only with rovend_aligned_free.
void *rovend_aligned_alloc(size_t alignment, size_t size);
void rovend_aligned_free(void *ptr);

// Internal consistency checks of the library's own results: compiled in with ROVEND_WITH_ASSERTS (the main
// program's build; aborts with a message), absent from the client program's build. Never used on data that a
// console sends.
#if defined(ROVEND_WITH_ASSERTS)
void rovend_assert_fail(const char *expr, const char *file, int line);
#define ROVEND_ASSERT(x) ((x) ? (void)0 : rovend_assert_fail(#x, __FILE__, __LINE__))
#else
#define ROVEND_ASSERT(x) ((void)0)
#endif
