// Issuer-chain recovery: the blob and the transfers (libcurl). The certificate work is in aia_openssl.cpp.
#include "rovend/aia.h"

#if defined(ROVEND_WITH_INTERNET_PLAY)

#include "rovend/thread.h"
#include "rovend/time.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

constexpr char kCertHeader[] = "-----BEGIN CERTIFICATE-----";  // 27 characters
// sizeof counts the terminating NUL, so this is 28 - 1 = 27, the number of bytes a text must match
// to be accepted as PEM.
constexpr size_t kCertHeaderLen = sizeof(kCertHeader) - 1;

// Process-wide PEM text that grows by appending. While text is set it holds len bytes plus a NUL
// that len does not count, so the copy helpers can move len + 1 bytes in one go.
struct Blob {
  rovend_mutex_t mutex;
  // Read and written without the mutex, since it tells whether the mutex exists. Init and fini
  // must therefore not run at the same time as each other or as any other blob call.
  bool ready = false;
  char *text = nullptr;
  size_t len = 0;
  // Goes up whenever the text is appended to or dropped, and is not set back by reset or fini. A
  // caller that remembers the number can tell by inequality that its copy is out of date.
  uint32_t generation = 0;
};
Blob g_blob;

// Holds the blob mutex for the enclosing scope, so early returns release it too. It does not look
// at ready: rovend_aia_init must have succeeded first.
struct BlobLock {
  BlobLock() { rovend_mutex_lock(&g_blob.mutex); }
  ~BlobLock() { rovend_mutex_unlock(&g_blob.mutex); }
};

// The caller must hold the lock. Null means either an empty blob or a failed allocation, and *len
// is then left untouched, which is why the callers set it to 0 beforehand.
char *blob_copy_locked(size_t *len) {
  if (!g_blob.text || g_blob.len == 0) return nullptr;
  char *copy = static_cast<char *>(malloc(g_blob.len + 1));
  if (!copy) return nullptr;
  memcpy(copy, g_blob.text, g_blob.len + 1);
  if (len) *len = g_blob.len;
  return copy;
}

}  // namespace

// A repeated call succeeds without touching the mutex, which may be in use by then. After a
// failure ready stays false, so the call can be made again.
RovendErrorCode rovend_aia_init(void) {
  if (g_blob.ready) return ROVEND_ERR_SUCCESS;
  RovendErrorCode err = rovend_mutex_init(&g_blob.mutex, false);
  if (err == ROVEND_ERR_SUCCESS) g_blob.ready = true;
  return err;
}

void rovend_aia_fini(void) {
  if (!g_blob.ready) return;
  {
    // The inner scope ends the lock before rovend_mutex_fini runs; otherwise the mutex would be
    // destroyed while held and unlocked afterwards.
    BlobLock lock;
    free(g_blob.text);
    g_blob.text = nullptr;
    g_blob.len = 0;
    g_blob.generation++;
  }
  rovend_mutex_fini(&g_blob.mutex);
  g_blob.ready = false;
}

// Appends one PEM text that must begin with the certificate header right at its first byte;
// leading blanks or comments make it fail. The length test comes first so that memcmp cannot read
// past a short input. The rest of the text is not parsed here.
bool rovend_aia_blob_add_pem(const char *pem, size_t len) {
  if (!pem || len < kCertHeaderLen || memcmp(pem, kCertHeader, kCertHeaderLen) != 0) return false;
  // Keeps each entry ending in a line feed, so the next BEGIN line starts on a line of its own.
  // Appending 100 bytes without a final line feed to a blob of 200 gives grown = 301 and an
  // allocation of 302.
  bool add_lf = pem[len - 1] != '\n';
  BlobLock lock;
  size_t grown = g_blob.len + len + (add_lf ? 1 : 0);
  char *text = static_cast<char *>(realloc(g_blob.text, grown + 1));
  // A failed realloc leaves the old block valid, and g_blob has not been changed yet, so the blob
  // stays as it was.
  if (!text) return false;
  memcpy(text + g_blob.len, pem, len);
  if (add_lf) text[g_blob.len + len] = '\n';
  text[grown] = '\0';
  g_blob.text = text;
  g_blob.len = grown;
  g_blob.generation++;
  return true;
}

// Despite the name the blob keeps its content: the caller gets a separate copy and releases it
// with free. Null with *len 0 means empty or out of memory.
char *rovend_aia_blob_take(size_t *len) {
  if (len) *len = 0;
  BlobLock lock;
  return blob_copy_locked(len);
}

