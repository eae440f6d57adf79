// A library session over a RUDP channel on a loopback socket (the session's test seam in place of a holepunch
// session): registration over the account service, automatic registration, and the session request.
#include "rudp_console.h"

#include "rovend/holepunch.h"
#include "rovend/keys.h"
#include "rovend/rpcrypt.h"
#include "rovend/session.h"
#include "support/files.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <cstring>
#include <regex>

using namespace rudp_test;

namespace {

struct Events {
  std::mutex m;
  std::condition_variable cv;
  std::vector<RovendEventType> types;
  RovendQuitReason reason = ROVEND_QUIT_REASON_NONE;
  std::string nickname;
  static void cb(rovend_event_t *e, void *user) {
    auto *ev = static_cast<Events *>(user);
    std::lock_guard<std::mutex> g(ev->m);
    ev->types.push_back(e->type);
    if (e->type == ROVEND_EVENT_QUIT) ev->reason = e->quit.reason;
    if (e->type == ROVEND_EVENT_REGIST) ev->nickname = e->registered_host.server_nickname;
    ev->cv.notify_all();
  }
  size_t count(RovendEventType t) {
    std::lock_guard<std::mutex> g(m);
    return static_cast<size_t>(std::count(types.begin(), types.end(), t));
  }
};

// The console's answers: registration with a PS5 body (decrypted with the material), the session request refused
// (the ctrl part of a session is another test's).
class SessionPsn : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = test_support::read_file(ROVEND_KEYS_FIXTURE);
    ASSERT_EQ(rovend_keys_load_text(text.data(), text.size(), nullptr), ROVEND_ERR_SUCCESS);
    for (int i = 0; i < 16; i++) {
      material.data1[i] = static_cast<uint8_t>(3 * i);
      material.data2[i] = static_cast<uint8_t>(0x50 + i);
      material.custom_data1[i] = static_cast<uint8_t>(0x90 ^ i);
    }
    strcpy(material.regist_local_ip, "10.1.2.3");
  }
  void TearDown() override { rovend_keys_clear(); }

  std::string answer(const std::string &request) {
    {
      std::lock_guard<std::mutex> g(m);
      requests.push_back(request);
    }
    if (request.rfind("POST ", 0) == 0) return regist_answer(request);
    return session_answer;
  }
  // The requests other than registrations (POST) received so far; the caller holds `m`.
  size_t session_requests() const {
    size_t n = 0;
    for (const std::string &r : requests) n += r.rfind("POST ", 0) != 0;
    return n;
  }
  std::string regist_answer(const std::string &request) {
    if (fail_regist) return "HTTP/1.1 403 Forbidden\r\n\r\n";
    return psn_regist_answer(request, material);
  }

  // Runs one session to its quit event.
  void run(RudpConsole &console, bool auto_regist) {
    rovend_connect_info_t info{};
    info.ps5 = true;
    info.host = "127.0.0.1";
    info.auto_regist = auto_regist;
    info.video_profile = {1280, 720, 60, 10000, ROVEND_CODEC_H264};
    rovend_session_t session;
    ASSERT_EQ(rovend_session_init(&session, &info, &logs.log), ROVEND_ERR_SUCCESS);
    session.event_cb = Events::cb;
    session.event_cb_user = &events;
    ASSERT_EQ(rovend_session_use_rudp_for_test(&session, make_rudp(console.peer, &logs.log).release(), &material,
                                               "203.0.113.9", 9001),
              ROVEND_ERR_SUCCESS);
    ASSERT_EQ(rovend_session_start(&session), ROVEND_ERR_SUCCESS);
    rovend_session_join(&session);
    rovend_session_fini(&session);
  }

  ShortRudpTimes times;
  test_support::LogCapture logs;
  rovend_holepunch_regist_info_t material{};
  Events events;
  std::mutex m;
  std::vector<std::string> requests;
  bool fail_regist = false;
  std::string session_answer = "HTTP/1.1 403 Forbidden\r\nRP-Application-Reason: 0x80108b10\r\n\r\n";
};

