/*
 * Runs the client's ctrl channel against a fake console and checks the request, the messages both
 * ways, the events, the log and the resulting session state. A test calls setup_session, opens the
 * console, calls start, waits for a condition, and calls finish, after which most session fields
 * are read without a lock. CtrlConn plays the console's end inside the handler, with a copy of the
 * session's cipher. Each direction has its own counter that advances with every encrypted value,
 * so the handler must read and write in exactly the wire order. The handler and the test run at
 * the same time and share results through mutexes and atomics.
 */
#include "rovend/base64.h"
#include "rovend/keys.h"
#include "rovend/netconfig.h"
#include "rovend/session.h"

#include "support/comes_within.h"
#include "support/fake_console.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using namespace rovend_test;

namespace {

// The output buffer is 256 bytes, which bounds the input. The caller here passes 16 bytes, which
// become 24 characters.
std::string b64(const std::string &bytes) {
  char out[256];
  rovend_base64_encode(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), out, sizeof(out));
  return out;
}

// A decoding error yields a marker text, so the comparison in the test fails with something
// readable. The string is built with its length because decoded values may contain zero bytes.
std::string unb64(const std::string &text) {
  uint8_t out[256];
  size_t n = sizeof(out);
  if (rovend_base64_decode(text.data(), text.size(), out, &n) != 0) return "<bad>";
  return std::string(reinterpret_cast<char *>(out), n);
}

// The shifts are 24, 16, 8 and 0, so 600 becomes 00 00 02 58.
std::string be32s(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (24 - 8 * i));
  return s;
}

// The console's end of one ctrl connection: the same handshake cipher with its own two counters.
struct CtrlConn {
  int fd;
  rovend_rpcrypt_t crypt;
  uint64_t console_counter = 0;  // the client's remote counter
  uint64_t client_counter = 0;   // the client's local counter
  std::string request;

  // The leading line break in the search makes a name match only at the start of a line. The 4
  // added to the name's length covers that break and the colon with its space.
  std::string header(const std::string &key) {
    size_t p = request.find("\r\n" + key + ": ");
    if (p == std::string::npos) return "<none>";
    p += key.size() + 4;
    return request.substr(p, request.find("\r\n", p) - p);
  }
  // The string is taken by value and changed in place, so the caller's copy is untouched. The
  // length stays the same in both directions.
  std::string crypt_bytes(std::string data, uint64_t counter, bool encrypt) {
    auto *p = reinterpret_cast<uint8_t *>(data.data());
    if (encrypt)
      rovend_rpcrypt_encrypt(&crypt, counter, p, p, data.size());
    else
      rovend_rpcrypt_decrypt(&crypt, counter, p, p, data.size());
    return data;
  }
  // Each call uses up one client counter, so the headers must be asked for in the order the client
  // encrypted them: RP-Auth with 0, RP-Did with 1, and so on. Asking for one twice would shift all
  // that follow.
  std::string auth_value(const std::string &key) { return crypt_bytes(unb64(header(key)), client_counter++, false); }
  // Builds a message of a 4-byte size, a 2-byte type, two zero bytes and the encrypted payload.
  // The size field is a separate argument so that it can be set independently of the payload.
  std::string frame(uint16_t type, const std::string &payload, uint32_t size_field) {
    std::string f = be32s(size_field) + std::string{static_cast<char>(type >> 8), static_cast<char>(type), 0, 0};
    // An empty payload uses no counter, and recv follows the same rule. It also allows an empty
    // frame to be built in the same call as server_type, whose counter then does not depend on
    // which argument is evaluated first.
    return f + (payload.empty() ? payload : crypt_bytes(payload, console_counter++, true));
  }
  void send(uint16_t type, const std::string &payload = "") {
    write_all(fd, frame(type, payload, static_cast<uint32_t>(payload.size())));
  }
  void answer(const std::string &headers, const std::string &trailing = "") {
    write_all(fd, "HTTP/1.1 200 OK\r\n" + headers + "\r\n" + trailing);
  }
  // The type is the first byte of a 16-byte encrypted value. It takes the next console counter, so
  // it must be built before any payload sent after it.
  std::string server_type(uint8_t type) {
    std::string st(16, '\0');
    st[0] = static_cast<char>(type);
    return "RP-Server-Type: " + b64(crypt_bytes(st, console_counter++, true)) + "\r\n";
  }
  // Next client message; false on timeout or close.
  bool recv(uint16_t *type, std::string *payload, int timeout_ms = rovend_test::kComesWithinMs) {
    std::string h = read_exact(fd, 8, timeout_ms);
    if (h.size() != 8) return false;
    // The casts matter where char is signed: a byte of 0x80 or more would otherwise be
    // sign-extended and spoil the higher bytes.
    uint32_t size = static_cast<uint8_t>(h[0]) << 24 | static_cast<uint8_t>(h[1]) << 16 |
                    static_cast<uint8_t>(h[2]) << 8 | static_cast<uint8_t>(h[3]);
    *type = static_cast<uint16_t>(static_cast<uint8_t>(h[4]) << 8 | static_cast<uint8_t>(h[5]));
    // A message without payload is not read further and leaves the counter alone, just as frame
    // does when sending.
    std::string p = size ? read_exact(fd, size, timeout_ms) : "";
    *payload = size ? crypt_bytes(p, client_counter++, false) : "";
    return p.size() == size;
  }
};

