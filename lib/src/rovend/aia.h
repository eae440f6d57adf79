// Issuer-chain recovery for TLS servers that present their leaf certificate without its intermediates: the leaf's
// "CA Issuers" addresses (Authority Information Access) are followed to download the missing issuers (at most 4, only
// from public IPv4 addresses over http or https), the path is verified against the connection's own trust store, and
// the verified intermediates join a process-wide PEM collection (the blob) that every later push-notification
// WebSocket trusts. Client (OpenSSL) build only; libcurl runs the transfers, libcrypto the certificate work.
//
// Buffers returned through out parameters are allocated here and freed by the caller with free().
#pragma once

#include "rovend/common.h"
#include "rovend/log.h"

#include <cstdio>

struct x509_store_st;

typedef bool (*rovend_aia_stop_cb)(void *user);

// Stop conditions and the trust source of one repair. Every operation taking it treats a null context as never
// stopping and having no deadline.
typedef struct rovend_aia_ctx_t {
  rovend_aia_stop_cb should_stop;  // may be null
  void *user;
  uint64_t deadline_ms;  // absolute, monotonic clock (rovend/time.h); 0: none
  // The trust store of the connection being repaired: its CA bundle file and CA folder (either may be null).
  const char *ca_file;
  const char *ca_dir;
  uint64_t transfer_limit_ms;  // time limit of one transfer; 0: 10000
} rovend_aia_ctx_t;

enum : size_t {
  ROVEND_AIA_MAX_FETCHES = 4,
  ROVEND_AIA_MAX_REDIRECTS = 3,
  ROVEND_AIA_MAX_BODY = 65536,
};
enum : uint64_t { ROVEND_AIA_TRANSFER_MS = 10000 };

// Module state (the blob's mutex); rovend_lib_init calls rovend_aia_init once.
RovendErrorCode rovend_aia_init(void);
void rovend_aia_fini(void);

// Appends one PEM text (a final line feed is added when missing). False when the text is absent, shorter than the
// certificate header line or does not start with it, or memory runs out; the generation only moves on success.
bool rovend_aia_blob_add_pem(const char *pem, size_t len);
// A NUL-terminated copy of the blob, or null (and 0) when it is empty.
char *rovend_aia_blob_take(size_t *len);
// The CA file's whole contents, a line feed and the blob (file null: the blob alone). Null when the blob is empty,
// the file cannot be read or memory runs out.
char *rovend_aia_blob_with_ca(FILE *ca_file, size_t *len);
size_t rovend_aia_blob_len(void);
uint32_t rovend_aia_blob_generation(void);
void rovend_aia_blob_reset(void);

bool rovend_aia_should_stop(const rovend_aia_ctx_t *ctx);
// Whether a transfer may connect to this IPv4 address (host byte order).
bool rovend_aia_public_ipv4(uint32_t addr);
// Applies the module's rules to a libcurl easy handle (no proxy, IPv4, http and https only, the public-address socket
// hook, the stop hook, the time limit). False when the context says stop or an option is refused.
bool rovend_aia_configure_transfer(void *curl_easy, rovend_aia_ctx_t *ctx);

// Downloads one issuer certificate: DER as served, or the first certificate of a PEM body.
bool rovend_aia_fetch_issuer(const char *url, uint8_t **der, size_t *der_len, rovend_log_t *log,
                             rovend_aia_ctx_t *ctx);
// The certificate that the TLS server at host (a name or address, with ":port" when not 443) presents, in DER.
bool rovend_aia_peek_leaf(const char *host, uint8_t **der, size_t *der_len, rovend_log_t *log, rovend_aia_ctx_t *ctx);

// The intermediates completing the leaf's path to the context's trust store, as a PEM bundle (null with success when
// the path is already complete). 11 when the store cannot be loaded, the leaf is absent or the chain cannot be
// completed; 4 when the bundle cannot be made.
RovendErrorCode rovend_aia_recover(const uint8_t *leaf, size_t leaf_len, char **bundle, size_t *bundle_len,
                                   rovend_log_t *log, rovend_aia_ctx_t *ctx);
typedef bool (*rovend_aia_fetch_fn)(const char *url, uint8_t **der, size_t *der_len, void *user);
// The same walk with the caller's fetch and anchors (none given: the crypto library's default trust paths).
RovendErrorCode rovend_aia_recover_with(const uint8_t *leaf, size_t leaf_len, rovend_aia_fetch_fn fetch,
                                        void *fetch_user, const uint8_t *const *anchors, const size_t *anchor_lens,
                                        size_t anchor_count, char **bundle, size_t *bundle_len, rovend_log_t *log);

// The first "CA Issuers" URI of the certificate, or null.
char *rovend_aia_issuer_url(const uint8_t *der, size_t len);
// The trust store named by a CA file and folder, or null (neither given, or loading failed).
struct x509_store_st *rovend_aia_trust_store(const char *ca_file, const char *ca_dir);
void rovend_aia_trust_store_free(struct x509_store_st *store);
// Verifies the leaf with the intermediates as untrusted certificates against the store, or a store of the anchors,
// or the default trust paths. With pem requested, the verified chain between leaf and anchor as PEM (null when
// there is none).
bool rovend_aia_verify_with_store(const uint8_t *leaf, size_t leaf_len, const uint8_t *const *inter,
                                  const size_t *inter_lens, size_t inter_count, const uint8_t *const *anchors,
                                  const size_t *anchor_lens, size_t anchor_count, rovend_log_t *log, char **pem,
                                  size_t *pem_len, struct x509_store_st *store);
bool rovend_aia_path_completes(const uint8_t *leaf, size_t leaf_len, const uint8_t *const *inter,
                               const size_t *inter_lens, size_t inter_count, const uint8_t *const *anchors,
                               const size_t *anchor_lens, size_t anchor_count, rovend_log_t *log);
bool rovend_aia_verified_pem(const uint8_t *leaf, size_t leaf_len, const uint8_t *const *inter,
                             const size_t *inter_lens, size_t inter_count, const uint8_t *const *anchors,
                             const size_t *anchor_lens, size_t anchor_count, rovend_log_t *log, char **pem,
                             size_t *pem_len);
bool rovend_aia_pem_to_der(const char *pem, size_t len, uint8_t **der, size_t *der_len);
char *rovend_aia_der_to_pem(const uint8_t *der, size_t len, size_t *pem_len);
// "<subject> (issued by <issuer>)", or null when the DER does not parse.
char *rovend_aia_cert_describe(const uint8_t *der, size_t len);
