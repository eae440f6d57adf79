/*
 * Turns error codes and codecs into fixed text, prepares process-wide state once, and wraps
 * aligned allocation. rovend_lib_init seeds rand() and then sets up the Galois field of the
 * erasure-coding library, stopping at the first failure it detects. Memory from the aligned
 * allocator belongs to the caller and goes back through rovend_aligned_free.
 */
#include "rovend/common.h"

#include "rovend/aia.h"
#include "rovend/random.h"

#include <jerasure/galois.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

const char *rovend_error_string(RovendErrorCode code) {
  switch (code) {
    case ROVEND_ERR_SUCCESS: return "Success";
    case ROVEND_ERR_PARSE_ADDR: return "Failed to parse host address";
    case ROVEND_ERR_THREAD: return "Thread error";
    case ROVEND_ERR_MEMORY: return "Memory error";
    case ROVEND_ERR_NETWORK: return "Network error";
    case ROVEND_ERR_CONNECTION_REFUSED: return "Connection Refused";
    case ROVEND_ERR_HOST_DOWN: return "Host is down";
    case ROVEND_ERR_HOST_UNREACH: return "No route to host";
    case ROVEND_ERR_DISCONNECTED: return "Disconnected";
    case ROVEND_ERR_INVALID_DATA: return "Invalid data";
    case ROVEND_ERR_BUF_TOO_SMALL: return "Buffer too small";
    case ROVEND_ERR_MUTEX_LOCKED: return "Mutex is locked";
    case ROVEND_ERR_CANCELED: return "Canceled";
    case ROVEND_ERR_TIMEOUT: return "Timeout";
    case ROVEND_ERR_INVALID_RESPONSE: return "Invalid Response";
    case ROVEND_ERR_INVALID_MAC: return "Invalid MAC";
    case ROVEND_ERR_UNINITIALIZED: return "Uninitialized";
    case ROVEND_ERR_FEC_FAILED: return "FEC failed";
    default: return "Unknown";
  }
}

const char *rovend_codec_name(RovendCodec codec) {
  switch (codec) {
    case ROVEND_CODEC_H264: return "H264";
    case ROVEND_CODEC_H265: return "H265";
    case ROVEND_CODEC_H265_HDR: return "H265/HDR";
    default: return "unknown";
  }
}

RovendErrorCode rovend_lib_init(void) {
  uint32_t seed = 0;
  rovend_random_bytes_crypt(reinterpret_cast<uint8_t *>(&seed), sizeof(seed));
  srand(seed);

  // Setting up the 8-bit field here lets a lack of memory come back as an error code at start-up.
  int r = galois_init_default_field(8);
  if (r != 0) return r == ENOMEM ? ROVEND_ERR_MEMORY : ROVEND_ERR_UNKNOWN;

  // No socket library start is needed on this platform.
#if defined(ROVEND_WITH_INTERNET_PLAY)
  return rovend_aia_init();
#else
  return ROVEND_ERR_SUCCESS;
#endif
}

void *rovend_aligned_alloc(size_t alignment, size_t size) {
  void *p = nullptr;
  // posix_memalign refuses alignments smaller than a pointer, so a request for 4 becomes 8 on a
  // 64-bit system. The caller still has to pass a power of two.
  if (alignment < sizeof(void *)) alignment = sizeof(void *);
  // Size 0 is raised to 1, so a null result means failure and not an empty block.
  if (posix_memalign(&p, alignment, size ? size : 1) != 0) return nullptr;
  return p;
}

void rovend_aligned_free(void *ptr) { free(ptr); }

#if defined(ROVEND_WITH_ASSERTS)
void rovend_assert_fail(const char *expr, const char *file, int line) {
  fprintf(stderr, "rovend: assertion failed: %s (%s:%d)\n", expr, file, line);
  fflush(stderr);
  abort();
}
#endif
