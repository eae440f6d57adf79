// Registration over RUDP with a holepunch session's material, against the console's RUDP side.
#include "rudp_console.h"

#include "rovend/holepunch.h"
#include "rovend/keys.h"
#include "rovend/regist.h"
#include "rovend/rpcrypt.h"
#include "support/log_capture.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>

using namespace rudp_test;

namespace {

// Runs a PS5 registration over RUDP against a console thread and checks the reported event, the
// request's contents and the packet counts. The fixture loads the keys and fills the material;
// run() starts the registration and finishes it before returning the callback count. Meanwhile
// PsnRegistConsole, called on the console's thread, rebuilds the cipher from the same material,
// keeps the decrypted request and returns an encrypted answer. Outcome and PsnRegistConsole each
// guard what they record with their own mutex.
struct Outcome {
  std::mutex m;
  std::condition_variable cv;
  int calls = 0;
  // Starts as failed, so a success must have come from a callback; calls tells a reported failure
  // from no report at all.
  RovendRegistEventType type = ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED;
  rovend_registered_host_t host{};
  static void cb(rovend_regist_event_t *event, void *user) {
    auto *o = static_cast<Outcome *>(user);
    std::lock_guard<std::mutex> g(o->m);
    o->calls++;
    o->type = event->type;
    // Copied by value, so tests can read it after the callback; an event without a host leaves the
    // previous one in place.
    if (event->registered_host) o->host = *event->registered_host;
  }
};

// The console's reading of the request: the ambassador from the aeropause (key position 8), then the account
// service's cipher from the set-up's material.
struct PsnRegistConsole {
  rovend_holepunch_regist_info_t material{};
  std::string body;
  std::string status = "HTTP/1.1 200 OK\r\n";
  std::mutex m;
  std::string header, inner;

  std::string answer(const std::string &request) {
    size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos) return "HTTP/1.1 400 Bad\r\n\r\n";
    std::string payload = request.substr(end + 4);
    // Covers the reads below, which end at bytes 409 and 207, and keeps substr(480) from throwing;
    // exactly 480 bytes gives an empty inner text.
    if (payload.size() < 480) return "HTTP/1.1 400 Bad\r\n\r\n";
    const rovend_keys_t *k = rovend_keys();
    uint8_t aero[16];
    // The 16 bytes lie in two halves, the first at offset 401 and the second at the lower offset
    // 199.
    memcpy(aero, payload.data() + 401, 8);
    memcpy(aero + 8, payload.data() + 199, 8);
    uint8_t ambassador[16];
    // Takes one key byte from every 32, starting at 8, so i = 2 uses index 72. The cast wraps the
    // subtraction to a byte: if the XOR gives 0x33 and the offset is 0x40, the result is 0xF3.
    for (int i = 0; i < 16; i++)
      ambassador[i] = static_cast<uint8_t>((aero[i] ^ k->ps5_keys_1[8 + 32 * i]) - k->off_aeropause_psn_ps5[i]);
    rovend_rpcrypt_t crypt;
    rovend_rpcrypt_init_regist_psn(&crypt, ROVEND_TARGET_PS5_1, ambassador, 1, material.custom_data1, material.data1,
                                   material.data2);
    std::string in = payload.substr(480);
    rovend_rpcrypt_decrypt(&crypt, 0, reinterpret_cast<uint8_t *>(in.data()), reinterpret_cast<uint8_t *>(in.data()),
                           in.size());
    {
      std::lock_guard<std::mutex> g(m);
      // Keeps the closing blank line, so a search for a header with its trailing line break also
      // matches the last header.
      header = request.substr(0, end + 4);
      inner = in;
    }
    // Encrypts a copy, leaving body as plain text for the next request.
    std::string enc = body;
    rovend_rpcrypt_encrypt(&crypt, 0, reinterpret_cast<uint8_t *>(enc.data()), reinterpret_cast<uint8_t *>(enc.data()),
                           enc.size());
    return status + "Content-Length: " + std::to_string(enc.size()) + "\r\n\r\n" + enc;
  }
};

