// Per-user data protection: secrets kept at rest (console keys, sign-in tokens) are sealed with AES-256-GCM under a
// random 32-byte key that belongs to the user alone, kept in a key file of mode 0600 that is created once, on the first
// seal, in a folder of mode 0700.
//
// A sealed value is a text: the prefix "sealed:v1:" and the Base64 text of the 12-byte nonce, the cipher text and the
// 16-byte tag. The prefix tells it from a plain value (Base64 keys hold no ":"). Each seal takes a fresh nonce, so two
// seals of the same text differ.
//
//   data_protect::Vault vault(data_folder / "user.key");
//   auto sealed = vault.seal("secret");            // "sealed:v1:..." or the error of the key file
//   std::string back = vault.open_or_keep(text);   // the plain text, or `text` itself when it can't be opened
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace data_protect {

inline constexpr std::string_view kSealedPrefix = "sealed:v1:";

// Whether the text has the form of a sealed value (its prefix).
bool is_sealed(std::string_view text);

class Vault {
 public:
  explicit Vault(std::filesystem::path key_file) : key_file_(std::move(key_file)) {}

  const std::filesystem::path& key_file() const noexcept { return key_file_; }

  // Seals the text, creating the key file when there is none. An empty text stays empty (it holds no secret).
  base::Result<std::string> seal(std::string_view plain) const;

  // Opens a sealed value. Fails for a text without the prefix, a missing or foreign key file, and a value that was
  // changed (the tag does not match).
  base::Result<std::string> open(std::string_view sealed) const;

  // The reader's rule for a protected field: a sealed value that opens gives its plain text; a plain value, and a
  // value that can be neither opened nor taken as plain, stay exactly as read.
  std::string open_or_keep(std::string_view text) const;

 private:
  std::filesystem::path key_file_;
};

// Seals a secret field in place for writing. A value that is already sealed is one that didn't open when the file was
// read (another user's key, a lost key file): it is written back exactly as read, never sealed twice.
base::Status seal_field(std::string& field, const Vault& vault);

}  // namespace data_protect