// Builds one text from the rest of ca_file, a line feed and the blob. It returns null when the
// blob is empty, even if ca_file has content, and just the blob copy when ca_file is null. The
// file is read from its current position and stays open; the result is the caller's to free.
char *rovend_aia_blob_with_ca(FILE *ca_file, size_t *len) {
  if (len) *len = 0;
  size_t blob_len = 0;
  char *blob = nullptr;
  {
    // Only the copy is made under the lock, so reading the file does not hold up other users of
    // the blob.
    BlobLock lock;
    blob = blob_copy_locked(&blob_len);
  }
  if (!blob) return nullptr;
  if (!ca_file) {
    if (len) *len = blob_len;
    return blob;
  }
  size_t cap = 4096, used = 0;
  char *out = static_cast<char *>(malloc(cap));
  if (!out) {
    free(blob);
    return nullptr;
  }
  for (;;) {
    // Guarantees room for a full 4096-byte read. A file of 5000 bytes fills the first 4096, the
    // buffer doubles to 8192, and the second read returns 904, which ends the loop.
    if (cap - used < 4096) {
      char *bigger = static_cast<char *>(realloc(out, cap * 2));
      if (!bigger) {
        free(out);
        free(blob);
        return nullptr;
      }
      out = bigger;
      cap *= 2;
    }
    size_t n = fread(out + used, 1, 4096, ca_file);
    used += n;
    // A short count from fread means end of file or an error, and ferror tells them apart, so a
    // partly read CA file is not passed off as complete.
    if (n < 4096) {
      if (ferror(ca_file)) {
        free(out);
        free(blob);
        return nullptr;
      }
      break;
    }
  }
  // With 5000 bytes read and a blob of 1000, total is 6001 and 6002 bytes are allocated. The
  // separating line feed keeps the first blob entry off an unterminated last line of the file, and
  // the blob's own NUL ends the result.
  size_t total = used + 1 + blob_len;
  char *all = static_cast<char *>(realloc(out, total + 1));
  if (!all) {
    free(out);
    free(blob);
    return nullptr;
  }
  all[used] = '\n';
  memcpy(all + used + 1, blob, blob_len + 1);
  free(blob);
  if (len) *len = total;
  return all;
}

size_t rovend_aia_blob_len(void) {
  BlobLock lock;
  return g_blob.len;
}

uint32_t rovend_aia_blob_generation(void) {
  BlobLock lock;
  return g_blob.generation;
}

void rovend_aia_blob_reset(void) {
  BlobLock lock;
  free(g_blob.text);
  g_blob.text = nullptr;
  g_blob.len = 0;
  g_blob.generation++;
}

// A null context never stops, and deadline_ms 0 means no deadline. The callback may be called
// often, since the progress hook comes through here during a transfer.
bool rovend_aia_should_stop(const rovend_aia_ctx_t *ctx) {
  if (!ctx) return false;
  if (ctx->should_stop && ctx->should_stop(ctx->user)) return true;
  return ctx->deadline_ms != 0 && rovend_time_now_monotonic_ms() >= ctx->deadline_ms;
}

bool rovend_aia_public_ipv4(uint32_t a) {
  struct Range {
    uint32_t net;
    int bits;
  };
  static const Range kPrivate[] = {
      {0x00000000, 8},  {0x0A000000, 8},  {0x7F000000, 8},  {0x64400000, 10}, {0xA9FE0000, 16},
      {0xAC100000, 12}, {0xC0000000, 24}, {0xC0000200, 24}, {0xC0586300, 24}, {0xC0A80000, 16},
      {0xC6120000, 15}, {0xC6336400, 24}, {0xCB007100, 24}, {0xE0000000, 3},
  };
  for (const Range &r : kPrivate) {
    // Shifting a 32-bit value by 32 is undefined, so a prefix of 0 bits gets its mask separately.
    uint32_t mask = r.bits == 0 ? 0 : 0xFFFFFFFFu << (32 - r.bits);
    if ((a & mask) == r.net) return false;
  }
  return true;
}

