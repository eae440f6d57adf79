/*
 * Checks a vault that seals text under a key file and opens it again. Each test starts without its
 * folder and builds vaults on key paths inside it. The tests follow a key from absent to made,
 * hand open() and open_or_keep() text that must be refused or returned unchanged, and meet a key
 * file of the wrong size.
 */
#include "data_protect/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/base64.h"

namespace {

namespace fs = std::filesystem;

class VaultTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(std::getenv("APPDATA")) / testing::UnitTest::GetInstance()->current_test_info()->name();
    // A key left by an earlier run would break the checks that no key file exists yet.
    fs::remove_all(dir_);
  }
  static unsigned mode_of(const fs::path& p) {
    // The mask drops the file-type bits, so the result compares directly with 0600 or 0700.
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }
  fs::path dir_;
};

TEST_F(VaultTest, SealsUnderAPrivateKeyMadeOnce) {
  const data_protect::Vault vault(dir_ / "keys" / "user.key");
  EXPECT_FALSE(fs::exists(vault.key_file()));
  const std::string secret = "q1w2e3r4t5y6u7i8o9p0aa==";
  auto a = vault.seal(secret);
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(mode_of(vault.key_file()), 0600u);
  EXPECT_EQ(mode_of(dir_ / "keys"), 0700u);
  EXPECT_EQ(fs::file_size(vault.key_file()), 32u);

  auto b = vault.seal(secret);
  ASSERT_TRUE(b);
  EXPECT_TRUE(data_protect::is_sealed(*a));
  EXPECT_NE(*a, *b) << "each seal takes a fresh nonce";
  for (const std::string& sealed : {*a, *b}) {
    EXPECT_EQ(sealed.find(secret), std::string::npos);
    // Sealed text that was merely the secret in Base64 would pass the search above, so the decoded
    // bytes are searched too.
    const auto raw = base::base64_decode(std::string_view(sealed).substr(data_protect::kSealedPrefix.size()));
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::string(raw->begin(), raw->end()).find(secret), std::string::npos);
    auto back = vault.open(sealed);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, secret);
  }
  // A second vault over the same file opens what the first sealed.
  EXPECT_EQ(data_protect::Vault(vault.key_file()).open_or_keep(*a), secret);
  // Nothing to hide in an empty text: it stays empty and makes no key.
  const data_protect::Vault fresh(dir_ / "other.key");
  EXPECT_EQ(*fresh.seal(""), "");
  EXPECT_FALSE(fs::exists(fresh.key_file()));
}

TEST_F(VaultTest, WhatDoesNotOpenStaysAsRead) {
  const data_protect::Vault vault(dir_ / "user.key");
  const std::string sealed = *vault.seal("refresh-token");
  std::string flipped = sealed;
  // The sixth character from the end lies before any "=" padding, and swapping it for A or B keeps
  // the text valid Base64. The case therefore reaches the check of the content and does not stop
  // at decoding.
  flipped[flipped.size() - 6] = flipped[flipped.size() - 6] == 'A' ? 'B' : 'A';
  // Four valid Base64 characters decode to three bytes, so this case fails on length.
  std::string short_one = std::string(data_protect::kSealedPrefix) + "AAAA";

  const data_protect::Vault foreign(dir_ / "foreign.key");
  ASSERT_TRUE(foreign.seal("x"));  // makes another user's key
  const data_protect::Vault missing(dir_ / "missing.key");

  struct Case {
    const char* what;
    const data_protect::Vault* vault;
    std::string text;
  };
  const Case cases[] = {
      {"a foreign key file", &foreign, sealed},
      {"no key file", &missing, sealed},
      {"a flipped byte", &vault, flipped},
      {"too short to hold a tag", &vault, short_one},
      {"not Base64 after the prefix", &vault, std::string(data_protect::kSealedPrefix) + "@@@@"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.vault->open(c.text)) << c.what;
    EXPECT_EQ(c.vault->open_or_keep(c.text), c.text) << c.what;
  }
  EXPECT_FALSE(fs::exists(missing.key_file())) << "opening never makes a key";
  // A plain value is taken as it is.
  EXPECT_EQ(vault.open_or_keep("AAAAAAAAAAAAAAAAAAAAAA=="), "AAAAAAAAAAAAAAAAAAAAAA==");
  EXPECT_FALSE(vault.open("AAAAAAAAAAAAAAAAAAAAAA=="));
}

TEST_F(VaultTest, ADamagedKeyFileIsNeitherUsedNorReplaced) {
  fs::create_directories(dir_);
  const fs::path key = dir_ / "user.key";
  // The temporary stream closes at the end of this statement, so the five bytes are written before
  // the vault reads them.
  std::ofstream(key) << "short";
  const data_protect::Vault vault(key);
  auto sealed = vault.seal("secret");
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().text(), "the protection key file is damaged");
  EXPECT_EQ(fs::file_size(key), 5u);
}

}  // namespace
