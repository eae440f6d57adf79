/*
 * Derives a key and IV from a handshake key and a shared secret, then uses them to XOR data with a
 * position-based key stream and to compute authentication tags. The key stream depends only on
 * key, IV and position, so any aligned part can be made on its own. With a buffer configured, a
 * worker thread keeps a ring of stream chunks filled ahead of the reader, and requests outside the
 * ring are computed by the caller. Ring state is shared under key_buf_mutex, while key and IV stay
 * fixed between init and fini. The key state functions at the end extend 32-bit positions to 64
 * bits.
 */
#include "rovend/gkcrypt.h"

#include "rovend/crypto.h"

#include <cstdlib>
#include <cstring>

static void *gkcrypt_thread_func(void *user);

// Treats the block as a number with its lowest byte first and adds v, dropping a carry out of the
// last byte. Bytes ff ff 00 plus 1 become 00 00 01: the carry passes through two bytes and the
// loop stops at the fourth. out may be the same array as block.
void rovend_gkcrypt_counter_add(uint8_t *out, const uint8_t *block, uint64_t v) {
  unsigned carry = 0;
  size_t i = 0;
  for (; i < ROVEND_GKCRYPT_BLOCK_SIZE; i++) {
    if (v == 0 && carry == 0) break;
    unsigned sum = static_cast<unsigned>(block[i]) + static_cast<unsigned>(v & 0xff) + carry;
    out[i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
    v >>= 8;
  }
  // bytes above the last carry stay as they are
  if (out != block) memcpy(out + i, block + i, ROVEND_GKCRYPT_BLOCK_SIZE - i);
}

// Hashes the base key together with the IV advanced by the index, then folds the 32-byte digest to
// 16 bytes by XOR of its halves. key_out must hold 16 bytes.
void rovend_gkcrypt_gen_gmac_key(uint64_t index, const uint8_t *key_base, const uint8_t *iv, uint8_t *key_out) {
  uint8_t data[0x20];
  memcpy(data, key_base, 0x10);
  rovend_gkcrypt_counter_add(data + 0x10, iv, index * ROVEND_GKCRYPT_GMAC_KEY_REFRESH_IV_OFFSET);
  uint8_t md[0x20];
  rovend_crypto_sha256(data, sizeof(data), md);
  for (size_t i = 0; i < 0x10; i++) key_out[i] = md[i] ^ md[i + 0x10];
}

void rovend_gkcrypt_gen_new_gmac_key(rovend_gkcrypt_t *gkcrypt, uint64_t index) {
  rovend_gkcrypt_gen_gmac_key(index, gkcrypt->key_gmac_base, gkcrypt->iv, gkcrypt->key_gmac_current);
  // The index has to change together with the key, because the tag function compares against it to
  // decide whether the current key fits.
  gkcrypt->key_gmac_index_current = index;
}

void rovend_gkcrypt_gen_tmp_gmac_key(rovend_gkcrypt_t *gkcrypt, uint64_t index, uint8_t *key_out) {
  // Index 0 stands for the base key itself. Deriving it here would hash the base a second time and
  // give a different key from the one init installed.
  if (index)
    rovend_gkcrypt_gen_gmac_key(index, gkcrypt->key_gmac_base, gkcrypt->iv, key_out);
  else
    memcpy(key_out, gkcrypt->key_gmac_base, sizeof(gkcrypt->key_gmac_base));
}

// The index is part of the authenticated message, so objects with different indexes get different
// keys and IVs from the same secrets. ecdh_secret must hold 32 bytes.
static RovendErrorCode gkcrypt_gen_key_iv(rovend_gkcrypt_t *gkcrypt, uint8_t index, const uint8_t *handshake_key,
                                          const uint8_t *ecdh_secret) {
  uint8_t data[3 + ROVEND_GKCRYPT_BLOCK_SIZE + 2];
  data[0] = 1;
  data[1] = index;
  data[2] = 0;
  memcpy(data + 3, handshake_key, ROVEND_GKCRYPT_BLOCK_SIZE);
  data[3 + ROVEND_GKCRYPT_BLOCK_SIZE] = 1;
  data[3 + ROVEND_GKCRYPT_BLOCK_SIZE + 1] = 0;

  uint8_t hmac[0x20];
  if (rovend_crypto_hmac_sha256(ecdh_secret, 0x20, data, sizeof(data), hmac) != ROVEND_ERR_SUCCESS)
    return ROVEND_ERR_UNKNOWN;
  // The first half of the digest becomes the key and the second half the IV. The local copy is
  // cleared after that.
  memcpy(gkcrypt->key_base, hmac, ROVEND_GKCRYPT_BLOCK_SIZE);
  memcpy(gkcrypt->iv, hmac + ROVEND_GKCRYPT_BLOCK_SIZE, ROVEND_GKCRYPT_BLOCK_SIZE);
  memset(hmac, 0, sizeof(hmac));
  return ROVEND_ERR_SUCCESS;
}

// With key_buf_chunks at 0 there is no ring, mutex, condition or thread, and key stream is made on
// request. After a failure the object holds no resources, so fini is not needed.
RovendErrorCode rovend_gkcrypt_init(rovend_gkcrypt_t *gkcrypt, rovend_log_t *log, size_t key_buf_chunks, uint8_t index,
                                    const uint8_t *handshake_key, const uint8_t *ecdh_secret) {
  gkcrypt->log = log;
  gkcrypt->index = index;
  gkcrypt->key_buf_size = key_buf_chunks * ROVEND_GKCRYPT_CHUNK_SIZE;
  gkcrypt->key_buf_populated = 0;
  gkcrypt->key_buf_key_pos_min = 0;
  gkcrypt->key_buf_start_offset = 0;
  gkcrypt->last_key_pos = 0;
  gkcrypt->key_buf_thread_stop = false;
  gkcrypt->key_buf = nullptr;

  RovendErrorCode err = ROVEND_ERR_SUCCESS;
  if (gkcrypt->key_buf_size) {
    gkcrypt->key_buf = static_cast<uint8_t *>(malloc(gkcrypt->key_buf_size));
    if (!gkcrypt->key_buf) return ROVEND_ERR_MEMORY;
    err = rovend_mutex_init(&gkcrypt->key_buf_mutex, false);
    if (err != ROVEND_ERR_SUCCESS) goto error_key_buf;
    err = rovend_cond_init(&gkcrypt->key_buf_cond);
    if (err != ROVEND_ERR_SUCCESS) goto error_mutex;
  }

  err = gkcrypt_gen_key_iv(gkcrypt, index, handshake_key, ecdh_secret);
  if (err != ROVEND_ERR_SUCCESS) {
    ROVEND_LOGE(gkcrypt->log, "GKCrypt failed to generate key and IV");
    goto error_cond;
  }

  // The base GMAC key comes from index 0 and is also the first current key. Keys for later indexes
  // are derived from this base, not from key_base.
  rovend_gkcrypt_gen_gmac_key(0, gkcrypt->key_base, gkcrypt->iv, gkcrypt->key_gmac_base);
  gkcrypt->key_gmac_index_current = 0;
  memcpy(gkcrypt->key_gmac_current, gkcrypt->key_gmac_base, sizeof(gkcrypt->key_gmac_current));

  if (gkcrypt->key_buf) {
    // The thread starts last because it reads the key and IV at once without further checks.
    err = rovend_thread_create(&gkcrypt->key_buf_thread, gkcrypt_thread_func, gkcrypt);
    if (err != ROVEND_ERR_SUCCESS) goto error_cond;
    rovend_thread_set_name(&gkcrypt->key_buf_thread, "Rovend GKCrypt");
  }
  return ROVEND_ERR_SUCCESS;

error_cond:
  // The labels undo the steps in reverse order. Without a ring, the condition and mutex were not
  // created, so they are skipped.
  if (gkcrypt->key_buf) rovend_cond_fini(&gkcrypt->key_buf_cond);
error_mutex:
  if (gkcrypt->key_buf) rovend_mutex_fini(&gkcrypt->key_buf_mutex);
error_key_buf:
  free(gkcrypt->key_buf);
  gkcrypt->key_buf = nullptr;
  return err;
}

void rovend_gkcrypt_fini(rovend_gkcrypt_t *gkcrypt) {
  if (gkcrypt->key_buf) {
    rovend_mutex_lock(&gkcrypt->key_buf_mutex);
    // Set under the mutex, so the worker cannot miss it between testing its predicate and going to
    // sleep. The join must precede the cleanup below, since the worker still uses the ring and the
    // key until then.
    gkcrypt->key_buf_thread_stop = true;
    rovend_mutex_unlock(&gkcrypt->key_buf_mutex);
    rovend_cond_signal(&gkcrypt->key_buf_cond);
    rovend_thread_join(&gkcrypt->key_buf_thread, nullptr);
    rovend_cond_fini(&gkcrypt->key_buf_cond);
    rovend_mutex_fini(&gkcrypt->key_buf_mutex);
    free(gkcrypt->key_buf);
    gkcrypt->key_buf = nullptr;
  }
  // key material does not outlive the object
  memset(gkcrypt->key_base, 0, sizeof(gkcrypt->key_base));
  memset(gkcrypt->key_gmac_base, 0, sizeof(gkcrypt->key_gmac_base));
  memset(gkcrypt->key_gmac_current, 0, sizeof(gkcrypt->key_gmac_current));
  memset(gkcrypt->iv, 0, sizeof(gkcrypt->iv));
}

// Fills buf with consecutive counter blocks and encrypts them in place. For 16-byte blocks,
// key_pos 0x20 starts at IV + 2. It reads only the key and IV, so the worker and a reader can run
// it at the same time without the mutex.
RovendErrorCode rovend_gkcrypt_gen_key_stream(rovend_gkcrypt_t *gkcrypt, uint64_t key_pos, uint8_t *buf,
                                              size_t buf_size) {
  if (key_pos % ROVEND_GKCRYPT_BLOCK_SIZE != 0 || buf_size % ROVEND_GKCRYPT_BLOCK_SIZE != 0) return ROVEND_ERR_INVALID_DATA;
  const uint64_t counter = key_pos / ROVEND_GKCRYPT_BLOCK_SIZE;
  for (size_t j = 0; j < buf_size / ROVEND_GKCRYPT_BLOCK_SIZE; j++)
    rovend_gkcrypt_counter_add(buf + j * ROVEND_GKCRYPT_BLOCK_SIZE, gkcrypt->iv, counter + j);
  if (rovend_crypto_aes128_ecb_encrypt(gkcrypt->key_base, buf, buf, buf_size) != ROVEND_ERR_SUCCESS)
    return ROVEND_ERR_UNKNOWN;
  return ROVEND_ERR_SUCCESS;
}

// Call with the mutex held. True once the reader is past the middle of the buffered range: with a
// minimum of 0 and 0x4000 bytes populated, that is any last position above 0x2000.
static bool gkcrypt_key_buf_should_generate(rovend_gkcrypt_t *gkcrypt) {
  return gkcrypt->key_buf_key_pos_min + gkcrypt->key_buf_populated / 2 < gkcrypt->last_key_pos;
}

RovendErrorCode rovend_gkcrypt_get_key_stream(rovend_gkcrypt_t *gkcrypt, uint64_t key_pos, uint8_t *buf,
                                              size_t buf_size) {
  if (!gkcrypt->key_buf) return rovend_gkcrypt_gen_key_stream(gkcrypt, key_pos, buf, buf_size);

  rovend_mutex_lock(&gkcrypt->key_buf_mutex);
  // Recorded before the range check, so that a request beyond the ring also tells the worker how
  // far the reader has come.
  if (key_pos + buf_size > gkcrypt->last_key_pos) gkcrypt->last_key_pos = key_pos + buf_size;
  bool signal = gkcrypt_key_buf_should_generate(gkcrypt);

  RovendErrorCode err = ROVEND_ERR_SUCCESS;
  // Positions outside the ring are generated directly, after the unlock. The bytes are the same;
  // only the calling thread pays for the work.
  if (key_pos < gkcrypt->key_buf_key_pos_min ||
      key_pos + buf_size >= gkcrypt->key_buf_key_pos_min + gkcrypt->key_buf_populated) {
    ROVEND_LOGW(gkcrypt->log,
                "Requested key stream for key pos %#llx on GKCrypt %d, but it's not in the buffer: key buf size "
                "%#llx, start offset: %#llx, populated: %#llx, min key pos: %#llx, last key pos: %#llx",
                static_cast<unsigned long long>(key_pos), static_cast<int>(gkcrypt->index),
                static_cast<unsigned long long>(gkcrypt->key_buf_size),
                static_cast<unsigned long long>(gkcrypt->key_buf_start_offset),
                static_cast<unsigned long long>(gkcrypt->key_buf_populated),
                static_cast<unsigned long long>(gkcrypt->key_buf_key_pos_min),
                static_cast<unsigned long long>(gkcrypt->last_key_pos));
    rovend_mutex_unlock(&gkcrypt->key_buf_mutex);
    err = rovend_gkcrypt_gen_key_stream(gkcrypt, key_pos, buf, buf_size);
  } else {
    // Maps a position to its place in the ring. With a minimum of 0x1000, a start offset of 0x1000
    // and a size of 0x4000, position 0x4800 lies at (0x3800 + 0x1000) % 0x4000 = 0x800.
    size_t offset_in_buf =
        static_cast<size_t>((key_pos - gkcrypt->key_buf_key_pos_min + gkcrypt->key_buf_start_offset) %
                            gkcrypt->key_buf_size);
    size_t part1 = gkcrypt->key_buf_size - offset_in_buf;
    if (part1 > buf_size) part1 = buf_size;
    // A range that crosses the end of the ring continues at its beginning; otherwise the second
    // copy has length 0. The mutex stays held so that the worker cannot give up and refill these
    // chunks during the copy.
    memcpy(buf, gkcrypt->key_buf + offset_in_buf, part1);
    memcpy(buf + part1, gkcrypt->key_buf, buf_size - part1);
    rovend_mutex_unlock(&gkcrypt->key_buf_mutex);
  }

  if (signal) rovend_cond_signal(&gkcrypt->key_buf_cond);
  return err;
}

// XORs in place, so the same call also encrypts. If it fails, buf is unchanged.
RovendErrorCode rovend_gkcrypt_decrypt(rovend_gkcrypt_t *gkcrypt, uint64_t key_pos, uint8_t *buf, size_t buf_size) {
  // The stream can only be requested in whole blocks. For key_pos 21 and 20 bytes with 16-byte
  // blocks, the lead is 5 and the size 25 is rounded up to 32; the stream starts at 16 and its
  // first 5 bytes are skipped.
  const uint64_t padding_pre = key_pos % ROVEND_GKCRYPT_BLOCK_SIZE;
  size_t full_size = static_cast<size_t>(padding_pre) + buf_size;
  if (full_size < buf_size) return ROVEND_ERR_OVERFLOW;
  if (full_size % ROVEND_GKCRYPT_BLOCK_SIZE) {
    size_t rounded = full_size + (ROVEND_GKCRYPT_BLOCK_SIZE - full_size % ROVEND_GKCRYPT_BLOCK_SIZE);
    if (rounded < full_size) return ROVEND_ERR_OVERFLOW;
    full_size = rounded;
  }

  // malloc(0) may return null, which would look like a lack of memory for an empty buffer.
  uint8_t *key_stream = static_cast<uint8_t *>(malloc(full_size ? full_size : 1));
  if (!key_stream) return ROVEND_ERR_MEMORY;

  RovendErrorCode err = rovend_gkcrypt_get_key_stream(gkcrypt, key_pos - padding_pre, key_stream, full_size);
  if (err == ROVEND_ERR_SUCCESS) {
    const uint8_t *ks = key_stream + padding_pre;
    for (size_t i = 0; i < buf_size; i++) buf[i] ^= ks[i];
  }
  free(key_stream);
  return err;
}

// May replace the current GMAC key without taking a lock, so calls on one object must not overlap.
RovendErrorCode rovend_gkcrypt_gmac(rovend_gkcrypt_t *gkcrypt, uint64_t key_pos, const uint8_t *buf, size_t buf_size,
                                    uint8_t *gmac_out) {
  uint8_t iv[ROVEND_GKCRYPT_BLOCK_SIZE];
  rovend_gkcrypt_counter_add(iv, gkcrypt->iv, key_pos / ROVEND_GKCRYPT_BLOCK_SIZE);

  // A position that is an exact multiple of the refresh interval still belongs to the key before
  // it, and the next position starts a new one. Position 0 is handled apart, since subtracting 1
  // would wrap.
  const uint64_t key_index = key_pos > 0 ? (key_pos - 1) / ROVEND_GKCRYPT_GMAC_KEY_REFRESH_KEY_POS : 0;
  uint8_t tmp_key[ROVEND_GKCRYPT_BLOCK_SIZE];
  const uint8_t *gmac_key = gkcrypt->key_gmac_current;
  if (key_index > gkcrypt->key_gmac_index_current) {
    // Rewrites key_gmac_current in place, so gmac_key already points at the new key.
    rovend_gkcrypt_gen_new_gmac_key(gkcrypt, key_index);
  } else if (key_index < gkcrypt->key_gmac_index_current) {
    // A late packet from an older interval gets a temporary key. The current key stays, so the
    // packets that follow need no new derivation.
    rovend_gkcrypt_gen_tmp_gmac_key(gkcrypt, key_index, tmp_key);
    gmac_key = tmp_key;
  }

  // There is no plaintext: buf is passed as associated data, and the tag is the only output.
  RovendErrorCode err = rovend_crypto_aes128_gcm_encrypt(gmac_key, iv, sizeof(iv), buf, buf_size, nullptr, nullptr, 0,
                                                         gmac_out, ROVEND_GKCRYPT_GMAC_SIZE);
  memset(tmp_key, 0, sizeof(tmp_key));
  return err == ROVEND_ERR_SUCCESS ? ROVEND_ERR_SUCCESS : ROVEND_ERR_UNKNOWN;
}

// Evaluated with the mutex held. There is work while the ring has free space, or when it is full
// but the reader has passed its middle.
static bool key_buf_thread_pred(void *user) {
  rovend_gkcrypt_t *gkcrypt = static_cast<rovend_gkcrypt_t *>(user);
  return gkcrypt->key_buf_thread_stop || gkcrypt->key_buf_populated < gkcrypt->key_buf_size ||
         gkcrypt_key_buf_should_generate(gkcrypt);
}

static void *gkcrypt_thread_func(void *user) {
  rovend_thread_set_affinity(ROVEND_THREAD_ROLE_GKCRYPT);
  rovend_gkcrypt_t *gkcrypt = static_cast<rovend_gkcrypt_t *>(user);

  rovend_mutex_lock(&gkcrypt->key_buf_mutex);
  for (;;) {
    RovendErrorCode err =
        rovend_cond_wait_pred(&gkcrypt->key_buf_cond, &gkcrypt->key_buf_mutex, key_buf_thread_pred, gkcrypt);
    if (err != ROVEND_ERR_SUCCESS || gkcrypt->key_buf_thread_stop) break;

    size_t offset;
    uint64_t key_pos;
    if (gkcrypt->key_buf_key_pos_min + gkcrypt->key_buf_populated < gkcrypt->last_key_pos) {
      // the reader has run past everything buffered
      uint64_t new_min = gkcrypt->last_key_pos - gkcrypt->last_key_pos % ROVEND_GKCRYPT_CHUNK_SIZE;
      ROVEND_LOGW(gkcrypt->log, "Already requested a higher key pos than in the buffer, skipping ahead from min %#llx to %#llx",
                  static_cast<unsigned long long>(gkcrypt->key_buf_key_pos_min),
                  static_cast<unsigned long long>(new_min));
      gkcrypt->key_buf_key_pos_min = new_min;
      gkcrypt->key_buf_start_offset = 0;
      gkcrypt->key_buf_populated = 0;
      offset = 0;
      key_pos = gkcrypt->key_buf_key_pos_min;
    } else {
      // The range moves up by one chunk, and the freed place is the next to be written. In a full
      // ring of 4 chunks starting at chunk 0, the start becomes 1, 3 stay populated, and (1 + 3) %
      // 4 = 0.
      if (gkcrypt->key_buf_populated == gkcrypt->key_buf_size) {
        // give up the oldest chunk
        gkcrypt->key_buf_populated -= ROVEND_GKCRYPT_CHUNK_SIZE;
        gkcrypt->key_buf_key_pos_min += ROVEND_GKCRYPT_CHUNK_SIZE;
        gkcrypt->key_buf_start_offset =
            (gkcrypt->key_buf_start_offset + ROVEND_GKCRYPT_CHUNK_SIZE) % gkcrypt->key_buf_size;
      }
      offset = (gkcrypt->key_buf_start_offset + gkcrypt->key_buf_populated) % gkcrypt->key_buf_size;
      key_pos = gkcrypt->key_buf_key_pos_min + gkcrypt->key_buf_populated;
    }

    // Generation runs unlocked so readers are not held up. The chunk is not yet part of the
    // populated range, so they do not read it, and only this thread moves the range, so offset and
    // key_pos stay valid.
    rovend_mutex_unlock(&gkcrypt->key_buf_mutex);
    err = rovend_gkcrypt_gen_key_stream(gkcrypt, key_pos, gkcrypt->key_buf + offset, ROVEND_GKCRYPT_CHUNK_SIZE);
    rovend_mutex_lock(&gkcrypt->key_buf_mutex);
    if (err != ROVEND_ERR_SUCCESS) {
      ROVEND_LOGE(gkcrypt->log, "GKCrypt failed to generate key stream chunk");
      // Ends the worker. Readers can still use what is buffered and compute the rest themselves.
      break;
    }
    // From here on readers can see the chunk, which is why this comes after generation and under
    // the mutex.
    gkcrypt->key_buf_populated += ROVEND_GKCRYPT_CHUNK_SIZE;
  }
  rovend_mutex_unlock(&gkcrypt->key_buf_mutex);
  return nullptr;
}

void rovend_key_state_init(rovend_key_state_t *state) { state->prev = 0; }

// Extends a 32-bit position to 64 bits by choosing the upper half that lies nearest to the last
// stored position. With commit false the state stays as it is, so the caller can decide later
// whether to store the result.
uint64_t rovend_key_state_request_pos(rovend_key_state_t *state, uint32_t low, bool commit) {
  const uint32_t prev_low = static_cast<uint32_t>(state->prev);
  uint64_t high = state->prev >> 32;
  if (low == prev_low) {
  } else if (low < prev_low && prev_low - low > 0x80000000u) {
    // After 0xfffffff0, a low value of 0x10 is more than half the range smaller, so it is read as
    // 0x100000010.
    high++;  // wrapped forward
  } else if (low > prev_low && low - prev_low > 0x80000000u) {
    // The reverse case: after 0x100000010, a low value of 0xfffffff0 belongs to the range before.
    // With high already 0 there is no earlier range, and the subtraction would wrap.
    if (high > 0) high--;  // an older packet from before a wrap
  }
  const uint64_t res = (high << 32) | low;
  if (commit) state->prev = res;
  return res;
}

// Stores the value without comparing it, so a lower position moves the reference point back.
void rovend_key_state_commit(rovend_key_state_t *state, uint64_t prev) { state->prev = prev; }