// Collects what the session callbacks report. The mutex is needed because the callbacks can run
// while the test thread is reading; get returns a copy so the lock is not held during a
// comparison.
struct Events {
  std::mutex m;
  std::vector<std::string> list;  // "type:text"
  std::vector<bool> display;
  void add(const std::string &e) {
    std::lock_guard<std::mutex> g(m);
    list.push_back(e);
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> g(m);
    return list;
  }
};

// Polls every 5 ms and looks once more after the last sleep, so a condition met at the very end
// still counts. A limit of 8000 means up to 1600 rounds, and slow predicates extend the total
// time.
bool wait_for(const std::function<bool()> &pred, int timeout_ms = rovend_test::kComesWithinMs) {
  for (int i = 0; i < timeout_ms / 5; i++) {
    if (pred()) return true;
    usleep(5000);
  }
  return pred();
}

// Holds one session and the records of what it did. The network settings are reset before and
// after each test because some tests shorten or lengthen the timeout, which would otherwise carry
// over to the next.
class Ctrl : public testing::Test {
 protected:
  // Zeroed from the start, since TearDown decides by the addrinfos pointer whether there is
  // anything to free.
  rovend_session_t s{};
  Events events;
  std::mutex log_m;
  std::string log_text;
  rovend_log_t log;
  uint8_t nonce[16], morning[16];

  void SetUp() override {
    std::string text = read_file(fixture_path("synthetic_keys.txt"));
    ASSERT_EQ(rovend_keys_load_text(text.data(), text.size(), nullptr), ROVEND_ERR_SUCCESS);
    rovend_net_config_reset();
    rovend_log_init(
        &log, ROVEND_LOG_ALL,
        [](uint32_t, const char *msg, void *user) {
          auto *self = static_cast<Ctrl *>(user);
          std::lock_guard<std::mutex> g(self->log_m);
          // The added newline ends each message, and logged relies on it.
          self->log_text += msg;
          self->log_text += '\n';
        },
        this);
  }
  void TearDown() override {
    if (s.addrinfos) freeaddrinfo(s.addrinfos);
    rovend_keys_clear();
    rovend_net_config_reset();
  }
  // The newline in the search ties the text to the end of a log line but not to its start, so a
  // longer line ending in the same words matches too.
  bool logged(const std::string &line) {
    std::lock_guard<std::mutex> g(log_m);
    return log_text.find(line + "\n") != std::string::npos;
  }
  std::string all_log() {
    std::lock_guard<std::mutex> g(log_m);
    return log_text;
  }
  // The pointer to member lets one function read any boolean flag of the session. The lock is
  // needed while the ctrl thread is running and may set it.
  bool state(bool rovend_session_t::*flag) {
    rovend_mutex_lock(&s.state_mutex);
    bool v = s.*flag;
    rovend_mutex_unlock(&s.state_mutex);
    return v;
  }
  RovendQuitReason quit() {
    rovend_mutex_lock(&s.state_mutex);
    RovendQuitReason r = s.quit_reason;
    rovend_mutex_unlock(&s.state_mutex);
    return r;
  }