namespace {

// libcurl calls this with the resolved address when it opens a connection, so redirect targets and
// the results of name lookups are checked here as well, not just the URL text. CURL_SOCKET_BAD
// makes that connection fail.
curl_socket_t open_socket_hook(void *user, curlsocktype purpose, struct curl_sockaddr *addr) {
  auto *ctx = static_cast<rovend_aia_ctx_t *>(user);
  if (rovend_aia_should_stop(ctx) || purpose != CURLSOCKTYPE_IPCXN || addr->family != AF_INET)
    return CURL_SOCKET_BAD;
  const auto *in = reinterpret_cast<const sockaddr_in *>(&addr->addr);
  if (!rovend_aia_public_ipv4(ntohl(in->sin_addr.s_addr))) return CURL_SOCKET_BAD;
  return socket(addr->family, addr->socktype, addr->protocol);
}

// A nonzero return makes libcurl abort the transfer, which is how a stop request or a passed
// deadline ends one already running.
int progress_hook(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return rovend_aia_should_stop(static_cast<rovend_aia_ctx_t *>(user)) ? 1 : 0;
}

// Takes the smaller of the per-transfer limit and the time left. With a limit of 10000, a deadline
// of 5000 and a clock of 3000 the result is 2000. A passed deadline gives 1, because libcurl reads
// a timeout of 0 as no timeout.
uint64_t transfer_limit(const rovend_aia_ctx_t *ctx) {
  uint64_t limit = ctx && ctx->transfer_limit_ms ? ctx->transfer_limit_ms : ROVEND_AIA_TRANSFER_MS;
  if (ctx && ctx->deadline_ms) {
    uint64_t now = rovend_time_now_monotonic_ms();
    uint64_t left = ctx->deadline_ms > now ? ctx->deadline_ms - now : 1;
    if (left < limit) limit = left;
  }
  return limit;
}

struct Download {
  uint8_t *data = nullptr;
  size_t size = 0;
  bool overflow = false;
};

// Returning less than n makes libcurl end the transfer with a write error. Until then the body
// stays within ROVEND_AIA_MAX_BODY, and one extra byte is allocated for the NUL that the PEM path
// writes later.
size_t download_write(char *ptr, size_t size, size_t nmemb, void *user) {
  auto *d = static_cast<Download *>(user);
  size_t n = size * nmemb;
  if (d->size + n > ROVEND_AIA_MAX_BODY) {
    d->overflow = true;
    return 0;
  }
  auto *grown = static_cast<uint8_t *>(realloc(d->data, d->size + n + 1));
  if (!grown) return 0;
  memcpy(grown + d->size, ptr, n);
  d->data = grown;
  d->size += n;
  return n;
}

}  // namespace

// Shared by both transfers. ctx is stored as a bare pointer and must outlive the handle's use. The
// time limit is worked out now, so call this shortly before performing. IPv4 resolution matches
// the socket hook, which refuses other families, and the progress hook runs only with NOPROGRESS
// set to 0.
bool rovend_aia_configure_transfer(void *curl_easy, rovend_aia_ctx_t *ctx) {
  if (rovend_aia_should_stop(ctx)) return false;
  CURL *c = static_cast<CURL *>(curl_easy);
  bool ok = curl_easy_setopt(c, CURLOPT_PROXY, "") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket_hook) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, ctx) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, progress_hook) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_XFERINFODATA, ctx) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(transfer_limit(ctx))) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  return ok;
}

// Downloads one certificate and returns it as DER in a buffer the caller frees. FAILONERROR turns
// an HTTP status of 400 or more into a failure, so an error page is not taken for a certificate.
bool rovend_aia_fetch_issuer(const char *url, uint8_t **der, size_t *der_len, rovend_log_t *log,
                             rovend_aia_ctx_t *ctx) {
  *der = nullptr;
  *der_len = 0;
  if (rovend_aia_should_stop(ctx)) return false;
  CURL *c = curl_easy_init();
  if (!c) return false;
  Download d;
  bool ok = curl_easy_setopt(c, CURLOPT_URL, url) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, download_write) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &d) == CURLE_OK && rovend_aia_configure_transfer(c, ctx) &&
            curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(ROVEND_AIA_MAX_REDIRECTS)) == CURLE_OK &&
            curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L) == CURLE_OK;
  CURLcode res = ok ? curl_easy_perform(c) : CURLE_FAILED_INIT;
  curl_easy_cleanup(c);
  // A stop request discards even a finished download. Failed option setup arrives here as
  // CURLE_FAILED_INIT and shares the same cleanup.
  if (rovend_aia_should_stop(ctx) || res != CURLE_OK || d.overflow || d.size == 0) {
    if (res != CURLE_OK) ROVEND_LOGV(log, "aia: transfer of %s ended with %s", url, curl_easy_strerror(res));
    free(d.data);
    return false;
  }
  // DER certificates start with the SEQUENCE tag 0x30, whereas PEM text starts with other
  // characters. Nothing more is checked, so damaged data with this first byte is handed on and
  // fails when it is parsed.
  if (d.data[0] == 0x30) {
    *der = d.data;
    *der_len = d.size;
    return true;
  }
  d.data[d.size] = '\0';
  bool converted = rovend_aia_pem_to_der(reinterpret_cast<const char *>(d.data), d.size, der, der_len);
  free(d.data);
  return converted;
}

