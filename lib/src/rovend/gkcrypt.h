#pragma once

// Per-direction cipher state of a stream: an AES-128 counter-mode key stream, addressed by byte offsets ("key
// positions"), and the 4-byte GMAC that authenticates whole Takion packets. With a buffer, a generator thread
// keeps a ring of key stream ahead of the reader.

#include "rovend/common.h"
#include "rovend/log.h"
#include "rovend/thread.h"

#define ROVEND_GKCRYPT_BLOCK_SIZE 16
#define ROVEND_GKCRYPT_KEY_BUF_BLOCKS_DEFAULT 0x40  // chunks of the stream connection's ring
#define ROVEND_GKCRYPT_CHUNK_SIZE 0x1000
#define ROVEND_GKCRYPT_GMAC_KEY_REFRESH_KEY_POS 45000
#define ROVEND_GKCRYPT_GMAC_KEY_REFRESH_IV_OFFSET 44910
#define ROVEND_GKCRYPT_GMAC_SIZE 4

typedef struct rovend_gkcrypt_t {
  uint8_t index;

  uint8_t *key_buf;
  size_t key_buf_size;
  size_t key_buf_populated;  // bytes of valid key stream, a multiple of the chunk size
  uint64_t key_buf_key_pos_min;  // key position of the oldest byte in the ring
  size_t key_buf_start_offset;  // ring offset holding key_buf_key_pos_min
  uint64_t last_key_pos;  // highest end position requested so far
  bool key_buf_thread_stop;
  rovend_mutex_t key_buf_mutex;
  rovend_cond_t key_buf_cond;
  rovend_thread_t key_buf_thread;

  uint8_t iv[ROVEND_GKCRYPT_BLOCK_SIZE];
  uint8_t key_base[ROVEND_GKCRYPT_BLOCK_SIZE];
  uint8_t key_gmac_base[ROVEND_GKCRYPT_BLOCK_SIZE];
  uint8_t key_gmac_current[ROVEND_GKCRYPT_BLOCK_SIZE];
  uint64_t key_gmac_index_current;
  rovend_log_t *log;
} rovend_gkcrypt_t;

RovendErrorCode rovend_gkcrypt_init(rovend_gkcrypt_t *gkcrypt, rovend_log_t *log, size_t key_buf_chunks, uint8_t index,
                                    const uint8_t *handshake_key, const uint8_t *ecdh_secret);
void rovend_gkcrypt_fini(rovend_gkcrypt_t *gkcrypt);

// Key position and size must be multiples of 16.
RovendErrorCode rovend_gkcrypt_gen_key_stream(rovend_gkcrypt_t *gkcrypt, uint64_t key_pos, uint8_t *buf, size_t buf_size);
// From the ring when it holds the range, else generated directly. Key position and size multiples of 16.
RovendErrorCode rovend_gkcrypt_get_key_stream(rovend_gkcrypt_t *gkcrypt, uint64_t key_pos, uint8_t *buf, size_t buf_size);
// XORs buf in place with the key stream at any position and length; the same call encrypts.
RovendErrorCode rovend_gkcrypt_decrypt(rovend_gkcrypt_t *gkcrypt, uint64_t key_pos, uint8_t *buf, size_t buf_size);
static inline RovendErrorCode rovend_gkcrypt_encrypt(rovend_gkcrypt_t *gkcrypt, uint64_t key_pos, uint8_t *buf,
                                                     size_t buf_size) {
  return rovend_gkcrypt_decrypt(gkcrypt, key_pos, buf, buf_size);
}
RovendErrorCode rovend_gkcrypt_gmac(rovend_gkcrypt_t *gkcrypt, uint64_t key_pos, const uint8_t *buf, size_t buf_size,
                                    uint8_t *gmac_out);

void rovend_gkcrypt_gen_gmac_key(uint64_t index, const uint8_t *key_base, const uint8_t *iv, uint8_t *key_out);
void rovend_gkcrypt_gen_new_gmac_key(rovend_gkcrypt_t *gkcrypt, uint64_t index);
void rovend_gkcrypt_gen_tmp_gmac_key(rovend_gkcrypt_t *gkcrypt, uint64_t index, uint8_t *key_out);

// Adds v to a 16-byte block read as a little-endian 128-bit number (byte 0 least significant).
void rovend_gkcrypt_counter_add(uint8_t *out, const uint8_t *block, uint64_t v);

// Widens the 32-bit key positions of received packets to 64 bits.
typedef struct rovend_key_state_t {
  uint64_t prev;
} rovend_key_state_t;

void rovend_key_state_init(rovend_key_state_t *state);
uint64_t rovend_key_state_request_pos(rovend_key_state_t *state, uint32_t low, bool commit);
void rovend_key_state_commit(rovend_key_state_t *state, uint64_t prev);
