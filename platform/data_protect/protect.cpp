/*
 * Seals short texts with AES-256-GCM under a 32-byte key kept in a file, and opens them again. A
 * sealed value is kSealedPrefix followed by the base64 of nonce, ciphertext and tag; the prefix is
 * how the functions here tell sealed text from plain. Sealing makes the key file when there is
 * none, while opening only reads it. The key is read anew for each value and isn't kept in the
 * Vault.
 */
#include "data_protect/protect.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "base/base64.h"

namespace data_protect {

namespace {

// These sizes fix the stored layout, so changing one makes existing values unreadable. A 5-byte
// secret takes 12 + 5 + 16 = 33 bytes, or 44 base64 characters after the prefix.
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = 12;
constexpr std::size_t kTagBytes = 16;

using Key = std::array<std::uint8_t, kKeyBytes>;

std::string errno_text() { return std::error_code(errno, std::system_category()).message(); }

// Creates the missing folders of `dir` with mode 0700 (existing folders keep their mode).
bool create_folders(const std::filesystem::path& dir) {
  // An empty path is the parent of a bare file name and needs no folder. Parents are made first;
  // EEXIST is accepted because another program may have made the folder meanwhile, and the last
  // check refuses a plain file of that name.
  if (dir.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return true;
  if (dir.has_parent_path() && dir.parent_path() != dir && !create_folders(dir.parent_path())) return false;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return std::filesystem::is_directory(dir, ec);
}

// The key of the file: exactly 32 bytes, or an error (missing, unreadable, another size).
base::Result<Key> read_key(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return base::Error("the protection key can't be read", errno_text());
  Key key{};
  std::size_t got = 0;
  std::uint8_t extra = 0;
  bool failed = false;
  while (got < kKeyBytes) {
    const ssize_t n = ::read(fd, key.data() + got, kKeyBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  // Tries for a 33rd byte, so that a longer file is refused instead of being cut to a key.
  const bool longer = !failed && got == kKeyBytes && ::read(fd, &extra, 1) > 0;
  ::close(fd);
  if (failed) return base::Error("the protection key can't be read", errno_text());
  if (got != kKeyBytes || longer) return base::Error("the protection key file is damaged");
  return key;
}

// The key of the file, made first when there is none. A new key is written to a private temporary file and linked to
// the key file's name, so that of two programs making the key at once, both end up with the one that was linked.
base::Result<Key> key_for_sealing(const std::filesystem::path& file) {
  if (auto key = read_key(file)) return key;
  // Only a key file that doesn't exist leads to a new key. One that is damaged or unreadable gives
  // its error, because replacing it would lose every value sealed with it.
  if (::access(file.c_str(), F_OK) == 0 || errno != ENOENT) return read_key(file);
  if (!create_folders(file.parent_path()))
    return base::Error("the protection key's folder can't be made", errno_text());
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return base::Error("no random key could be made");
  const std::filesystem::path tmp = file.string() + "." + std::to_string(::getpid()) + ".new";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return base::Error("the protection key can't be written", errno_text());
  // The mode passed to open applies only to a newly created file, so fchmod also covers a leftover
  // temporary file. The fsync comes before the link, so the key's name never refers to bytes not
  // yet written out.
  bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
            ::fsync(fd) == 0;
  std::string err = ok ? std::string() : errno_text();
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno_text();
  }
  // link fails when the name exists, where a rename would replace the other program's key. EEXIST
  // therefore counts as success.
  if (ok && ::link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
    ok = false;
    err = errno_text();
  }
  ::unlink(tmp.c_str());
  if (!ok) return base::Error("the protection key can't be written", err);
  // Read back rather than returning `key`, which is the wrong one if another program linked its
  // own first.
  return read_key(file);
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

}  // namespace

bool is_sealed(std::string_view text) { return text.starts_with(kSealedPrefix); }

base::Result<std::string> Vault::seal(std::string_view plain) const {
  if (plain.empty()) return std::string();
  auto key = key_for_sealing(key_file_);
  if (!key) return key.error();
  std::vector<std::uint8_t> out(kNonceBytes + plain.size() + kTagBytes);
  // Each value needs a fresh nonce, since repeating one under the same key breaks GCM. It goes in
  // front of the ciphertext, where open() looks for it.
  if (RAND_bytes(out.data(), static_cast<int>(kNonceBytes)) != 1) return base::Error("no random nonce could be made");
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  // The order matters: cipher, nonce length, then key and nonce. The tag can be fetched only after
  // the final step.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), out.data()) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceBytes, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceBytes + len, &tail) == 1 &&
      static_cast<std::size_t>(len + tail) == plain.size() &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          out.data() + kNonceBytes + plain.size()) == 1;
  if (!ok) return base::Error("the value couldn't be sealed");
  return std::string(kSealedPrefix) + base::base64_encode(std::span<const std::uint8_t>(out));
}

base::Result<std::string> Vault::open(std::string_view sealed) const {
  if (!is_sealed(sealed)) return base::Error("not a sealed value");
  const auto bytes = base::base64_decode(sealed.substr(kSealedPrefix.size()));
  if (!bytes || bytes->size() < kNonceBytes + kTagBytes) return base::Error("the sealed value is damaged");
  auto key = read_key(key_file_);
  if (!key) return key.error();
  // Can't wrap below zero, as shorter input was refused above: 33 bytes give 5, and 28 give an
  // empty text.
  const std::size_t n = bytes->size() - kNonceBytes - kTagBytes;
  std::string plain(n, '\0');
  std::array<std::uint8_t, kTagBytes> tag{};
  std::copy(bytes->end() - kTagBytes, bytes->end(), tag.begin());
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int tail = 0;
  // The decrypted bytes are unverified until the final step has checked the tag, so `plain` is
  // returned only after that succeeds.
  const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr) == 1 &&
                  EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), bytes->data()) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                                    bytes->data() + kNonceBytes, static_cast<int>(n)) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) == 1;
  if (!ok) return base::Error("the sealed value doesn't open with this user's key");
  return plain;
}

// Sealed text that won't open comes back still sealed, without an error. seal_field leaves such
// text alone, so it isn't sealed twice.
std::string Vault::open_or_keep(std::string_view text) const {
  if (!is_sealed(text)) return std::string(text);
  auto plain = open(text);
  return plain ? std::move(*plain) : std::string(text);
}

// On failure the field keeps its plain text, so the caller has to check the status before storing
// it.
base::Status seal_field(std::string& field, const Vault& vault) {
  if (is_sealed(field)) return {};
  auto sealed = vault.seal(field);
  if (!sealed) return base::Error("a secret couldn't be protected", sealed.error());
  field = std::move(*sealed);
  return {};
}

}  // namespace data_protect