  // Fills in by hand what the ctrl code needs from a session: keys, address, mutex, condition and
  // callbacks. Changes a test makes to the video profile must come after this call, which applies
  // the preset last.
  void setup_session(const std::string &ip, RovendTarget target) {
    s.log = &log;
    s.target = target;
    s.ps5 = rovend_target_is_ps5(target);
    // Only eight characters are copied and the rest of the field stays zero. This is why the
    // RP-Auth check expects the text followed by eight zero bytes.
    memcpy(s.regist_key, "0123abcd", 8);
    for (int i = 0; i < 32; i++) s.did[i] = static_cast<uint8_t>(0x40 + i);
    for (int i = 0; i < 16; i++) {
      nonce[i] = static_cast<uint8_t>(i * 13 + 1);
      morning[i] = static_cast<uint8_t>(0xf0 - i);
    }
    ASSERT_EQ(rovend_rpcrypt_init_auth(&s.rpcrypt, target, nonce, morning), ROVEND_ERR_SUCCESS);
    snprintf(s.hostname, sizeof(s.hostname), "%s", ip.c_str());
    // Limited to IPv4 stream sockets. No service is given, so the resolved address has port 0 and
    // the session port must come from the configuration.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ASSERT_EQ(getaddrinfo(ip.c_str(), nullptr, &hints, &s.addrinfos), 0);
    s.addrinfo_selected = s.addrinfos;
    rovend_mutex_init(&s.state_mutex, true);
    rovend_cond_init(&s.state_cond);
    // Every event is stored as its type number, a colon and a text. Only the two keyboard events
    // with text have one, and a null pointer is recorded as such instead of being used to build a
    // string.
    s.event_cb = [](rovend_event_t *e, void *user) {
      std::string text = e->type == ROVEND_EVENT_KEYBOARD_OPEN || e->type == ROVEND_EVENT_KEYBOARD_TEXT_CHANGE
                             ? (e->keyboard.text ? e->keyboard.text : "<null>")
                             : "";
      static_cast<Events *>(user)->add(std::to_string(e->type) + ":" + text);
    };
    s.event_cb_user = &events;
    s.display_sink.user = &events;
    s.display_sink.cb = [](void *user, bool cant) {
      auto *ev = static_cast<Events *>(user);
      std::lock_guard<std::mutex> g(ev->m);
      ev->display.push_back(cant);
    };
    // Sets the starting point of 1080 lines and 60 frames from which the downgrade cases are
    // measured.
    rovend_connect_video_profile_preset(&s.video_profile, ROVEND_VIDEO_RESOLUTION_PRESET_1080p,
                                        ROVEND_VIDEO_FPS_PRESET_60);
  }
  void start() {
    ASSERT_EQ(rovend_ctrl_init(&s.ctrl, &s), ROVEND_ERR_SUCCESS);
    ASSERT_EQ(rovend_ctrl_start(&s.ctrl), ROVEND_ERR_SUCCESS);
  }
  // The order matters: the ctrl thread uses the state mutex and condition, so they may only be
  // destroyed once it has been stopped and joined. The join also makes its last writes visible to
  // the checks that follow.
  void finish() {
    rovend_ctrl_stop(&s.ctrl);
    rovend_ctrl_join(&s.ctrl);
    rovend_ctrl_fini(&s.ctrl);
    rovend_cond_fini(&s.state_cond);
    rovend_mutex_fini(&s.state_mutex);
  }
  // Copies the session's cipher, which gives both ends the same keys while the counters start at 0
  // here. Reading stops at the blank line that ends the request.
  CtrlConn conn(int fd) {
    CtrlConn c{fd, s.rpcrypt, 0, 0, ""};
    c.request = read_until(fd, "\r\n\r\n");
    return c;
  }
};

