// The Ed25519 check in its error order, against RFC 8032's vectors and keys made at run time, and the signed update
// text against the system's sha256sum.
#include <gtest/gtest.h>

#include <cstdio>

#include "content_sync/signature.h"
#include "support.h"

namespace {

using updater_test::bytes_of;
using updater_test::KeyPair;

// Tests Ed25519 verification through check(), which turns a result into "ok" or the error's text
// so that a test compares strings. unhex and b64 bring published vectors into the base64 form the
// verifier takes; unhex reads two digits at a time and would drop an odd last one. Keys made at
// run time cover the order of errors and altered signatures, and the last test fixes the text that
// is signed for an update.
std::vector<std::uint8_t> unhex(std::string_view h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}
std::string b64(const std::vector<std::uint8_t>& b) { return base::base64_encode(b); }

std::string check(std::string_view message, const std::string& sig, const std::string& key) {
  const auto m = bytes_of(message);
  auto r = content_sync::verify_signature(m, sig, key);
  return r ? "ok" : r.error().text();
}

TEST(Signature, Rfc8032Vectors) {
  struct Case {
    const char* key;
    const char* message;
    const char* sig;
  };
  const Case cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const Case& c : cases) {
    const auto m = unhex(c.message);
    const std::string msg(m.begin(), m.end());
    const auto sig = unhex(c.sig);
    EXPECT_EQ(check(msg, b64(sig), b64(unhex(c.key))), "ok") << c.key;
    // One changed byte in the message, in R or in S.
    std::string other = msg + "x";
    EXPECT_EQ(check(other, b64(sig), b64(unhex(c.key))), "the signature does not match");
    // A signature is 64 bytes, R in the first 32 and S in the rest, so index 3 falls in R and 40
    // in S.
    for (std::size_t at : {std::size_t{3}, std::size_t{40}}) {
      auto bad = sig;
      bad[at] ^= 0x01;
      EXPECT_EQ(check(msg, b64(bad), b64(unhex(c.key))), "the signature does not match") << at;
    }
  }
}

TEST(Signature, ErrorsComeInTheirOrder) {
  KeyPair k;
  const std::string msg = "the file";
  const std::string sig = k.sign(msg);
  // y = p, no canonical coordinate: no point of the curve.
  std::vector<std::uint8_t> not_point(32, 0xFF);
  not_point[0] = 0xED;
  not_point[31] = 0x7F;
  const std::string sig63 = b64(std::vector<std::uint8_t>(63, 1));
  struct Case {
    std::string name, key, sig, want;
  };
  // Rows with two faults show which is found first: the key's decoding and length, then the
  // signature's, then the curve point. Symbol numbers are ASCII, so 32 is the space and 66 is "B".
  // A 64-byte signature encodes to 86 characters and "=="; the last character, at offset 85,
  // carries two bits of data, and "B" sets one of its four other bits, which must be zero.
  const Case cases[] = {
      {"spaces and a line break around both", " " + k.public_b64 + "\n", "\t" + sig + "\r\n", "ok"},
      {"key without its padding", k.public_b64.substr(0, 43), sig, "Invalid input length"},
      {"key with white space inside", k.public_b64.substr(0, 20) + " " + k.public_b64.substr(20), sig,
       "Invalid symbol 32, offset 20."},
      {"key of 33 bytes, garbage signature", b64(std::vector<std::uint8_t>(33, 7)), "!!", "bad public key"},
      {"key bytes no point, signature of 63 bytes", b64(not_point), sig63, "bad signature"},
      {"key bytes no point", b64(not_point), sig, "signature error: Cannot decompress Edwards point"},
      {"signature with \"=\" inside", k.public_b64, sig.substr(0, 10) + "=" + sig.substr(11), "Invalid padding"},
      {"signature with set bits under the padding", k.public_b64, sig.substr(0, 85) + "B==", "Invalid last symbol 66, offset 85."},
  };
  for (const Case& c : cases) EXPECT_EQ(check(msg, c.sig, c.key), c.want) << c.name;
}

// Adding L to S gives other bytes that still satisfy the curve equation, since multiples of the
// base point repeat after L. Without a range check on S, this altered copy would count as a second
// valid signature of the same message.
TEST(Signature, SPlusTheGroupOrderDoesNotMatch) {
  KeyPair k;
  const std::string msg = "file";
  auto sig = k.sign_raw(msg);
  // L = 2^252 + 27742317777372353535851937790883648493, little-endian
  const auto order = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned s = sig[32 + i] + order[i] + carry;
    sig[32 + i] = static_cast<std::uint8_t>(s);
    carry = s >> 8;
  }
  // S is below L, so the sum is under 2L, about 2^253, and fits in 32 bytes.
  ASSERT_EQ(carry, 0u);
  EXPECT_EQ(check(msg, b64(sig), k.public_b64), "the signature does not match");
}

TEST(SignedMessage, DigestAsSha256sumAndTheVersionTextAsGiven) {
  // The literal is split because "E" is a hex digit and would join the \x7f escape; the explicit
  // length carries the text past its zero byte.
  const std::string file = std::string("\x7f" "ELF binary\0bytes", 16);
  const auto path = updater_test::test_dir("signed_message") / "file";
  updater_test::write(path, file);
  std::string out(64, '\0');
  FILE* p = ::popen(("sha256sum " + path.string()).c_str(), "r");
  ASSERT_NE(p, nullptr);
  // sha256sum prints the digest and then the file's name, so reading stops after the 64 hex
  // digits.
  ASSERT_EQ(std::fread(out.data(), 1, 64, p), 64u);
  ::pclose(p);
  EXPECT_EQ(updater::signed_message("tesmir-pc-linux-x64", "1.0.0", bytes_of(file)),
            "tesmir-pc-update-v1\ntesmir-pc-linux-x64\n1.0.0\n" + out + "\n");
  EXPECT_EQ(updater::signed_message("a", "v", {}),
            "tesmir-pc-update-v1\na\nv\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n");

  // 1.0.0 and 01.0.0 are one version number but two signed texts.
  KeyPair k;
  const std::string sig = k.sign_update("1.0.0", file);
  const auto b = bytes_of(file);
  const std::string other = updater::signed_message("tesmir-pc-linux-x64", "01.0.0", b);
  EXPECT_EQ(check(other, sig, k.public_b64), "the signature does not match");
  // The control: the same key and signature pass with the text they were made for, so the mismatch
  // above comes from the extra zero.
  EXPECT_EQ(check(updater::signed_message("tesmir-pc-linux-x64", "1.0.0", b), sig, k.public_b64), "ok");
}

}  // namespace