// Reads the server's own certificate from a TLS handshake without sending an HTTP request. On
// success *der belongs to the caller.
bool rovend_aia_peek_leaf(const char *host, uint8_t **der, size_t *der_len, rovend_log_t *log,
                          rovend_aia_ctx_t *ctx) {
  if (!host || !der || !der_len) return false;
  *der = nullptr;
  *der_len = 0;
  char url[256];
  int n = snprintf(url, sizeof(url), "https://%s/", host);
  // The scheme and the slash take 9 characters, so a host of up to 246 fits with the NUL; a longer
  // one is refused instead of being cut to another name.
  if (n < 0 || static_cast<size_t>(n) >= sizeof(url)) return false;
  CURL *c = curl_easy_init();
  if (!c) return false;
  if (!rovend_aia_configure_transfer(c, ctx)) {
    curl_easy_cleanup(c);
    return false;
  }
  // The certificate read here is trusted only through the path verification of the recovery walk.
  curl_easy_setopt(c, CURLOPT_URL, url);
  curl_easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  curl_easy_setopt(c, CURLOPT_CERTINFO, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  CURLcode res = curl_easy_perform(c);
  bool found = false;
  if (res == CURLE_OK && !rovend_aia_should_stop(ctx)) {
    struct curl_certinfo *info = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_CERTINFO, &info) == CURLE_OK && info && info->num_of_certs > 0) {
      // Entry 0 is the server's own certificate. Its list holds "name:value" strings, and the
      // value after "Cert:" is the PEM text.
      for (struct curl_slist *e = info->certinfo[0]; e && !found; e = e->next) {
        if (strncmp(e->data, "Cert:", 5) != 0) continue;
        found = rovend_aia_pem_to_der(e->data + 5, strlen(e->data + 5), der, der_len);
      }
    }
  }
  if (!found)
    ROVEND_LOGW(log, "aia: could not read the certificate served by %s: %s", host,
                curl_easy_strerror(res));
  curl_easy_cleanup(c);
  return found;
}

// The recovery walk (aia_openssl.cpp), over a trust store or the given anchors.
RovendErrorCode rovend_aia_walk(const uint8_t *leaf, size_t leaf_len, rovend_aia_fetch_fn fetch, void *fetch_user,
                                struct x509_store_st *store, const uint8_t *const *anchors, const size_t *anchor_lens,
                                size_t anchor_count, char **bundle, size_t *bundle_len, rovend_log_t *log);

RovendErrorCode rovend_aia_recover(const uint8_t *leaf, size_t leaf_len, char **bundle, size_t *bundle_len,
                                   rovend_log_t *log, rovend_aia_ctx_t *ctx) {
  // Carries both values through the walk's single void pointer, as a lambda without captures is
  // needed for a plain function pointer. It lives on this stack frame, long enough because the
  // walk calls fetch before returning.
  struct FetchUser {
    rovend_log_t *log;
    rovend_aia_ctx_t *ctx;
  } user{log, ctx};
  auto fetch = [](const char *url, uint8_t **der, size_t *len, void *u) {
    auto *f = static_cast<FetchUser *>(u);
    return rovend_aia_fetch_issuer(url, der, len, f->log, f->ctx);
  };
  if (bundle) *bundle = nullptr;
  if (bundle_len) *bundle_len = 0;
  // Without a CA file or directory in ctx there is no store and recovery fails; the system store
  // is not used instead. The walk borrows the store, so it is freed here afterwards.
  struct x509_store_st *store = rovend_aia_trust_store(ctx ? ctx->ca_file : nullptr, ctx ? ctx->ca_dir : nullptr);
  if (!store) {
    ROVEND_LOGE(log, "aia: could not load the connection trust store");
    return ROVEND_ERR_INVALID_DATA;
  }
  RovendErrorCode err = rovend_aia_walk(leaf, leaf_len, fetch, &user, store, nullptr, nullptr, 0, bundle,
                                        bundle_len, log);
  rovend_aia_trust_store_free(store);
  return err;
}

#endif