// Plays a whole session: request, heartbeat, a wrong and a right login PIN, session id, keyboard,
// display state and the client's own commands. The console handler sets the pace and the test
// thread acts when step tells it to.
TEST_F(Ctrl, FullExchangeWithTheConsole) {
  std::string ip = lo_addr(91);
  setup_session(ip, ROVEND_TARGET_PS5_1);
  s.enable_keyboard = true;
  s.enable_dualsense = true;
  // The handler collects its failures here, and the test thread reports them after finish.
  std::mutex m;
  std::vector<std::string> failures;
  auto check = [&](bool ok, const std::string &what) {
    if (!ok) {
      std::lock_guard<std::mutex> g(m);
      failures.push_back(what);
    }
  };
  // Takes exactly the next client message, so an extra, missing or reordered message fails here
  // and probably in the checks after it.
  auto expect_msg = [&](CtrlConn &c, uint16_t type, const std::string &payload) {
    uint16_t t = 0;
    std::string p;
    bool ok = c.recv(&t, &p);
    check(ok && t == type && p == payload, "message " + std::to_string(type) + " got " + std::to_string(t) + " " +
                                               to_hex(reinterpret_cast<const uint8_t *>(p.data()), p.size()));
  };
  std::atomic<int> step{0};
  FakeTcpConsole console(ip, rovend_net_config()->session_port, [&](int fd, int) {
    CtrlConn c = conn(fd);
    check(c.request.rfind("GET /sie/ps5/rp/sess/ctrl HTTP/1.1\r\nHost: " + ip +
                              ":9295\r\nUser-Agent: remoteplay Windows\r\nConnection: keep-alive\r\n",
                          0) == 0,
          "request line");
    // These five lines use client counters 0 to 4, so the first encrypted message after them, the
    // PIN, has counter 5.
    check(c.auth_value("RP-Auth") == std::string("0123abcd") + std::string(8, '\0'), "RP-Auth");
    check(c.auth_value("RP-Did") == std::string(reinterpret_cast<char *>(s.did), 32), "RP-Did");
    check(c.auth_value("RP-OSType") == std::string("Win10.0.0") + '\0', "RP-OSType");
    check(c.auth_value("RP-StartBitrate") == std::string(4, '\0'), "RP-StartBitrate");
    check(c.auth_value("RP-StreamingType") == std::string("\x01\0\0\0", 4), "RP-StreamingType");
    check(c.header("RP-Version") == "1.0" && c.header("RP-PadProcNo") == "3" && c.header("RP-ClientType") == "11",
          "plain headers");
    // The answer carries a heartbeat request behind its header.
    c.answer(c.server_type(1), c.frame(0xfe, "", 0));
    // The heartbeat request may arrive in the same read as the HTTP answer. This reply proves that
    // the client keeps bytes found behind the header and treats them as messages.
    expect_msg(c, 0x1fe, "");
    c.send(0x04);  // login PIN request
    expect_msg(c, 0x8004, "1234");
    c.send(0x05, std::string(1, '\1'));  // PIN incorrect
    step = 1;
    expect_msg(c, 0x8004, "5678");
    c.send(0x05, std::string(1, '\0'));  // success
    // The first character is a prefix and not part of the id: the session ends up with the 24
    // letters k alone.
    c.send(0x33, "J" + std::string(24, 'k'));
    // These seven messages follow the session id in a fixed order. The first four do not appear in
    // the tests that leave keyboard and DualSense off, which see just the two 0x36 messages and
    // 0x910.
    expect_msg(c, 0x13, std::string("\x00\x40\x00", 3));
    expect_msg(c, 0x11, std::string("\xa0\xab\x51\xbd\xd1\x7e\x00\x00\xff\xff\xff\xff\xff\x00\x00\x00", 16));
    expect_msg(c, 0x0d, std::string("\x00\x00\x00\x01\x00\x00\x05\xae", 8) + std::string(8, '\0'));
    expect_msg(c, 0x20, "\x01");
    expect_msg(c, 0x36, std::string("\x00\x01\x01\x59", 4));
    expect_msg(c, 0x36, std::string("\x00\x01\x01\x59", 4));
    expect_msg(c, 0x910, std::string(4, '\0'));
    // Keyboard: a valid open, one whose length field lies, a valid text change, a remote close.
    c.send(0x21, std::string(28, '\0') + be32s(6) + "secret");
    c.send(0x21, std::string(28, '\0') + be32s(99) + "secret");
    c.send(0x21, std::string(20, '\0'));
    // Here the length is at offset 8 and the text at 40. With 0xffffffff a 32-bit sum of 40 and
    // the length would wrap to 39, less than the 43 bytes received, so a check made that way would
    // accept it.
    c.send(0x24, std::string(8, '\0') + be32s(3) + std::string(28, '\0') + "abc");
    c.send(0x24, std::string(8, '\0') + be32s(0xffffffff) + std::string(28, '\0') + "abc");
    c.send(0x22);
    // Display state.
    c.send(0x01);  // no state byte: ignored
    // Four messages with a state follow, but the test expects just two display reports, true and
    // then false.
    c.send(0x01, "\x01");
    c.send(0x16, std::string("\x00\x00", 2));
    c.send(0x16, "\x01\xff");
    c.send(0x01, std::string(1, '\0'));
    c.send(0x34);
    c.send(0x34);
    // An unknown type must not end the channel; the client's messages expected next show that it
    // carries on.
    c.send(0x99, "zz");
    step = 2;
    expect_msg(c, 0x23, be32s(1) + be32s(2) + std::string(24, '\0') + be32s(2) + "pw");
    expect_msg(c, 0x50, "");
    expect_msg(c, 0x25, std::string(4, '\0'));
    step = 3;
    // Keeps the socket open so that the end comes from the client's stop and not from the console.
    read_exact(fd, 1, 2000);  // until the client closes
  });
  start();
  ASSERT_TRUE(wait_for([&] { return state(&rovend_session_t::ctrl_login_pin_requested); }));
  // Clears the flag as the session would after asking for the PIN. Without this, the wait for the
  // second request could be satisfied by the first.
  rovend_mutex_lock(&s.state_mutex);
  s.ctrl_login_pin_requested = false;
  rovend_mutex_unlock(&s.state_mutex);
  rovend_ctrl_set_login_pin(&s.ctrl, reinterpret_cast<const uint8_t *>("1234"), 4);
  ASSERT_TRUE(wait_for([&] { return step >= 1 && state(&rovend_session_t::ctrl_login_pin_requested); }));
  rovend_ctrl_set_login_pin(&s.ctrl, reinterpret_cast<const uint8_t *>("5678"), 4);
  ASSERT_TRUE(wait_for([&] { return step >= 2; }));
  rovend_ctrl_keyboard_set_text(&s.ctrl, "pw");
  rovend_ctrl_goto_bed(&s.ctrl);
  rovend_ctrl_keyboard_accept(&s.ctrl);
  ASSERT_TRUE(wait_for([&] { return step >= 3; }));
  finish();

  for (auto &f : failures) ADD_FAILURE() << f;
  EXPECT_TRUE(s.ctrl_session_id_received);
  EXPECT_EQ(std::string(s.session_id), std::string(24, 'k'));
  EXPECT_TRUE(s.stream_connection_switch_received);
  EXPECT_FALSE(s.ctrl_failed);
  // Of the six keyboard messages, the three well-formed ones cause events. The others must leave
  // no trace here, not even an event with shortened text.
  EXPECT_EQ(events.get(), (std::vector<std::string>{"5:secret", "6:abc", "7:"}));
  EXPECT_EQ(events.display, (std::vector<bool>{true, false}));
  EXPECT_EQ(s.video_profile.codec, ROVEND_CODEC_H264);
  EXPECT_EQ(s.video_profile.height, 1080u);  // server type 1 keeps the resolution
  std::string text = all_log();
  for (const char *line : {"Ctrl connected", "Ctrl got Server Type: 1", "Ctrl requesting PIN from Session again",
                           "Ctrl received Login message: success", "Ctrl received valid Session Id: kkkkkkkkkkkkkkkkkkkkkkkk",
                           "Received an extra stream connection switch ACK, ignoring...",
                           "Ctrl received message that the stream can now display."})
    EXPECT_TRUE(logged(line)) << line << "\n" << text;
  // Looks for the PINs and keyboard texts both as words and as hex dumps: 31 32 33 34 is the PIN
  // 1234, and 70 77 is the text pw.
  for (const char *secret : {"31 32 33 34", "35 36 37 38", "73 65 63 72 65 74", "secret", "70 77"})
    EXPECT_EQ(text.find(secret), std::string::npos) << "logged: " << secret;
}

