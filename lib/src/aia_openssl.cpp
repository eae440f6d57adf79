// Issuer-chain recovery: certificate parsing, path verification, PEM and DER, and the recovery walk (libcrypto).
#include "rovend/aia.h"

#if defined(ROVEND_WITH_INTERNET_PLAY)

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>

namespace {

// d2i_X509 advances the pointer it is given, so it works on a copy. Empty or malformed input gives
// null; otherwise the caller frees the certificate with X509_free.
X509 *parse_der(const uint8_t *der, size_t len) {
  if (!der || len == 0) return nullptr;
  const unsigned char *p = der;
  return d2i_X509(nullptr, &p, static_cast<long>(len));
}

// The input needs no NUL of its own. The copy comes from malloc, so callers release it with free
// and not with a libcrypto function.
char *dup_text(const char *text, size_t len) {
  char *out = static_cast<char *>(malloc(len + 1));
  if (!out) return nullptr;
  memcpy(out, text, len);
  out[len] = '\0';
  return out;
}

// The contents of a memory BIO as a new NUL-terminated text.
char *bio_text(BIO *bio, size_t *len) {
  char *data = nullptr;
  // The data still belongs to the BIO, so it has to be copied before the caller frees the BIO.
  long n = BIO_get_mem_data(bio, &data);
  if (n <= 0) return nullptr;
  char *out = dup_text(data, static_cast<size_t>(n));
  if (out && len) *len = static_cast<size_t>(n);
  return out;
}

}  // namespace

// Returns the first URI listed as a CA issuer in the certificate's authority information access
// extension, or null if there is none. Other entries, such as OCSP responders, are passed over.
// The scheme is not checked here; the walk does that.
char *rovend_aia_issuer_url(const uint8_t *der, size_t len) {
  X509 *cert = parse_der(der, len);
  if (!cert) return nullptr;
  char *url = nullptr;
  auto *aia = static_cast<AUTHORITY_INFO_ACCESS *>(X509_get_ext_d2i(cert, NID_info_access, nullptr, nullptr));
  if (aia) {
    for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(aia) && !url; i++) {
      ACCESS_DESCRIPTION *ad = sk_ACCESS_DESCRIPTION_value(aia, i);
      if (OBJ_obj2nid(ad->method) != NID_ad_ca_issuers || ad->location->type != GEN_URI) continue;
      ASN1_IA5STRING *uri = ad->location->d.uniformResourceIdentifier;
      int n = ASN1_STRING_length(uri);
      const unsigned char *bytes = ASN1_STRING_get0_data(uri);
      // An ASN.1 string carries its own length and may contain a NUL, which would cut the C string
      // short and yield a different URL, so such an entry is skipped.
      if (n <= 0 || memchr(bytes, '\0', static_cast<size_t>(n))) continue;
      url = dup_text(reinterpret_cast<const char *>(bytes), static_cast<size_t>(n));
    }
    AUTHORITY_INFO_ACCESS_free(aia);
  }
  X509_free(cert);
  return url;
}

// Needs at least one non-empty path; an unset one is passed to libcrypto as null. The caller
// releases the result with rovend_aia_trust_store_free.
struct x509_store_st *rovend_aia_trust_store(const char *ca_file, const char *ca_dir) {
  bool file = ca_file && *ca_file, dir = ca_dir && *ca_dir;
  if (!file && !dir) return nullptr;
  X509_STORE *store = X509_STORE_new();
  if (!store) return nullptr;
  if (X509_STORE_load_locations(store, file ? ca_file : nullptr, dir ? ca_dir : nullptr) != 1) {
    ERR_clear_error();
    X509_STORE_free(store);
    return nullptr;
  }
  return store;
}

void rovend_aia_trust_store_free(struct x509_store_st *store) { X509_STORE_free(store); }

