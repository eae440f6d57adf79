/*
 * Checks how a console record is derived from PS5 settings, written to disk and read back.
 * Settings pass through client_console_from_ps5, which turns base64 keys into hex or gives no
 * record at all. The record is then saved and loaded in the test's own folder, with the same vault
 * sealing and opening its keys. The reader is also fed hand-written JSON, because a stored file
 * may be partial or malformed.
 */
#include "app_records/client_console.h"

#include "support.h"

namespace {

namespace fs = std::filesystem;
using records_test::masked;

class ClientConsoleFile : public records_test::DataFolder {};

// The registration key and MAC are parameters because they are the two base64 values that get
// converted to hex; the remaining values stay fixed so the loop can compare them as they are.
ps5::Ps5Settings linked(std::string regist_key, std::string mac) {
  ps5::Ps5Settings s;
  s.account_id = "AAAAAAAAAAE=";
  s.account_name = "player";
  s.console = ps5::Console{"10.0.0.5", "", std::move(regist_key), "EBESExQVFhcYGRobHB0eHw==", std::move(mac)};
  return s;
}

TEST_F(ClientConsoleFile, DerivedFromThePs5Settings) {
  struct Case {
    std::string regist_key;
    std::string mac;
    bool record;
    std::string regist_key_hex = "";
    std::string mac_hex = "";
  };
  // The two fields fail differently. A MAC that does not decode is dropped and the record
  // survives, while a non-empty registration key that does not decode, such as one lacking its ==
  // padding or one still sealed, refuses the whole record. An empty key is accepted as empty.
  const Case cases[] = {
      {"AAECAwQFBgcICQoLDA0ODw==", "qrvM3e7/", true, "000102030405060708090a0b0c0d0e0f", "aabbccddeeff"},
      {"AAECAwQFBgcICQoLDA0ODw==", "", true, "000102030405060708090a0b0c0d0e0f", ""},
      {"AAECAwQFBgcICQoLDA0ODw==", "not base64!", true, "000102030405060708090a0b0c0d0e0f", ""},
      {"", "qrvM3e7/", true, "", "aabbccddeeff"},
      {"AAECAwQFBgcICQoLDA0ODw", "qrvM3e7/", false},
      {"sealed:v1:AAAA", "qrvM3e7/", false},
  };
  for (const Case& c : cases) {
    const auto r = tesmir_ps5::client_console_from_ps5(linked(c.regist_key, c.mac));
    ASSERT_EQ(r.has_value(), c.record) << c.regist_key;
    if (!r) continue;
    EXPECT_EQ(r->regist_key_hex, c.regist_key_hex);
    EXPECT_EQ(r->mac, c.mac_hex);
    EXPECT_EQ(r->host, "10.0.0.5");
    EXPECT_EQ(r->nickname, "");
    EXPECT_EQ(r->online_id, "player");
    EXPECT_EQ(r->morning, "EBESExQVFhcYGRobHB0eHw==");
    EXPECT_EQ(r->account, "AAAAAAAAAAE=");
  }
  EXPECT_FALSE(tesmir_ps5::client_console_from_ps5(ps5::Ps5Settings{}));
}

TEST_F(ClientConsoleFile, CompactTextWithTheKeysSealed) {
  auto empty = tesmir_ps5::client_console_to_json({}, vault());
  ASSERT_TRUE(empty);
  // Empty keys are written as empty strings, not sealed.
  EXPECT_EQ(*empty,
            R"({"host":"","nickname":"","mac":"","online_id":"","regist_key_hex":"","morning":"","account":""})");

  const auto r = *tesmir_ps5::client_console_from_ps5(linked("AAECAwQFBgcICQoLDA0ODw==", "qrvM3e7/"));
  ASSERT_TRUE(tesmir_ps5::save_client_console(dir_, r, vault()));
  const fs::path path = tesmir_ps5::client_console_path(dir_);
  EXPECT_EQ(masked(read(path)),
            R"({"host":"10.0.0.5","nickname":"","mac":"aabbccddeeff","online_id":"player",)"
            R"("regist_key_hex":"<sealed>","morning":"<sealed>","account":"AAAAAAAAAAE="})");
  // Only the owner may read or write the file.
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(tesmir_ps5::load_client_console(dir_, vault()), r);

  tesmir_ps5::forget_client_console(dir_);
  EXPECT_FALSE(fs::exists(path));
  tesmir_ps5::forget_client_console(dir_);  // no file: nothing happens
  EXPECT_EQ(tesmir_ps5::load_client_console(dir_, vault()), tesmir_ps5::ClientConsoleRecord{});
}

TEST_F(ClientConsoleFile, ReaderEdgeCases) {
  struct Case {
    const char* text;
    bool ok;
  };
  // An array fills the fields by position and may stop early, but an eighth element is refused.
  // Unknown names are skipped, whereas duplicates, nulls, wrong types and trailing text fail.
  const Case cases[] = {
      {"{}", true},
      {"[]", true},
      {R"(["h","n"])", true},
      {R"(["h","n","m","o","k","r","a"])", true},
      {R"(["h","n","m","o","k","r","a","x"])", false},
      {R"({"morning":null})", false},
      {R"({"host":"a","host":"b"})", false},
      {R"({"unknown":[{"x":1}],"host":"h"})", true},
      {R"({"host":1})", false},
      {R"({} [])", false},
      {"\"text\"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tesmir_ps5::read_client_console(c.text, vault()).ok(), c.ok) << c.text;
  }
  auto two = tesmir_ps5::read_client_console(R"(["h","n"])", vault());
  EXPECT_EQ(two->host, "h");
  EXPECT_EQ(two->nickname, "n");
  EXPECT_EQ(two->regist_key_hex, "");
  // Plain keys are taken as they are.
  auto plain = tesmir_ps5::read_client_console(R"({"regist_key_hex":"00ff","morning":"AA=="})", vault());
  EXPECT_EQ(plain->regist_key_hex, "00ff");
  EXPECT_EQ(plain->morning, "AA==");
  // A refused file reads back as the empty record.
  write(tesmir_ps5::client_console_path(dir_), R"({"morning":null})");
  EXPECT_EQ(tesmir_ps5::load_client_console(dir_, vault()), tesmir_ps5::ClientConsoleRecord{});
}

}  // namespace