TEST_F(Ctrl, OversizedMessageEndsTheChannel) {
  std::string ip = lo_addr(92);
  setup_session(ip, ROVEND_TARGET_PS5_1);
  FakeTcpConsole console(ip, rovend_net_config()->session_port, [&](int fd, int) {
    CtrlConn c = conn(fd);
    c.answer("");
    // Announces 600 bytes but sends the header alone, so the client has to refuse on the announced
    // size without waiting for the payload.
    write_all(fd, be32s(600) + std::string("\x00\x33\x00\x00", 4));
    read_exact(fd, 1, 2000);
  });
  start();
  ASSERT_TRUE(wait_for([&] { return state(&rovend_session_t::ctrl_failed); }));
  finish();
  EXPECT_EQ(s.quit_reason, ROVEND_QUIT_REASON_CTRL_UNKNOWN);
  EXPECT_TRUE(logged("Ctrl buffer overflow!"));
  EXPECT_TRUE(logged("No valid Server Type in ctrl response"));
}

// A console that stays silent on the first connection must cost only a retry, not the session. The
// handler tells the two connections apart by their index.
TEST_F(Ctrl, TimedOutRequestIsSentAgainOnANewConnection) {
  rovend_net_config()->ctrl_timeout_ms = 700;
  std::string ip = lo_addr(93);
  setup_session(ip, ROVEND_TARGET_PS4_10);
  std::mutex m;
  std::vector<std::string> requests;
  FakeTcpConsole console(ip, rovend_net_config()->session_port, [&](int fd, int index) {
    CtrlConn c = conn(fd);
    {
      std::lock_guard<std::mutex> g(m);
      requests.push_back(c.request);
    }
    if (index == 0) {
      read_exact(fd, 1, 5000);  // silent until the client gives up on this connection
      return;
    }
    c.answer(c.server_type(2));
    read_exact(fd, 1, 2000);
  });
  start();
  ASSERT_TRUE(wait_for([&] { return logged("Ctrl connected"); }, 8000));
  finish();
  EXPECT_TRUE(logged("Initial ctrl startup request timed out, resending ..."));
  EXPECT_FALSE(s.ctrl_failed);
  ASSERT_EQ(requests.size(), 2u);
  // Byte equality includes the encrypted headers, so the retry must use the same counters again.
  // Advanced counters would give other ciphertext and put the client out of step with the console.
  EXPECT_EQ(requests[0], requests[1]);
  // PS4 10: the start bitrate, but neither streaming type nor pad number.
  EXPECT_EQ(requests[0].rfind("GET /sie/ps4/rp/sess/ctrl HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[0].find("\r\nRP-StartBitrate: "), std::string::npos);
  EXPECT_EQ(requests[0].find("RP-StreamingType"), std::string::npos);
  EXPECT_EQ(requests[0].find("RP-PadProcNo"), std::string::npos);
}

TEST_F(Ctrl, SecondTimeoutFailsTheConnect) {
  // the console never answers; the limit covers the new connection and the request's sending too, which a loaded
  // machine can slow
  rovend_net_config()->ctrl_timeout_ms = 400;
  std::string ip = lo_addr(94);
  setup_session(ip, ROVEND_TARGET_PS4_9);
  std::mutex m;
  std::string request;
  FakeTcpConsole console(ip, rovend_net_config()->session_port, [&](int fd, int index) {
    CtrlConn c = conn(fd);
    // Both connections run this handler, and only the first stores its request.
    if (index == 0) {
      std::lock_guard<std::mutex> g(m);
      request = c.request;
    }
    read_exact(fd, 1, 1000);
  });
  start();
  ASSERT_TRUE(wait_for([&] { return state(&rovend_session_t::ctrl_failed); }));
  // The session may give up before the fake's accept thread has taken the second connection off the queue, and
  // before the first handler has stored its request: both are awaited, not assumed.
  EXPECT_TRUE(wait_for([&] { return console.accepted() == 2; }));
  EXPECT_TRUE(wait_for([&] {
    std::lock_guard<std::mutex> g(m);
    return !request.empty();
  }));
  finish();
  EXPECT_EQ(s.quit_reason, ROVEND_QUIT_REASON_CTRL_CONNECT_FAILED);
  EXPECT_TRUE(logged("Failed to receive ctrl request response: Timeout"));
  EXPECT_EQ(console.accepted(), 2);
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(request.rfind("GET /sce/rp/session/ctrl HTTP/1.1\r\n", 0), 0u);
  EXPECT_EQ(request.find("RP-StartBitrate"), std::string::npos);
}

// Type 0 lowers 1080 lines and a bitrate of 15000 to 720 and 10000, but only with auto downgrade
// on. Types 0 and 1 both end at H264, while type 2 or a missing header keeps the requested codec.
// RP-Prohibit is independent of these and only affects the display report.
TEST_F(Ctrl, ServerTypeDowngradesAndProhibit) {
  struct Case {
    int server_type;  // -1: no header
    bool auto_downgrade;
    RovendCodec codec;
    bool prohibit;
    uint32_t height, bitrate, fps;
    RovendCodec expect_codec;
  } cases[] = {
      {0, true, ROVEND_CODEC_H265, false, 720, 10000, 60, ROVEND_CODEC_H264},
      {0, false, ROVEND_CODEC_H265, false, 1080, 15000, 60, ROVEND_CODEC_H264},
      {1, true, ROVEND_CODEC_H265_HDR, true, 1080, 15000, 60, ROVEND_CODEC_H264},
      {2, true, ROVEND_CODEC_H265, false, 1080, 15000, 60, ROVEND_CODEC_H265},
      {-1, true, ROVEND_CODEC_H265, true, 1080, 15000, 60, ROVEND_CODEC_H265},
  };
  int host = 95;
  for (const Case &c : cases) {
    // The fixture lives through all cases, so the session and the display record must start afresh
    // each time. Every case also takes a new address, which keeps its listener apart from the one
    // before.
    s = rovend_session_t{};
    events.display.clear();
    std::string ip = lo_addr(host++);
    setup_session(ip, ROVEND_TARGET_PS5_1);
    s.video_profile_auto_downgrade = c.auto_downgrade;
    s.video_profile.codec = c.codec;
    std::mutex request_m;
    std::string request;
    FakeTcpConsole console(ip, rovend_net_config()->session_port, [&](int fd, int) {
      CtrlConn conn_ = conn(fd);
      {
        std::lock_guard<std::mutex> g(request_m);
        request = conn_.request;
      }
      std::string headers = c.server_type >= 0 ? conn_.server_type(static_cast<uint8_t>(c.server_type)) : "";
      if (c.prohibit) headers += "RP-Prohibit: 1\r\n";
      conn_.answer(headers);
      read_exact(fd, 1, 2000);
    });
    {
      // Must happen before start: a "Ctrl connected" left from the previous case would end the
      // wait below at once.
      std::lock_guard<std::mutex> g(log_m);
      log_text.clear();
    }
    start();
    ASSERT_TRUE(wait_for([&] { return logged("Ctrl connected"); }));
    finish();
    // The next case overwrites the whole session and would lose this pointer. Setting it to null
    // keeps TearDown from freeing the list a second time.
    freeaddrinfo(s.addrinfos);
    s.addrinfos = nullptr;
    EXPECT_EQ(s.video_profile.height, c.height) << c.server_type;
    EXPECT_EQ(s.video_profile.bitrate, c.bitrate) << c.server_type;
    EXPECT_EQ(s.video_profile.max_fps, c.fps);
    EXPECT_EQ(s.video_profile.codec, c.expect_codec) << c.server_type;
    EXPECT_EQ(events.display, c.prohibit ? std::vector<bool>{true} : std::vector<bool>{});
    if (c.server_type < 0) {
      EXPECT_TRUE(logged("No valid Server Type in ctrl response"));
    }
    std::string streaming;
    {
      std::lock_guard<std::mutex> g(request_m);
      // 18 is the length of the header name with its colon and space.
      streaming = request.substr(request.find("RP-StreamingType: ") + 18);
    }
    streaming = streaming.substr(0, streaming.find("\r\n"));
    // Used for its cipher only, so it needs no socket. RP-StreamingType is the fifth encrypted
    // value of the request, which makes its counter 4.
    CtrlConn decode{-1, s.rpcrypt, 0, 0, ""};
    // The request goes out before the server type is known, so it states the codec asked for: the
    // first case sends 2 although it ends at H264.
    uint32_t expect_type = c.codec == ROVEND_CODEC_H265 ? 2 : c.codec == ROVEND_CODEC_H265_HDR ? 3 : 1;
    EXPECT_EQ(decode.crypt_bytes(unb64(streaming), 4, false), std::string(1, static_cast<char>(expect_type)) +
                                                                  std::string(3, '\0'));
  }
}

// Counted without the first character, 23 characters are too few, 24 are accepted and 79 are too
// many. A refused id does not end the session; a generated one takes its place. The PIN request
// sent afterwards is what ends it.
TEST_F(Ctrl, SessionIdRulesAndLatePinRequest) {
  struct Case {
    std::string id;
    bool valid;
    const char *line;
  } cases[] = {
      {"J" + std::string(23, 'a'), false, "Received Session Id is too short"},
      {"J" + std::string(24, 'a'), true, "Ctrl received valid Session Id: aaaaaaaaaaaaaaaaaaaaaaaa"},
      {"J" + std::string(12, 'a') + "-" + std::string(12, 'a'), false,
       "Ctrl received Session Id contains invalid characters"},
      {"J" + std::string(79, 'a'), false, "Received Session Id is too long"},
      {"X", false, "Invalid Session Id \"X\" received"},
  };
  int host = 101;
  for (const Case &c : cases) {
    s = rovend_session_t{};
    std::string ip = lo_addr(host++);
    setup_session(ip, ROVEND_TARGET_PS5_1);
    std::atomic<bool> done{false};
    FakeTcpConsole console(ip, rovend_net_config()->session_port, [&](int fd, int) {
      CtrlConn cc = conn(fd);
      cc.answer("");
      cc.send(0x33, c.id);
      uint16_t t;
      std::string p;
      // The messages are read only to keep the order, and their payloads are ignored. This is why
      // the client counter need not first be moved past the request's five values.
      for (int i = 0; i < 3; i++) cc.recv(&t, &p);  // mute, mute, features
      cc.send(0x04);  // a PIN request after the session id ends the session
      done = true;
      read_exact(fd, 1, 2000);
    });
    {
      std::lock_guard<std::mutex> g(log_m);
      log_text.clear();
    }
    start();
    ASSERT_TRUE(wait_for([&] { return state(&rovend_session_t::ctrl_failed); }));
    finish();
    freeaddrinfo(s.addrinfos);
    s.addrinfos = nullptr;
    EXPECT_TRUE(logged(c.line)) << c.id << "\n" << all_log();
    // True for refused ids as well, because the fallback counts as a received id.
    EXPECT_TRUE(s.ctrl_session_id_received);
    EXPECT_EQ(s.quit_reason, ROVEND_QUIT_REASON_CTRL_UNKNOWN);
    std::string id = s.session_id;
    if (c.valid) {
      EXPECT_EQ(id, c.id.substr(1));
    } else {
      // Fallback: whole seconds, then 64 Base64 characters.
      ASSERT_GT(id.size(), 64u) << id;
      std::string seconds = id.substr(0, id.size() - 64);
      EXPECT_EQ(seconds.find_first_not_of("0123456789"), std::string::npos) << id;
      // 48 bytes fill exactly 64 Base64 characters with no padding, so the last 64 characters can
      // be split off and decoded alone.
      EXPECT_EQ(unb64(id.substr(id.size() - 64)).size(), 48u) << id;
      EXPECT_TRUE(logged("Ctrl set fallback session Id " + id));
    }
  }
}

// Nothing listens on this address, and the refusal must have its own quit reason, apart from the
// one for a timeout.
TEST_F(Ctrl, RefusedConnection) {
  std::string ip = lo_addr(106);
  setup_session(ip, ROVEND_TARGET_PS5_1);
  start();
  ASSERT_TRUE(wait_for([&] { return state(&rovend_session_t::ctrl_failed); }));
  finish();
  EXPECT_EQ(s.quit_reason, ROVEND_QUIT_REASON_CTRL_CONNECTION_REFUSED);
  EXPECT_TRUE(logged("Ctrl connect failed: Connection Refused"));
}

// The timeout is set to 30 s so that a stop which only waited for the connect to expire would
// clearly exceed the 10 s allowed below.
TEST_F(Ctrl, StopWhileConnecting) {
  rovend_net_config()->ctrl_timeout_ms = 30000;
  std::string ip = lo_addr(107);
  HangingListener hang(ip, rovend_net_config()->session_port);
  setup_session(ip, ROVEND_TARGET_PS5_1);
  start();
  // Gives the ctrl thread time to get into the connect, so that the stop meets it there and not
  // before.
  usleep(50000);
  auto t0 = std::chrono::steady_clock::now();
  finish();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));  // not the connect's 30 s
  EXPECT_TRUE(logged("Ctrl requested to stop while connecting"));
}

}  // namespace

