#pragma once

// The console protocol's fixed key material, loaded as data from one file and never logged.
//
// File format: UTF-8 text, one entry per line as "<name> <value>"; blank lines and lines starting with '#' are
// ignored. Every entry below must appear exactly once. Byte values are hexadecimal digits (either case) of exactly
// the size given; text values are taken as they are.
//   keys_a_ps4, keys_a_ps5, keys_b_ps4, keys_b_ps5      3584 bytes each (32 rows of 112 bytes)
//   ps4_keys_0, ps5_keys_0, ps4_keys_1, ps5_keys_1      512 bytes each (entry i of column p at byte p + 32 i)
//   hmac_key_ps4_pre10, hmac_key_ps4, hmac_key_ps5      16 bytes each
//   pre10_mask_0, pre10_mask_1, pre10_regist_key        16 bytes each
//   off_*                                               16 bytes each: the per-position offsets (see rovend_keys_t)
//   client_type                                         text: 64 lower-case hexadecimal digits
//   regist_lan_host                                     text: the dotted IPv4 address sent as HOST in registration

#include "rovend/common.h"
#include "rovend/log.h"

typedef struct rovend_keys_t {
  uint8_t keys_a_ps4[3584], keys_a_ps5[3584], keys_b_ps4[3584], keys_b_ps5[3584];
  uint8_t ps4_keys_0[512], ps5_keys_0[512], ps4_keys_1[512], ps5_keys_1[512];
  uint8_t hmac_key_ps4_pre10[16], hmac_key_ps4[16], hmac_key_ps5[16];
  uint8_t pre10_mask_0[16], pre10_mask_1[16], pre10_regist_key[16];
  // Per-position offsets, one byte per position i of 16:
  uint8_t off_pre10_ambassador[16];    // ambassador = (nonce - off) ^ pre10_mask_0
  uint8_t off_pre10_bright[16];        // bright = (morning + off) ^ nonce ^ pre10_mask_1
  uint8_t off_ps4_ambassador[16];      // ambassador = (nonce + off) ^ keys_a_ps4[row]
  uint8_t off_ps4_bright[16];          // bright = ((keys_b_ps4[row] ^ morning) + off) ^ nonce
  uint8_t off_ps5_ambassador[16];      // ambassador = (nonce - off) ^ keys_a_ps5[row]
  uint8_t off_ps5_bright[16];          // bright = (morning + off) ^ nonce ^ keys_b_ps5[row]
  uint8_t off_aeropause_ps4[16];       // aeropause = (keys_1 ^ ambassador) + off
  uint8_t off_aeropause_ps5[16];
  uint8_t off_aeropause_psn_ps4[16];   // aeropause = (data + off) ^ keys_1
  uint8_t off_aeropause_psn_ps5[16];
  uint8_t off_aeropause_pre10[16];     // aeropause = (ambassador - off) ^ pre10_mask_1
  uint8_t off_from_aeropause_ps4[16];  // ambassador = (keys_1 ^ aeropause) - off
  uint8_t off_from_aeropause_ps5[16];
  char client_type[65];
  char regist_lan_host[16];
} rovend_keys_t;

// Loads and checks the file; on success the material is used by every later call. 11 for a malformed file (the log
// names the offending entry or line number, never a value), 1 when the file cannot be read.
RovendErrorCode rovend_keys_load_file(const char *path, rovend_log_t *log);
RovendErrorCode rovend_keys_load_text(const char *text, size_t size, rovend_log_t *log);
// The loaded material, or null before a successful load.
const rovend_keys_t *rovend_keys(void);
// Forgets the loaded material (wipes it).
void rovend_keys_clear(void);
// Why the last load failed ("Key file <path> line 3 has an unknown entry", "Failed to open key file <path>: No such
// file or directory"), or an empty text when it did not; never a key value.
const char *rovend_keys_problem(void);