// Core check behind the walk and both wrappers. Trust comes from given_store if set, else from the
// anchors, else from the system's default paths; with given_store the anchors are ignored. The
// certificates in inter are mere candidates for building the path and add no trust. If pem is
// given, it receives the intermediates of the verified path.
bool rovend_aia_verify_with_store(const uint8_t *leaf_der, size_t leaf_len, const uint8_t *const *inter,
                                  const size_t *inter_lens, size_t inter_count, const uint8_t *const *anchors,
                                  const size_t *anchor_lens, size_t anchor_count, rovend_log_t *log, char **pem,
                                  size_t *pem_len, struct x509_store_st *given_store) {
  if (pem) *pem = nullptr;
  if (pem_len) *pem_len = 0;
  X509 *leaf = parse_der(leaf_der, leaf_len);
  if (!leaf) return false;
  STACK_OF(X509) *untrusted = sk_X509_new_null();
  for (size_t i = 0; untrusted && i < inter_count; i++) {
    // Unreadable intermediates are skipped, since the path may complete without them. A failed
    // push leaves ownership here, hence the free.
    X509 *c = parse_der(inter ? inter[i] : nullptr, inter_lens ? inter_lens[i] : 0);
    if (c && !sk_X509_push(untrusted, c)) X509_free(c);
  }
  X509_STORE *store = given_store;
  // Set only when the store is created here, so the cleanup frees that one and leaves given_store
  // to its owner.
  X509_STORE *own = nullptr;
  bool ok = untrusted != nullptr;
  if (ok && !store) {
    own = X509_STORE_new();
    ok = own != nullptr;
    if (ok && anchor_count > 0) {
      size_t added = 0;
      for (size_t i = 0; i < anchor_count; i++) {
        X509 *c = parse_der(anchors[i], anchor_lens[i]);
        // The store takes its own reference, so c is released in either case. Single bad anchors
        // are tolerated, but with none added the check fails instead of turning to the system
        // store.
        if (c && X509_STORE_add_cert(own, c) == 1) added++;
        X509_free(c);
      }
      ok = added > 0;
    } else if (ok && X509_STORE_set_default_paths(own) != 1) {
      ROVEND_LOGE(log, "aia: could not load the system trust store");
      ok = false;
    }
    store = own;
  }
  X509_STORE_CTX *vctx = ok ? X509_STORE_CTX_new() : nullptr;
  // An earlier failure reaches this line as a null vctx, so ok ends up false without another test.
  ok = vctx && X509_STORE_CTX_init(vctx, store, leaf, untrusted) == 1;
  // Logged as information because an incomplete path is the normal state of the walk before each
  // fetch.
  if (ok && X509_verify_cert(vctx) != 1) {
    int e = X509_STORE_CTX_get_error(vctx);
    ROVEND_LOGI(log, "aia: path incomplete (x509 err %d): %s", e, X509_verify_cert_error_string(e));
    ok = false;
  }
  if (ok && pem) {
    STACK_OF(X509) *chain = X509_STORE_CTX_get0_chain(vctx);
    int n = chain ? sk_X509_num(chain) : 0;
    BIO *bio = BIO_new(BIO_s_mem());
    int written = 0;
    // Index 0 is the leaf and the last entry is the anchor, and both are left out. A chain of four
    // writes entries 1 and 2. A chain of two writes nothing, so the function can return true with
    // *pem still null.
    for (int i = 1; bio && i + 1 < n; i++)
      if (PEM_write_bio_X509(bio, sk_X509_value(chain, i)) == 1) written++;
    if (bio && written > 0) *pem = bio_text(bio, pem_len);
    BIO_free(bio);
  }
  // The libcrypto error queue belongs to the thread; leftovers from skipped certificates or a
  // failed path could be taken for the error of a later call.
  ERR_clear_error();
  // The context refers to the store, the leaf and the untrusted stack and owns the chain read
  // above, so it goes first.
  X509_STORE_CTX_free(vctx);
  X509_STORE_free(own);
  sk_X509_pop_free(untrusted, X509_free);
  X509_free(leaf);
  return ok;
}

// Yes or no answer without PEM output. With anchor_count 0 the system store decides.
bool rovend_aia_path_completes(const uint8_t *leaf, size_t leaf_len, const uint8_t *const *inter,
                               const size_t *inter_lens, size_t inter_count, const uint8_t *const *anchors,
                               const size_t *anchor_lens, size_t anchor_count, rovend_log_t *log) {
  return rovend_aia_verify_with_store(leaf, leaf_len, inter, inter_lens, inter_count, anchors, anchor_lens,
                                      anchor_count, log, nullptr, nullptr, nullptr);
}