namespace {

// Sends one message in small pieces and then, where the build includes them, calls the functions
// that send directly from another thread.
TEST_F(Ctrl, MessagesSplitAcrossReadsAndDirectSends) {
  std::string ip = lo_addr(108);
  setup_session(ip, ROVEND_TARGET_PS5_1);
  std::atomic<int> step{0};
  std::mutex m;
  std::vector<std::string> got;
  FakeTcpConsole console(ip, rovend_net_config()->session_port, [&](int fd, int) {
    CtrlConn c = conn(fd);
    c.client_counter = 5;  // the five encrypted values of the PS5 ctrl request
    c.answer("");
    std::string frame = c.frame(0x33, "J" + std::string(30, 'Z'), 31);
    // The 8-byte header and 31-byte payload make 39 bytes, sent as five pieces of 7 and one of 4.
    // The first piece ends inside the header, so the client must be able to wait for the rest of
    // either part.
    for (size_t i = 0; i < frame.size(); i += 7) {
      write_all(fd, frame.substr(i, 7));
      usleep(2000);
    }
    uint16_t t;
    std::string p;
    for (int i = 0; i < 3 && c.recv(&t, &p); i++) {
      std::lock_guard<std::mutex> g(m);
      got.push_back(std::to_string(t) + ":" + to_hex(reinterpret_cast<const uint8_t *>(p.data()), p.size()));
    }
    // Set only after the ctrl thread's own three messages have been read, which fixes the order of
    // the direct sends that follow.
    step = 1;
#if defined(ROVEND_WITH_HOME_BUTTON) && defined(ROVEND_WITH_MICROPHONE)
    for (int i = 0; i < 3 && c.recv(&t, &p); i++) {
      std::lock_guard<std::mutex> g(m);
      got.push_back(std::to_string(t) + ":" + to_hex(reinterpret_cast<const uint8_t *>(p.data()), p.size()));
    }
#endif
    step = 2;
    read_exact(fd, 1, 2000);
  });
  start();
  ASSERT_TRUE(wait_for([&] { return step >= 1; }));
#if defined(ROVEND_WITH_HOME_BUTTON) && defined(ROVEND_WITH_MICROPHONE)
  // Sent at once from this thread, in order with the ctrl thread's own sends.
  EXPECT_EQ(ctrl_message_go_home(&s.ctrl), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(ctrl_message_connect_microphone(&s.ctrl), ROVEND_ERR_SUCCESS);
  EXPECT_EQ(ctrl_message_toggle_microphone(&s.ctrl, true), ROVEND_ERR_SUCCESS);
#endif
  ASSERT_TRUE(wait_for([&] { return step >= 2; }));
  finish();
  EXPECT_EQ(std::string(s.session_id), std::string(30, 'Z'));
  std::lock_guard<std::mutex> g(m);
  // The types are in decimal here: 54 is 0x36 and 2320 is 0x910.
  std::vector<std::string> expect = {"54:00010159", "54:00010159", "2320:00000000"};
#if defined(ROVEND_WITH_HOME_BUTTON) && defined(ROVEND_WITH_MICROPHONE)
  // The last entry differs from the earlier mute messages in its third byte, 00 instead of 01,
  // which is the unmute.
  expect.insert(expect.end(), {"20:00ff0000000000000000000000000000", "48:0000", "54:00010059"});
  EXPECT_TRUE(logged("Ctrl sending toggle microphone mute message: unmute"));
#endif
  EXPECT_EQ(got, expect);
}

}  // namespace
