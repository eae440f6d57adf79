/*
 * Checks the crypto primitives against fixed vectors, the console key derivation and ECDH against
 * a fixture file, and the key loader against damaged input. The loaded keys are state shared by
 * the whole process, so KeyedTest loads a synthetic set before each of its tests and clears it
 * afterwards, while the loader test does its own clearing. The fixture tests pick their records by
 * kind from one file and count them, so a missing or renamed record fails the test instead of
 * passing unseen.
 */
#include "rovend/crypto.h"
#include "rovend/ecdh.h"
#include "rovend/keys.h"
#include "rovend/rpcrypt.h"

#include "test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

using rovend_test::hex;
using rovend_test::to_hex;

namespace {

// Runs 64 bytes, four AES blocks, through both modes. The single output buffer takes the CFB
// ciphertext, is decrypted in place, and is then overwritten by the ECB result, so the order of
// the steps matters.
TEST(Crypto, Sp800_38a_Aes128Cfb128AndEcb) {
  auto key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  auto iv = hex("000102030405060708090a0b0c0d0e0f");
  auto plain = hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b1"
      "7ad2b417be66c3710");
  const std::string cfb =
      "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b26751f67a3cbb140b1808cf187a4f4dfc04b05357c5d1c0"
      "eeac4c66f9ff7f2e6";
  const std::string ecb =
      "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad3"
      "f8223207104725dd4";
  std::vector<uint8_t> out(plain.size());
  ASSERT_EQ(rovend_crypto_aes128_cfb128(true, key.data(), iv.data(), plain.data(), out.data(), out.size()), 0);
  EXPECT_EQ(to_hex(out), cfb);
  // In place, back again.
  ASSERT_EQ(rovend_crypto_aes128_cfb128(false, key.data(), iv.data(), out.data(), out.data(), out.size()), 0);
  EXPECT_EQ(out, plain);
  ASSERT_EQ(rovend_crypto_aes128_ecb_encrypt(key.data(), plain.data(), out.data(), out.size()), 0);
  EXPECT_EQ(to_hex(out), ecb);
  // ECB works on whole 16-byte blocks without padding, so a length of 15 must be refused, not
  // rounded.
  EXPECT_EQ(rovend_crypto_aes128_ecb_encrypt(key.data(), plain.data(), out.data(), 15), ROVEND_ERR_UNKNOWN);
}