class RegistPsn : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = test_support::read_file(ROVEND_KEYS_FIXTURE);
    ASSERT_EQ(rovend_keys_load_text(text.data(), text.size(), nullptr), ROVEND_ERR_SUCCESS);
    // Three separate ranges, 0x00 to 0x0F, 0x40 to 0x4F and 0x80 to 0x8F, so swapping two of the
    // fields would change the cipher's input.
    for (int i = 0; i < 16; i++) {
      fake.material.data1[i] = static_cast<uint8_t>(i);
      fake.material.data2[i] = static_cast<uint8_t>(0x40 + i);
      fake.material.custom_data1[i] = static_cast<uint8_t>(0x80 + i);
    }
    strcpy(fake.material.regist_local_ip, "192.168.7.20");
    fake.body = "AP-Ssid: ssid\r\nPS5-Mac: 0A1b2C3d4E5f\r\nPS5-RegistKey: 3132616263643334\r\nRP-KeyType: 0x10\r\n"
                "RP-Key: 00112233445566778899AABBCCDDEEFF\r\nPS5-Nickname: Far-PS5\r\n";
  }
  void TearDown() override { rovend_keys_clear(); }

  // Runs one registration over a fresh RUDP channel to the console; returns the number of callbacks.
  int run(RudpConsole &console) {
    rudp = make_rudp(console.peer, &logs.log);
    rovend_regist_info_t info{};
    info.target = ROVEND_TARGET_PS5_1;
    info.console_pin = 4321;
    for (int b = 0; b < 8; b++) info.psn_account_id[b] = static_cast<uint8_t>(b + 1);
    rovend_holepunch_regist_info_t material = fake.material;
    info.holepunch_info = &material;
    info.rudp = rudp.get();
    rovend_regist_t regist;
    EXPECT_EQ(rovend_regist_start(&regist, &logs.log, &info, Outcome::cb, &outcome), ROVEND_ERR_SUCCESS);
    // The info holds only a pointer to this local, so a registration that still read through it
    // would work from zeros and disagree with the console's cipher.
    memset(&material, 0, sizeof(material));  // copied at start
    rovend_regist_fini(&regist);
    std::lock_guard<std::mutex> g(outcome.m);
    return outcome.calls;
  }
  ShortRudpTimes times;
  test_support::LogCapture logs;
  PsnRegistConsole fake;
  Outcome outcome;
  rudp_test::Rudp rudp;
};

TEST_F(RegistPsn, RegistersWithTheMaterialOverRudp) {
  RudpConsole console([this](const std::string &r) { return fake.answer(r); });
  ASSERT_EQ(run(console), 1);
  ASSERT_EQ(outcome.type, ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS) << logs.text();
  EXPECT_EQ(std::string(outcome.host.server_nickname), "Far-PS5");
  EXPECT_EQ(outcome.host.console_pin, 4321u);
  std::lock_guard<std::mutex> g(fake.m);
  EXPECT_NE(fake.header.find("POST /sie/ps5/rp/sess/rgst HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(fake.header.find("\r\nHOST: 192.168.7.20\r\n"), std::string::npos) << fake.header;
  // The account id bytes 1 to 8 from run() in Base64.
  EXPECT_NE(fake.inner.find("Np-AccountId: AQIDBAUGBwg=\r\n"), std::string::npos) << "decrypted with the material";
  // The handshake, the request, then the finishing Ack.
  EXPECT_EQ(console.count_of(ROVEND_RUDP_INIT_REQUEST), 1u);
  EXPECT_EQ(console.count_of(ROVEND_RUDP_COOKIE_REQUEST), 1u);
  EXPECT_EQ(console.count_of(ROVEND_RUDP_SESSION_MESSAGE), 1u);
  EXPECT_EQ(console.count_of(ROVEND_RUDP_ACK), 1u);
  EXPECT_TRUE(logs.has("REGIST - Starting RUDP session"));
}

TEST_F(RegistPsn, FailedFinishOnlyWarns) {
  RudpConsole console([this](const std::string &r) { return fake.answer(r); });
  console.answer_finish = false;
  ASSERT_EQ(run(console), 1);
  EXPECT_EQ(outcome.type, ROVEND_REGIST_EVENT_TYPE_FINISHED_SUCCESS) << logs.text();
  EXPECT_TRUE(logs.has("W REGIST - Failed to finish rudp, continuing..."));
  // With no Finish coming back the Ack goes out three times, against once when it is answered.
  EXPECT_EQ(console.count_of(ROVEND_RUDP_ACK), 3u);
}

TEST_F(RegistPsn, FailuresReportFailed) {
  {
    RudpConsole console([this](const std::string &r) { return fake.answer(r); });
    // The exchange stops at the first step, so the handler never sees a request.
    console.answer_init = false;
    ASSERT_EQ(run(console), 1);
    EXPECT_EQ(outcome.type, ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED);
    EXPECT_TRUE(logs.has("REGIST - Failed to init rudp"));
    EXPECT_EQ(console.count_of(ROVEND_RUDP_SESSION_MESSAGE), 0u);
  }
  // Both runs share this outcome and the callback only adds to it; without the reset the second
  // run would return 2.
  outcome.calls = 0;
  {
    // The handler reads status when a request arrives, so it is set before the run; the body is
    // still encrypted and sent with the 403.
    fake.status = "HTTP/1.1 403 Forbidden\r\n";
    RudpConsole console([this](const std::string &r) { return fake.answer(r); });
    ASSERT_EQ(run(console), 1);
    EXPECT_EQ(outcome.type, ROVEND_REGIST_EVENT_TYPE_FINISHED_FAILED);
    EXPECT_TRUE(logs.has("Regist received HTTP code 403"));
  }
}

TEST_F(RegistPsn, MaterialWithoutAChannelIsRefused) {
  // Zeroed, so rudp stays null while the material is set. The error comes from the start call
  // itself, so no console is needed and there is no fini.
  rovend_regist_info_t info{};
  info.target = ROVEND_TARGET_PS5_1;
  info.holepunch_info = &fake.material;
  rovend_regist_t regist;
  EXPECT_EQ(rovend_regist_start(&regist, &logs.log, &info, Outcome::cb, &outcome), ROVEND_ERR_INVALID_DATA);
}

}  // namespace