TEST_F(SessionPsn, AutomaticRegistrationReportsTheConsoleAndStops) {
  RudpConsole console([this](const std::string &r) { return answer(r); });
  run(console, true);
  EXPECT_EQ(events.count(ROVEND_EVENT_REGIST), 1u);
  EXPECT_EQ(events.nickname, "Far-PS5");
  EXPECT_EQ(events.count(ROVEND_EVENT_QUIT), 1u);
  EXPECT_EQ(events.reason, ROVEND_QUIT_REASON_STOPPED);
  EXPECT_TRUE(logs.has("Console auto registered successfully"));
  EXPECT_TRUE(logs.has("Far-PS5 successfully registered for Remote Play"));
  std::lock_guard<std::mutex> g(m);
  // (a registration whose answer came late on a loaded machine is sent again: it may be there twice)
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(session_requests(), 0u) << "no session request";
  EXPECT_NE(requests[0].find("\r\nHOST: 10.1.2.3\r\n"), std::string::npos);
}

TEST_F(SessionPsn, FailedRegistrationQuitsWithItsReason) {
  fail_regist = true;
  RudpConsole console([this](const std::string &r) { return answer(r); });
  run(console, false);
  EXPECT_EQ(events.count(ROVEND_EVENT_QUIT), 1u);
  EXPECT_EQ(events.reason, ROVEND_QUIT_REASON_PSN_REGIST_FAILED);
  EXPECT_STREQ(rovend_quit_reason_string(events.reason), "The Console Registration using PSN has failed");
  EXPECT_TRUE(logs.has("PSN regist failed, exiting..."));
  std::lock_guard<std::mutex> g(m);
  EXPECT_GE(requests.size(), 1u);
  EXPECT_EQ(session_requests(), 0u) << "no session request after the failed registration";
}

TEST_F(SessionPsn, SessionRequestNamesTheSelectedAddressAndCtrlPort) {
  RudpConsole console([this](const std::string &r) { return answer(r); });
  run(console, false);
  EXPECT_EQ(events.count(ROVEND_EVENT_QUIT), 1u);
  EXPECT_EQ(events.count(ROVEND_EVENT_REGIST), 0u);
  EXPECT_TRUE(logs.has("SESSION START THREAD - Starting RUDP session"));
  {
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].rfind("GET /sie/ps5/rp/sess/init HTTP/1.1\r\nHost: 203.0.113.9:9001\r\n", 0), 0u)
        << requests[1];
    // The registration's keys are what the request sends.
    EXPECT_NE(requests[1].find("RP-Registkey: 3132616263643334\r\n"), std::string::npos) << requests[1];
  }
  // Registration and the session request each: handshake, request, finishing Ack.
  EXPECT_EQ(console.count_of(ROVEND_RUDP_INIT_REQUEST), 2u);
  EXPECT_EQ(console.count_of(ROVEND_RUDP_ACK), 2u);
  EXPECT_EQ(events.reason, ROVEND_QUIT_REASON_SESSION_REQUEST_RP_IN_USE);
}

