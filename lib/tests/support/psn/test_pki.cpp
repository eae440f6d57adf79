#include "support/psn/test_pki.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>

namespace psn_fake {

namespace {

std::string bio_string(BIO *bio) {
  char *data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, n > 0 ? static_cast<size_t>(n) : 0);
  BIO_free(bio);
  return out;
}

void add_ext(X509 *cert, X509 *issuer, int nid, const std::string &value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext) {
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
}

}  // namespace

TestCert TestCert::make(const std::string &cn, const TestCert *issuer, bool ca, const std::string &aia_url,
                        const std::vector<std::string> &ips) {
  TestCert out;
  EVP_PKEY *key = EVP_EC_gen("P-256");
  if (!key) return out;
  out.key_ = std::shared_ptr<void>(key, [](void *k) { EVP_PKEY_free(static_cast<EVP_PKEY *>(k)); });
  X509 *cert = X509_new();
  X509_set_version(cert, 2);
  uint64_t serial = 0;
  RAND_bytes(reinterpret_cast<unsigned char *>(&serial), sizeof(serial));
  ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert), serial >> 2);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 86400);
  X509_NAME *name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn.c_str()), -1, -1,
                             0);
  X509 *issuer_cert = issuer ? static_cast<X509 *>(issuer->cert_.get()) : cert;
  EVP_PKEY *issuer_key = issuer ? static_cast<EVP_PKEY *>(issuer->key_.get()) : key;
  X509_set_issuer_name(cert, X509_get_subject_name(issuer_cert));
  X509_set_pubkey(cert, key);
  add_ext(cert, issuer_cert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
  add_ext(cert, issuer_cert, NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  add_ext(cert, issuer_cert, NID_subject_key_identifier, "hash");
  if (issuer) add_ext(cert, issuer_cert, NID_authority_key_identifier, "keyid:always");
  if (!ca) add_ext(cert, issuer_cert, NID_ext_key_usage, "serverAuth");
  if (!aia_url.empty()) add_ext(cert, issuer_cert, NID_info_access, "caIssuers;URI:" + aia_url);
  if (!ips.empty()) {
    std::string san;
    for (const auto &ip : ips) san += (san.empty() ? "IP:" : ",IP:") + ip;
    add_ext(cert, issuer_cert, NID_subject_alt_name, san);
  }
  if (X509_sign(cert, issuer_key, EVP_sha256()) <= 0) {
    X509_free(cert);
    return out;
  }
  out.cert_ = std::shared_ptr<void>(cert, [](void *c) { X509_free(static_cast<X509 *>(c)); });
  return out;
}

std::vector<uint8_t> TestCert::der() const {
  X509 *cert = static_cast<X509 *>(cert_.get());
  int n = i2d_X509(cert, nullptr);
  std::vector<uint8_t> out(n > 0 ? static_cast<size_t>(n) : 0);
  unsigned char *p = out.data();
  if (n > 0) i2d_X509(cert, &p);
  return out;
}

std::string TestCert::pem() const {
  BIO *bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, static_cast<X509 *>(cert_.get()));
  return bio_string(bio);
}

std::string TestCert::key_pem() const {
  BIO *bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY *>(key_.get()), nullptr, nullptr, 0, nullptr, nullptr);
  return bio_string(bio);
}

void write_text(const std::filesystem::path &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

void TestCert::write_pem(const std::filesystem::path &path) const { write_text(path, pem()); }
void TestCert::write_key(const std::filesystem::path &path) const { write_text(path, key_pem()); }

}  // namespace psn_fake