// Also hands out the verified intermediates, which the caller frees. Check *pem as well as the
// result, since a leaf issued directly by an anchor has none.
bool rovend_aia_verified_pem(const uint8_t *leaf, size_t leaf_len, const uint8_t *const *inter,
                             const size_t *inter_lens, size_t inter_count, const uint8_t *const *anchors,
                             const size_t *anchor_lens, size_t anchor_count, rovend_log_t *log, char **pem,
                             size_t *pem_len) {
  return rovend_aia_verify_with_store(leaf, leaf_len, inter, inter_lens, inter_count, anchors, anchor_lens,
                                      anchor_count, log, pem, pem_len, nullptr);
}

// Converts the first certificate in the text; PEM_read_bio_X509 skips whatever precedes its BEGIN
// line, and what follows is ignored. The outputs are cleared before the input is checked, so der
// and der_len must not be null.
bool rovend_aia_pem_to_der(const char *pem, size_t len, uint8_t **der, size_t *der_len) {
  *der = nullptr;
  *der_len = 0;
  // BIO_new_mem_buf takes an int length, so anything larger is refused before the cast.
  if (!pem || len == 0 || len > INT32_MAX) return false;
  BIO *bio = BIO_new_mem_buf(pem, static_cast<int>(len));
  X509 *cert = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  ERR_clear_error();
  if (!cert) return false;
  // The first call only measures. The second writes through p and moves it to the end, which is
  // why out keeps the start of the buffer.
  int n = i2d_X509(cert, nullptr);
  bool ok = false;
  if (n > 0) {
    auto *out = static_cast<uint8_t *>(malloc(static_cast<size_t>(n)));
    unsigned char *p = out;
    if (out && i2d_X509(cert, &p) == n) {
      *der = out;
      *der_len = static_cast<size_t>(n);
      ok = true;
    } else {
      free(out);
    }
  }
  X509_free(cert);
  return ok;
}

// Parses the input before encoding it, so bytes that are not a certificate give null and *pem_len
// 0.
char *rovend_aia_der_to_pem(const uint8_t *der, size_t len, size_t *pem_len) {
  if (pem_len) *pem_len = 0;
  X509 *cert = parse_der(der, len);
  if (!cert) return nullptr;
  BIO *bio = BIO_new(BIO_s_mem());
  char *out = bio && PEM_write_bio_X509(bio, cert) == 1 ? bio_text(bio, pem_len) : nullptr;
  BIO_free(bio);
  X509_free(cert);
  return out;
}

char *rovend_aia_cert_describe(const uint8_t *der, size_t len) {
  X509 *cert = parse_der(der, len);
  if (!cert) return nullptr;
  // X509_NAME_oneline cuts longer names to fit, so the text suits logs but not comparisons.
  char subject[255], issuer[255];
  X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof(subject));
  X509_NAME_oneline(X509_get_issuer_name(cert), issuer, sizeof(issuer));
  X509_free(cert);
  // The fixed part is 13 characters and sizeof adds the NUL, giving 14. Names of 20 and 30
  // characters need 64 bytes.
  size_t n = strlen(subject) + strlen(issuer) + sizeof(" (issued by )");
  char *out = static_cast<char *>(malloc(n));
  if (out) snprintf(out, n, "%s (issued by %s)", subject, issuer);
  return out;
}