// Every form a secret could take in a log: the text as it is, the text columns of the hex dumps read across their
// rows, and the bytes the hex columns spell out, so a value split over two rows (at any place) is found too.
std::string dumped_bytes(const std::vector<std::string> &lines) {
  static const std::regex row(R"(^. +[0-9a-f]+ ((?:[0-9a-f]{2} |   ){16}).*$)");
  std::string out;
  for (const std::string &l : lines) {
    std::smatch m;
    if (!std::regex_match(l, m, row)) {
      out += '\n';  // a dump ends at the first line that is not one of its rows
      continue;
    }
    const std::string hex = m[1].str();
    for (size_t i = 0; i + 2 <= hex.size(); i += 3)
      if (hex[i] != ' ') out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string hex_of(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST_F(SessionPsn, AVerboseSessionLogHoldsNoByteOfTheConsoleKeys) {
  RudpConsole console([this](const std::string &r) { return answer(r); });
  run(console, false);
  ASSERT_EQ(events.reason, ROVEND_QUIT_REASON_SESSION_REQUEST_RP_IN_USE) << "the request went out";
  {
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_NE(requests[1].find("RP-Registkey: 3132616263643334\r\n"), std::string::npos) << "the console got the key";
  }
  const std::vector<std::string> lines = logs.lines();
  ASSERT_TRUE(logs.has("Sending Message:")) << "the sends were dumped";
  std::string text, columns;
  for (const std::string &l : lines) {
    text += l + '\n';
    if (l.size() > 16) columns += l.substr(l.size() - 16);  // the text columns run on across rows
  }
  const std::string bytes = dumped_bytes(lines);
  // The registration key (its bytes, and the hex text the request carries) and the key from the registration.
  const std::string regist_key = "12abcd34";
  const std::string rp_key("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
  const std::vector<std::string> secrets = {regist_key, hex_of(regist_key), hex_of(rp_key), rp_key};
  for (const std::string &secret : secrets) {
    SCOPED_TRACE("secret " + hex_of(secret));
    EXPECT_EQ(lower(text).find(lower(secret)), std::string::npos) << "in the log's text";
    EXPECT_EQ(lower(columns).find(lower(secret)), std::string::npos) << "across the dump's text columns";
    EXPECT_EQ(lower(bytes).find(lower(secret)), std::string::npos) << "in the bytes a dump shows";
    // each split of the value over two rows, as the rows show it
    for (size_t k = 1; k < secret.size(); k++)
      for (size_t i = 0; i + 1 < lines.size(); i++)
        EXPECT_FALSE(lines[i].size() >= k && lower(lines[i]).compare(lines[i].size() - k, k, lower(secret.substr(0, k))) == 0 &&
                     lower(lines[i + 1]).find(lower(secret.substr(k))) != std::string::npos)
            << "split at " << k << ": " << lines[i] << " / " << lines[i + 1];
  }
  // The masked request still shows what it was.
  EXPECT_NE(bytes.find("RP-Registkey: "), std::string::npos);
}

TEST_F(SessionPsn, SilentConsoleEndsTheSessionOnce) {
  RudpConsole console([this](const std::string &r) { return answer(r); });
  console.answer_init = false;
  run(console, false);
  EXPECT_EQ(events.count(ROVEND_EVENT_QUIT), 1u);
  EXPECT_EQ(events.reason, ROVEND_QUIT_REASON_PSN_REGIST_FAILED);
  EXPECT_TRUE(logs.has("REGIST - Failed to init rudp"));
}

}  // namespace

namespace {

// A holepunch session that never punched: the session cannot take a ctrl socket, quits once, and its release
// finishes the holepunch session (the leak checks see it freed).
TEST(SessionHolepunch, WithoutAPunchedCtrlSocketTheSessionQuitsOnce) {
  test_support::LogCapture logs;
  rovend_lib_init();
  rovend_holepunch_session hp = rovend_holepunch_session_init("token-1", &logs.log);
  ASSERT_NE(hp, nullptr);
  rovend_connect_info_t info{};
  info.ps5 = true;
  info.holepunch_session = hp;
  info.video_profile = {1280, 720, 60, 10000, ROVEND_CODEC_H264};
  rovend_session_t session;
  ASSERT_EQ(rovend_session_init(&session, &info, &logs.log), ROVEND_ERR_SUCCESS);  // no host looked up
  Events events;
  session.event_cb = Events::cb;
  session.event_cb_user = &events;
  ASSERT_EQ(rovend_session_start(&session), ROVEND_ERR_SUCCESS);
  rovend_session_join(&session);
  rovend_session_fini(&session);
  EXPECT_TRUE(logs.has("Initializing rudp failed"));
  EXPECT_FALSE(logs.has("Starting session request")) << "no LAN play without an address";
  EXPECT_EQ(events.count(ROVEND_EVENT_QUIT), 1u);
  EXPECT_EQ(events.reason, ROVEND_QUIT_REASON_NONE);
}

}  // namespace