// The keys run from 4 to 131 bytes. Those of 131 bytes exceed the 64-byte block of SHA-256, so
// HMAC must hash them down before use, a separate path from the short keys that are only padded.
TEST(Crypto, Rfc4231HmacSha256) {
  struct Case {
    std::vector<uint8_t> key;
    std::string data;
    const char *mac;
  };
  std::string tc3(50, '\xdd'), tc4(50, '\xcd');
  std::vector<Case> cases = {
      {std::vector<uint8_t>(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::vector<uint8_t>(20, 0xaa), tc3, "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), tc4,
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::vector<uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::vector<uint8_t>(131, 0xaa),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case &c : cases) {
    uint8_t mac[32];
    ASSERT_EQ(rovend_crypto_hmac_sha256(c.key.data(), c.key.size(), reinterpret_cast<const uint8_t *>(c.data.data()),
                                        c.data.size(), mac),
              0);
    EXPECT_EQ(to_hex(mac, 32), c.mac);
  }
  // The bare hash is checked as well. The length of 3 leaves out the terminator of the literal,
  // which would change the digest.
  uint8_t sha[32];
  ASSERT_EQ(rovend_crypto_sha256(reinterpret_cast<const uint8_t *>("abc"), 3, sha), 0);
  EXPECT_EQ(to_hex(sha, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Each case is encrypted, compared, decrypted again, and then refused once its tag is altered. The
// first case has neither plaintext nor additional data, so its tag alone carries the result.
TEST(Crypto, GcmVectors) {
  struct Case {
    const char *key, *iv, *plain, *aad, *cipher, *tag;
  };
  const char *k3 = "feffe9928665731c6d6a8f9467308308";
  const char *iv3 = "cafebabefacedbaddecaf888";
  const char *p3 =
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de65"
      "7ba637b391aafd255";
  const char *c3 =
      "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac9"
      "73d58e091473f5985";
  // 120 hex digits are 60 bytes, so the last block holds only 12 and the partial block path is
  // covered. The cases below keep pointers into these two strings, which must therefore outlive
  // the table.
  std::string p4 = std::string(p3).substr(0, 120), c4 = std::string(c3).substr(0, 120);
  const Case cases[] = {
      {"00000000000000000000000000000000", "000000000000000000000000", "", "", "",
       "58e2fccefa7e3061367f1d57a4e7455a"},
      {"00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000", "",
       "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
      {k3, iv3, p3, "", c3, "4d5c2af327cd64a62cf35abd2ba6fab4"},
      {k3, iv3, p4.c_str(), "feedfacedeadbeeffeedfacedeadbeefabaddad2", c4.c_str(),
       "5bc94fbc3221a5db94fae95ae7121a47"},
  };
  for (const Case &c : cases) {
    auto key = hex(c.key), iv = hex(c.iv), plain = hex(c.plain), aad = hex(c.aad);
    // The spare byte keeps both buffers non-empty when the plaintext is empty. The calls and
    // comparisons still use plain.size(), so the extra byte is not part of the message.
    std::vector<uint8_t> out(plain.size() + 1), back(plain.size() + 1);
    uint8_t tag[16];
    ASSERT_EQ(rovend_crypto_aes128_gcm_encrypt(key.data(), iv.data(), iv.size(), aad.data(), aad.size(), plain.data(),
                                               out.data(), plain.size(), tag, 16),
              0);
    EXPECT_EQ(to_hex(out.data(), plain.size()), c.cipher);
    EXPECT_EQ(to_hex(tag, 16), c.tag);
    ASSERT_EQ(rovend_crypto_aes128_gcm_decrypt(key.data(), iv.data(), iv.size(), aad.data(), aad.size(), out.data(),
                                               back.data(), plain.size(), tag, 16),
              0);
    EXPECT_EQ(to_hex(back.data(), plain.size()), c.plain);
    // One flipped bit is enough to fail authentication, and it must be reported as a MAC error,
    // not as a general one.
    tag[3] ^= 1;
    EXPECT_EQ(rovend_crypto_aes128_gcm_decrypt(key.data(), iv.data(), iv.size(), aad.data(), aad.size(), out.data(),
                                               back.data(), plain.size(), tag, 16),
              ROVEND_ERR_INVALID_MAC);
    // A truncated tag is the prefix of the full one.
    uint8_t tag4[4];
    ASSERT_EQ(rovend_crypto_aes128_gcm_encrypt(key.data(), iv.data(), iv.size(), aad.data(), aad.size(), plain.data(),
                                               out.data(), plain.size(), tag4, 4),
              0);
    // Four bytes are eight hex digits: a full tag starting 58e2fccefa7e gives 58e2fcce.
    EXPECT_EQ(to_hex(tag4, 4), std::string(c.tag).substr(0, 8));
  }
}

TEST(Crypto, ConstantTimeCompare) {
  uint8_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4};
  EXPECT_TRUE(rovend_crypto_equal_ct(a, b, 4));
  b[3] = 5;
  EXPECT_FALSE(rovend_crypto_equal_ct(a, b, 4));
  // The arrays still differ in their last byte here, but a length of zero compares nothing and
  // counts as equal.
  EXPECT_TRUE(rovend_crypto_equal_ct(a, b, 0));
}

// Gives each test a loaded key set. A failed ASSERT in SetUp keeps the test body from running, so
// no test goes on with half-prepared keys.
class KeyedTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string text = rovend_test::read_file(rovend_test::fixture_path("synthetic_keys.txt"));
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(rovend_keys_load_text(text.data(), text.size(), nullptr), ROVEND_ERR_SUCCESS);
  }
  void TearDown() override { rovend_keys_clear(); }
};

using Rpcrypt = KeyedTest;

// For each auth record, derives the two keys from nonce and morning, then uses that same state for
// the IVs and the ciphertexts. A wrong derivation thus shows up first, before the errors that
// follow from it.
TEST_F(Rpcrypt, AuthKeysIvsAndCfbAgreeWithFixtures) {
  int seen = 0;
  for (const auto &c : rovend_test::read_vectors(rovend_test::fixture_path("crypto_vectors.txt"))) {
    if (c.kind != "auth") continue;
    seen++;
    RovendTarget target = static_cast<RovendTarget>(std::stoul(c.values.at("target")));
    rovend_rpcrypt_t r;
    ASSERT_EQ(rovend_rpcrypt_init_auth(&r, target, c.bytes("nonce").data(), c.bytes("morning").data()), 0);
    EXPECT_EQ(to_hex(r.bright, 16), c.values.at("bright")) << target;
    EXPECT_EQ(to_hex(r.ambassador, 16), c.values.at("ambassador")) << target;
    // The last counter needs more than 32 bits, so a truncated one would give a different IV. The
    // fixture names its entries in decimal: 0x1122334455 is looked up as iv_73588229205.
    for (uint64_t counter : {0ull, 1ull, 0x1122334455ull}) {
      uint8_t iv[16];
      ASSERT_EQ(rovend_rpcrypt_generate_iv(&r, iv, counter), 0);
      EXPECT_EQ(to_hex(iv, 16), c.values.at("iv_" + std::to_string(counter))) << target;
    }
    for (const auto &[k, v] : c.values) {
      // The counter is part of the entry's name: plain_7 would be encrypted with counter 7 and
      // compared with cipher_7. Searching from position 0 only makes this a prefix test.
      if (k.rfind("plain_", 0) != 0) continue;
      uint64_t counter = std::stoull(k.substr(6));
      auto plain = hex(v);
      std::vector<uint8_t> buf = plain;
      // Source and destination are the same buffer, so this also holds the cipher to working in
      // place.
      ASSERT_EQ(rovend_rpcrypt_encrypt(&r, counter, buf.data(), buf.data(), buf.size()), 0);
      EXPECT_EQ(to_hex(buf), c.values.at("cipher_" + std::to_string(counter))) << target << " " << counter;
      ASSERT_EQ(rovend_rpcrypt_decrypt(&r, counter, buf.data(), buf.data(), buf.size()), 0);
      EXPECT_EQ(buf, plain);
    }
  }
  EXPECT_EQ(seen, 5);
}

// With both key fields zeroed, the states differ only in target and counter. Equal counters must
// repeat the IV, since both ends derive it independently, and a new counter must change it.
TEST_F(Rpcrypt, IvDependsOnCounterOnly) {
  rovend_rpcrypt_t r{ROVEND_TARGET_PS5_1, {}, {}};
  uint8_t a[16], b[16], c[16];
  rovend_rpcrypt_generate_iv(&r, a, 0);
  rovend_rpcrypt_generate_iv(&r, b, 0);
  rovend_rpcrypt_generate_iv(&r, c, 1);
  EXPECT_EQ(memcmp(a, b, 16), 0);
  EXPECT_NE(memcmp(a, c, 16), 0);
  // Target 1000000 uses the PS4 HMAC key, 1000100 the PS5 one.
  rovend_rpcrypt_t r0{ROVEND_TARGET_PS5_UNKNOWN, {}, {}}, r4{ROVEND_TARGET_PS4_10, {}, {}};
  uint8_t d[16], e[16];
  rovend_rpcrypt_generate_iv(&r0, d, 0);
  rovend_rpcrypt_generate_iv(&r4, e, 0);
  EXPECT_EQ(memcmp(d, e, 16), 0);
  EXPECT_NE(memcmp(a, d, 16), 0);
}

// Registration has three ways to its keys: from a PIN, from PSN data, and the older PS4 form. Each
// is checked together with the aeropause value that belongs to it.
TEST_F(Rpcrypt, RegistKeysAgreeWithFixtures) {
  int seen = 0;
  for (const auto &c : rovend_test::read_vectors(rovend_test::fixture_path("crypto_vectors.txt"))) {
    if (c.kind == "regist") {
      seen++;
      RovendTarget target = static_cast<RovendTarget>(std::stoul(c.values.at("target")));
      uint32_t pin = static_cast<uint32_t>(std::stoul(c.values.at("pin")));
      rovend_rpcrypt_t r;
      ASSERT_EQ(rovend_rpcrypt_init_regist(&r, target, c.bytes("ambassador").data(), 1, pin), 0);
      EXPECT_EQ(to_hex(r.bright, 16), c.values.at("bright"));
      uint8_t aero[16], back[16];
      ASSERT_EQ(rovend_rpcrypt_aeropause(target, 8, aero, r.ambassador), 0);
      EXPECT_EQ(to_hex(aero, 16), c.values.at("aeropause"));
      EXPECT_EQ(rovend_rpcrypt_ambassador_from_aeropause(target, 8, aero, back), 0);
      // The PSN variant starts from a fresh state and takes account data in place of the PIN. Its
      // aeropause is computed from psn_data, where the PIN variant used the ambassador, and reuses
      // the aero buffer.
      rovend_rpcrypt_t p;
      ASSERT_EQ(rovend_rpcrypt_init_regist_psn(&p, target, c.bytes("ambassador").data(), 1,
                                               c.bytes("psn_data").data(), c.bytes("psn_key").data(),
                                               c.bytes("psn_iv_seed").data()),
                0);
      EXPECT_EQ(to_hex(p.bright, 16), c.values.at("psn_bright"));
      ASSERT_EQ(rovend_rpcrypt_aeropause_psn(target, 8, aero, c.bytes("psn_data").data()), 0);
      EXPECT_EQ(to_hex(aero, 16), c.values.at("psn_aeropause"));
    } else if (c.kind == "regist_pre10") {
      seen++;
      rovend_rpcrypt_t r;
      ASSERT_EQ(rovend_rpcrypt_init_regist_ps4_pre10(&r, c.bytes("ambassador").data(),
                                                     static_cast<uint32_t>(std::stoul(c.values.at("pin")))),
                0);
      // This variant takes no target argument, so the init call has to record the target in the
      // state itself.
      EXPECT_EQ(r.target, ROVEND_TARGET_PS4_9);
      EXPECT_EQ(to_hex(r.bright, 16), c.values.at("bright"));
      uint8_t aero[16];
      ASSERT_EQ(rovend_rpcrypt_aeropause_ps4_pre10(aero, r.ambassador), 0);
      EXPECT_EQ(to_hex(aero, 16), c.values.at("aeropause"));
    }
  }
  // Both kinds of record share this counter, so three is their sum.
  EXPECT_EQ(seen, 3);
}

// A refused call must leave the caller's state as it was. The state is filled with a known pattern
// and copied, so that any byte written before the argument check shows in the comparison.
TEST_F(Rpcrypt, InvalidArgumentsChangeNothing) {
  uint8_t amb[16] = {1};
  rovend_rpcrypt_t r;
  memset(&r, 0x5a, sizeof(r));
  rovend_rpcrypt_t before = r;
  EXPECT_EQ(rovend_rpcrypt_init_regist(&r, ROVEND_TARGET_PS4_10, amb, 32, 1234), ROVEND_ERR_INVALID_DATA);
  // This target has its own init function, the pre10 one, and the general call refuses it instead
  // of falling back.
  EXPECT_EQ(rovend_rpcrypt_init_regist(&r, ROVEND_TARGET_PS4_9, amb, 1, 1234), ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(memcmp(&r, &before, sizeof(r)), 0);
  uint8_t out[16];
  EXPECT_EQ(rovend_rpcrypt_aeropause(ROVEND_TARGET_PS4_9, 8, out, amb), ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(rovend_rpcrypt_aeropause_psn(999, 8, out, amb), ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(rovend_rpcrypt_ambassador_from_aeropause(800, 8, amb, out), ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(rovend_rpcrypt_init_regist_psn(&r, ROVEND_TARGET_PS5_1, amb, 32, amb, amb, amb), ROVEND_ERR_INVALID_DATA);
  // Unknown targets leave the auth keys unchanged.
  uint8_t bright[16] = {7}, ambassador[16] = {9};
  // The call reports success although it derives nothing, so the return value does not tell a
  // caller that the target was unknown. The markers 7 and 9 show that the outputs were not
  // written.
  EXPECT_EQ(rovend_rpcrypt_bright_ambassador(5, bright, ambassador, amb, amb), 0);
  EXPECT_EQ(bright[0], 7);
  EXPECT_EQ(ambassador[0], 9);
}

// Feeds the loader missing, malformed and repeated entries and unreadable files, then a good file.
// Keys must become available only at the end, and neither the log nor the problem text may reveal
// key digits.
TEST(Keys, MissingOrMalformedFilesAreRefused) {
  // An earlier test in the same process could have left keys loaded, and the next check depends on
  // there being none.
  rovend_keys_clear();
  rovend_rpcrypt_t r{ROVEND_TARGET_PS5_1, {}, {}};
  uint8_t iv[16];
  EXPECT_EQ(rovend_rpcrypt_generate_iv(&r, iv, 0), ROVEND_ERR_UNINITIALIZED);
  std::string text = rovend_test::read_file(rovend_test::fixture_path("synthetic_keys.txt"));
  struct Collect {
    std::string all;
  } col;
  rovend_log_t log;
  rovend_log_init(
      &log, ROVEND_LOG_ALL, [](uint32_t, const char *m, void *u) { static_cast<Collect *>(u)->all += m; }, &col);

  // Cutting the text here drops this entry and whatever follows it, while the part before stays
  // well formed.
  std::string missing = text.substr(0, text.find("hmac_key_ps5"));
  EXPECT_EQ(rovend_keys_load_text(missing.data(), missing.size(), &log), ROVEND_ERR_INVALID_DATA);
  std::string bad = text;
  // The name and its space are 13 characters, so pos is the first digit of the value. Its 32 hex
  // digits are 16 bytes.
  size_t pos = bad.find("hmac_key_ps4 ") + 13;
  std::string secret = bad.substr(pos, 32);
  bad[pos] = 'z';
  EXPECT_EQ(rovend_keys_load_text(bad.data(), bad.size(), &log), ROVEND_ERR_INVALID_DATA);
  // The repeated entry has the same value as the first, yet a duplicate is refused even when it
  // does not conflict.
  std::string twice = text + "hmac_key_ps4 " + secret + "\n";
  EXPECT_EQ(rovend_keys_load_text(twice.data(), twice.size(), &log), ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(rovend_keys(), nullptr);
  // The first digit was replaced by z in the bad text, so the full secret would not be found
  // there. Without its first two digits the search matches a leak from either text.
  EXPECT_EQ(col.all.find(secret.substr(2)), std::string::npos) << "key material must never be logged";
  // A file that cannot be opened has a different error from one with bad contents, and the problem
  // text carries the system's reason.
  EXPECT_EQ(rovend_keys_load_file("/nonexistent/keys.txt", &log), ROVEND_ERR_UNKNOWN);
  EXPECT_STREQ(rovend_keys_problem(), "Failed to open key file /nonexistent/keys.txt: No such file or directory");
  // a bad file is named with the line that is wrong, never its value
  char path[] = "/tmp/rovend-keys-XXXXXX";
  // mkstemp writes the final name into path, which is why it is an array and not a pointer to a
  // literal.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string third_bad = "# keys\n\nno_such_entry 00\n" + text;
  ASSERT_EQ(write(fd, third_bad.data(), third_bad.size()), static_cast<ssize_t>(third_bad.size()));
  close(fd);
  EXPECT_EQ(rovend_keys_load_file(path, &log), ROVEND_ERR_INVALID_DATA);
  EXPECT_EQ(std::string(rovend_keys_problem()), std::string("Key file ") + path + " line 3 has an unknown entry");
  unlink(path);
  EXPECT_EQ(rovend_keys_load_text(bad.data(), bad.size(), &log), ROVEND_ERR_INVALID_DATA);
  EXPECT_NE(std::string(rovend_keys_problem()).find("entry hmac_key_ps4 must be 16 bytes"), std::string::npos)
      << rovend_keys_problem();
  EXPECT_EQ(std::string(rovend_keys_problem()).find(secret.substr(2)), std::string::npos);
  EXPECT_EQ(rovend_keys_load_file(rovend_test::fixture_path("synthetic_keys.txt").c_str(), &log), 0);
  // A successful load must also clear the text left by the failures before it.
  EXPECT_STREQ(rovend_keys_problem(), "");
  ASSERT_NE(rovend_keys(), nullptr);
  EXPECT_STREQ(rovend_keys()->regist_lan_host, "192.168.50.7");
  EXPECT_EQ(strlen(rovend_keys()->client_type), 64u);
  rovend_keys_clear();
}

// Replaces the pair made by init with the one from the fixture, which makes secret and signature
// repeatable. Signing and verifying then run on the same handshake key.
TEST(Ecdh, AgreesWithFixtures) {
  int seen = 0;
  for (const auto &c : rovend_test::read_vectors(rovend_test::fixture_path("crypto_vectors.txt"))) {
    if (c.kind != "ecdh") continue;
    seen++;
    rovend_ecdh_t e;
    ASSERT_EQ(rovend_ecdh_init(&e), 0);
    auto priv = c.bytes("priv"), pub = c.bytes("pub"), remote = c.bytes("remote_pub");
    ASSERT_EQ(rovend_ecdh_set_local_key(&e, priv.data(), priv.size(), pub.data(), pub.size()), 0);
    uint8_t secret[32];
    ASSERT_EQ(rovend_ecdh_derive_secret(&e, secret, remote.data(), remote.size()), 0);
    EXPECT_EQ(to_hex(secret, 32), c.values.at("secret"));
    uint8_t key[100], sig[40];
    // The sizes go in as capacities and come back as the lengths written, so later calls must use
    // them and not the sizes of the arrays.
    size_t key_size = sizeof(key), sig_size = sizeof(sig);
    ASSERT_EQ(rovend_ecdh_get_local_pub_key(&e, key, &key_size, c.bytes("handshake_key").data(), sig, &sig_size), 0);
    EXPECT_EQ(to_hex(key, key_size), c.values.at("pub"));
    EXPECT_EQ(to_hex(sig, sig_size), c.values.at("sig"));
    EXPECT_EQ(rovend_ecdh_verify_remote_key(key, key_size, c.bytes("handshake_key").data(), sig, sig_size), 0);
    rovend_ecdh_fini(&e);
  }
  EXPECT_EQ(seen, 3);
}

// Two generated pairs must reach the same secret, and damaged public keys or signatures must be
// refused. Nothing here can be compared with a fixture, because the keys differ on every run.
TEST(Ecdh, FreshPairsAgreeAndRejectMalformedKeys) {
  rovend_ecdh_t a, b;
  ASSERT_EQ(rovend_ecdh_init(&a), 0);
  ASSERT_EQ(rovend_ecdh_init(&b), 0);
  uint8_t hs1[16] = {1}, hs2[16] = {2};
  uint8_t ka[65], kb[65], sig1[32], sig2[32];
  size_t na = sizeof(ka), nb = sizeof(kb), s1 = 32, s2 = 32;
  ASSERT_EQ(rovend_ecdh_get_local_pub_key(&a, ka, &na, hs1, sig1, &s1), 0);
  ASSERT_EQ(na, 65u);
  // 0x04 marks an uncompressed point: one prefix byte and two coordinates of 32 bytes make 65.
  EXPECT_EQ(ka[0], 0x04);
  // The pair is unchanged and ka receives the same public key again; only the handshake key
  // differs.
  ASSERT_EQ(rovend_ecdh_get_local_pub_key(&a, ka, &na, hs2, sig2, &s2), 0);
  EXPECT_NE(memcmp(sig1, sig2, 32), 0);  // the signature follows the handshake key
  ASSERT_EQ(rovend_ecdh_get_local_pub_key(&b, kb, &nb, hs1, sig2, &s2), 0);
  uint8_t sa[32], sb[32];
  ASSERT_EQ(rovend_ecdh_derive_secret(&a, sa, kb, nb), 0);
  ASSERT_EQ(rovend_ecdh_derive_secret(&b, sb, ka, na), 0);
  EXPECT_EQ(memcmp(sa, sb, 32), 0);

  EXPECT_EQ(rovend_ecdh_derive_secret(&a, sa, kb + 1, 64), ROVEND_ERR_UNKNOWN);  // 64 bytes without the prefix
  uint8_t off_curve[65];
  memcpy(off_curve, kb, 65);
  // Changing the last byte of the Y coordinate leaves the length and prefix right but moves the
  // point off the curve, so only a check of the point itself can refuse it.
  off_curve[64] ^= 1;
  EXPECT_EQ(rovend_ecdh_derive_secret(&a, sa, off_curve, 65), ROVEND_ERR_UNKNOWN);
  EXPECT_EQ(rovend_ecdh_derive_secret(&a, sa, kb, 0), ROVEND_ERR_UNKNOWN);

  // The console's signature: a wrong key or signature fails.
  uint8_t sigb[32];
  size_t ns = 32;
  ASSERT_EQ(rovend_ecdh_get_local_pub_key(&b, kb, &nb, hs1, sigb, &ns), 0);
  EXPECT_EQ(rovend_ecdh_verify_remote_key(kb, nb, hs1, sigb, 32), 0);
  EXPECT_EQ(rovend_ecdh_verify_remote_key(kb, nb, hs2, sigb, 32), ROVEND_ERR_INVALID_MAC);
  sigb[31] ^= 0x80;
  EXPECT_EQ(rovend_ecdh_verify_remote_key(kb, nb, hs1, sigb, 32), ROVEND_ERR_INVALID_MAC);
  // The altered byte has index 31 and lies outside the 31 bytes passed, so they are all correct
  // and the length alone causes the refusal.
  EXPECT_EQ(rovend_ecdh_verify_remote_key(kb, nb, hs1, sigb, 31), ROVEND_ERR_INVALID_MAC);
  rovend_ecdh_fini(&a);
  rovend_ecdh_fini(&b);
}

}  // namespace