// Climbs from the leaf towards a trusted anchor: verify with what has been fetched, and if the
// path is incomplete, fetch the issuer named by the newest certificate and try again. Fetched
// certificates count for nothing until verification succeeds, and the bundle is taken from the
// verified path, not from the order of fetching.
RovendErrorCode rovend_aia_walk(const uint8_t *leaf, size_t leaf_len, rovend_aia_fetch_fn fetch, void *fetch_user,
                                struct x509_store_st *store, const uint8_t *const *anchors, const size_t *anchor_lens,
                                size_t anchor_count, char **bundle, size_t *bundle_len, rovend_log_t *log) {
  if (bundle) *bundle = nullptr;
  if (bundle_len) *bundle_len = 0;
  if (!leaf || leaf_len == 0) return ROVEND_ERR_INVALID_DATA;
  auto describe = [](const uint8_t *der, size_t len) {
    char *d = rovend_aia_cert_describe(der, len);
    // 24 is the length of the fallback text. Copying it lets every caller free the result alike;
    // it is null only when that copy fails too.
    return d ? d : dup_text("(unreadable certificate)", 24);
  };
  char *desc = describe(leaf, leaf_len);
  ROVEND_LOGI(log, "aia: walking from %s", desc ? desc : "(unreadable certificate)");
  free(desc);

  uint8_t *fetched[ROVEND_AIA_MAX_FETCHES] = {};
  size_t fetched_len[ROVEND_AIA_MAX_FETCHES] = {};
  size_t count = 0;
  // Points at the leaf or into the newest entry of fetched, so those buffers must stay alive until
  // the walk ends.
  const uint8_t *current = leaf;
  size_t current_len = leaf_len;
  RovendErrorCode result = ROVEND_ERR_INVALID_DATA;
  for (;;) {
    const uint8_t *const *inter = fetched;
    if (rovend_aia_verify_with_store(leaf, leaf_len, inter, fetched_len, count, anchors, anchor_lens, anchor_count,
                                     log, nullptr, nullptr, store)) {
      // Success with no bundle: *bundle stays null and *bundle_len 0, so callers must not take
      // success to mean that there is text.
      if (count == 0) {
        ROVEND_LOGI(log, "aia: chain already complete, nothing to recover");
        return ROVEND_ERR_SUCCESS;
      }
      char *pem = nullptr;
      size_t pem_len = 0;
      // Repeats the successful check, this time collecting the PEM. Its result is not needed,
      // because a failure leaves pem null and is caught below.
      rovend_aia_verify_with_store(leaf, leaf_len, inter, fetched_len, count, anchors, anchor_lens, anchor_count,
                                   log, &pem, &pem_len, store);
      for (size_t i = 0; i < count; i++) free(fetched[i]);
      if (!pem || pem_len == 0) {
        free(pem);
        return ROVEND_ERR_MEMORY;
      }
      ROVEND_LOGI(log, "aia: path complete after %zu hop(s), %zu byte bundle", count, pem_len);
      if (bundle) *bundle = pem; else free(pem);
      if (bundle_len) *bundle_len = pem_len;
      return ROVEND_ERR_SUCCESS;
    }
    // Tested after verification, so the last permitted certificate still gets its chance to
    // complete the path.
    if (count == ROVEND_AIA_MAX_FETCHES) break;
    char *url = rovend_aia_issuer_url(current, current_len);
    if (!url) {
      ROVEND_LOGW(log, "aia: certificate names no issuer to fetch, cannot continue");
      break;
    }
    // Certificates may name other schemes, such as ldap. The comparison is case-sensitive, so an
    // upper-case scheme is refused too.
    if (strncmp(url, "http://", 7) != 0 && strncmp(url, "https://", 8) != 0) {
      ROVEND_LOGW(log, "aia: refusing non-http issuer URL");
      free(url);
      break;
    }
    ROVEND_LOGI(log, "aia: fetching issuer %zu from %s", count + 1, url);
    uint8_t *der = nullptr;
    size_t der_len = 0;
    // A fetch that reports success but delivers no bytes counts as failed. The buffer is freed
    // below in that case as well.
    bool got = fetch(url, &der, &der_len, fetch_user) && der && der_len > 0;
    free(url);
    if (!got) {
      free(der);
      ROVEND_LOGW(log, "aia: issuer fetch failed");
      break;
    }
    desc = describe(der, der_len);
    ROVEND_LOGI(log, "aia:   hop %zu -> %s", count + 1, desc ? desc : "(unreadable certificate)");
    free(desc);
    // The array now owns the buffer, and both ways out of the loop after a fetch free the first
    // count entries.
    fetched[count] = der;
    fetched_len[count] = der_len;
    count++;
    current = der;
    current_len = der_len;
  }
  ROVEND_LOGW(log, "aia: could not complete the chain after %zu fetch(es)", count);
  for (size_t i = 0; i < count; i++) free(fetched[i]);
  return result;
}

// Passes no store, so the given anchors decide, or the system store when anchor_count is 0. The
// caller supplies fetch, which lets the walk run without libcurl.
RovendErrorCode rovend_aia_recover_with(const uint8_t *leaf, size_t leaf_len, rovend_aia_fetch_fn fetch,
                                        void *fetch_user, const uint8_t *const *anchors, const size_t *anchor_lens,
                                        size_t anchor_count, char **bundle, size_t *bundle_len, rovend_log_t *log) {
  return rovend_aia_walk(leaf, leaf_len, fetch, fetch_user, nullptr, anchors, anchor_lens, anchor_count, bundle,
                         bundle_len, log);
}

#endif
