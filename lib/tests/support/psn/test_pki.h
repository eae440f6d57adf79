// Certificates made at test time (EC P-256): a root, intermediates and leaves with the extensions the chain tests need
// (CA flags, an Authority Information Access "CA Issuers" address, IP subject names).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace psn_fake {

class TestCert {
 public:
  // issuer null: self-signed. ca: a CA certificate. aia_url: its "CA Issuers" address (none when empty).
  // ips: IP addresses of the subject alternative name.
  static TestCert make(const std::string &cn, const TestCert *issuer, bool ca, const std::string &aia_url = "",
                       const std::vector<std::string> &ips = {});

  std::vector<uint8_t> der() const;
  std::string pem() const;
  std::string key_pem() const;
  void write_pem(const std::filesystem::path &path) const;
  void write_key(const std::filesystem::path &path) const;
  bool ok() const { return cert_ != nullptr; }

 private:
  std::shared_ptr<void> key_;   // EVP_PKEY
  std::shared_ptr<void> cert_;  // X509
};

void write_text(const std::filesystem::path &path, const std::string &text);

}  // namespace psn_fake
