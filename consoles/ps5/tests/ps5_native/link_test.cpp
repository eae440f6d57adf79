// Linking against the fake registration console over loopback (each test its own 127.108.x.y address: the console's
// port is fixed), the PIN rules, the failure texts from the registration's own log lines, and the wake-up at a fake
// console on the PS5 port.
#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/base64.h"
#include "ps5/ps5_native/link.h"
#include "ps5_fixture.h"
#include "rovend/netconfig.h"
#include "support/fake_console.h"
#include "support/regist_console.h"

namespace {

using namespace ps5_test;
using namespace std::chrono_literals;
using rovend_test::FakeRegistConsole;

const std::string kPinWrong = "The PS5 didn't accept the PIN. Open Link Device on the PS5 again and type the new PIN.";
const std::string kNobody = "No PS5 answered at that address. Check that it's on and on this network.";
const std::string kClosed =
    "The PS5's Link Device screen is closed. Open it again (Settings \xe2\x80\xba System \xe2\x80\xba Remote Play "
    "\xe2\x80\xba Link Device).";

std::string ps5_body(const std::string& nickname) {
  return "AP-Ssid: ssid\r\nPS5-Mac: 0A1b2C3d4E5f\r\nPS5-RegistKey: 3132616263643334\r\nRP-KeyType: 0x10\r\n"
         "RP-Key: 00112233445566778899AABBCCDDEEFF\r\nPS5-Nickname: " +
         nickname + "\r\n";
}

// 127.108.<process>.<host>: test programs running side by side bind the fixed ports on addresses of their own.
std::string addr(int host) { return "127.108." + std::to_string(::getpid() % 250) + "." + std::to_string(host); }

class Ps5LinkTest : public Ps5Test {
 protected:
  void SetUp() override {
    setenv("ROVEND_KEYS_FILE", PS5_KEYS_FILE, 1);
    rovend_net_config_reset();
    rovend_net_config()->regist_timeout_ms = 2000;
    rovend_net_config()->regist_pause_ms = 5;
    ASSERT_TRUE(ps::lib::ensure_init());
  }
  void TearDown() override { rovend_net_config_reset(); }
  std::shared_ptr<ps5::Ps5State> signed_in(ps5::Ps5Ports p) {
    auto s = make(std::move(p));
    EXPECT_TRUE(s->set_account_id(kAccount));
    return s;
  }
  std::shared_ptr<ps5::Ps5State> signed_in() { return signed_in(recording_ports(seen)); }
};

TEST(Ps5Pin, Digits) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> pin;
  };
  const Case cases[] = {
      {"12345678", 12345678},
      {"1234 5678", 12345678},
      {"1234-5678", 12345678},
      {" 12\t34\xc2\xa0" "56-78 ", 12345678},                                           // any white space
      {"\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4\xd9\xa5\xd9\xa6\xd9\xa7\xd9\xa8", 12345678},  // Arabic-Indic
      {"\xdb\xb1\xdb\xb2\xdb\xb3\xdb\xb4 \xdb\xb5\xdb\xb6\xdb\xb7\xdb\xb8", 12345678},  // Persian
      {"00000000", 0},
      {"1234567", std::nullopt},
      {"123456789", std::nullopt},
      {"1234567a", std::nullopt},
      {"1234+5678", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ps5::parse_link_pin(c.text), c.pin) << c.text;
}

TEST(Ps5LinkLog, FailureTexts) {
  const std::string fallback = "The PS5 did not accept the PIN or the account.";
  struct Case {
    std::vector<std::string> lines;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"Reported Application Reason: 0x80108b02 (Invalid PSN ID)", "invalid pin"}, kPinWrong},  // first row wins
      {{"Reported Application Reason: 0x80108B02 (Invalid PSN ID)"},
       "The PS5 didn't accept the PSN account. Sign in to PlayStation Network again."},
      {{"The console refused the registration search, keep its Link Device open"}, kClosed},
      {{"Regist failed to getaddrinfo on ps5.home"}, kNobody},
      {{"Regist search failed"}, kNobody},              // the library's own case
      {{"Regist received HTTP code 500"}, kPinWrong},  // the library's own case
      {{}, fallback},
      {{"first", "  Something Else  "}, fallback + "   Something Else"},  // only the whole is trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(ps5::link_failure_text(c.lines), c.text) << c.lines.size();

  ps5::LinkLog log;
  log.collect(1, "an error");
  log.collect(2, "a warning");
  log.collect(4, "info dropped");
  log.collect(8, "Reported Application Reason: kept at any level");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"an error", "a warning",
                                                   "Reported Application Reason: kept at any level"}));
}

TEST_F(Ps5LinkTest, SignInBeforeThePin) {
  auto s = make();
  for (const char* pin : {"12345678", "1"}) {
    auto r = ps5::link_console(*s, addr(1), pin);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), ps5::kSignInFirst);
  }
}

TEST_F(Ps5LinkTest, BadPinsStartNoRegistration) {
  rovend_test::UdpEndpoint console(addr(2), rovend_net_config()->session_port);
  ASSERT_TRUE(console.ok);
  auto s = signed_in();
  for (const char* pin : {"1234567", "123456789", "1234567x"}) {
    auto r = ps5::link_console(*s, addr(2), pin);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), ps5::kPinText);
  }
  sockaddr_in from{};
  EXPECT_EQ(console.recv_from(&from, 100), "");  // no search went out
}

TEST_F(Ps5LinkTest, LinksStoresAndReplaces) {
  auto s = signed_in();
  s->set_error("PSN: earlier");
  for (const auto& [host, name] : {std::pair{addr(3), std::string("Den PS5")}, std::pair{addr(4), std::string("Attic")}}) {
    FakeRegistConsole console(host, true, 12345678);
    console.body = ps5_body(name);
    const std::size_t events = seen->event_count();
    auto r = ps5::link_console(*s, host, "\xdb\xb1\xdb\xb2\xdb\xb3\xdb\xb4-5678");  // Persian digits, a hyphen
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, name);
    {
      std::lock_guard<std::mutex> g(console.m);
      // The fake opens the request with 12345678: the account reached it, so the PIN was that number.
      EXPECT_NE(console.request_inner.find("Np-AccountId: " + std::string(kAccount)), std::string::npos);
    }
    const auto c = s->settings().console;
    ASSERT_TRUE(c);
    EXPECT_EQ(c->host, host);
    EXPECT_EQ(c->nickname, name);
    EXPECT_EQ(c->mac, base::base64_encode(std::string_view("\x0a\x1b\x2c\x3d\x4e\x5f", 6)));
    EXPECT_EQ(c->regist_key, base::base64_encode(std::string_view("12abcd34\0\0\0\0\0\0\0\0", 16)));
    EXPECT_EQ(c->rp_key, base::base64_encode(std::string_view(
                             "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16)));
    EXPECT_EQ(s->status().error, "");
    EXPECT_EQ(seen->event_count(), events + 2);  // the error cleared, then the save
    EXPECT_EQ(make()->settings().console, c);     // saved
    EXPECT_FALSE(s->console_changed());
  }
}

TEST_F(Ps5LinkTest, FailuresFromTheLibrarysLog) {
  struct Case {
    const char* what;
    int host;
    const char* status;  // null: no console at all; "": a console that never answers
    std::string text;
  };
  const std::vector<Case> cases = {
      {"refuses the PIN", 10, "HTTP/1.1 403 Forbidden\r\nRP-Application-Reason: 80108b09\r\n", kPinWrong},
      {"refuses the account", 11, "HTTP/1.1 403 Forbidden\r\nRP-Application-Reason: 80108b02\r\n",
       "The PS5 didn't accept the PSN account. Sign in to PlayStation Network again."},
      {"answers another HTTP code", 12, "HTTP/1.1 500 Internal\r\n", kPinWrong},
      {"refuses the search", 13, nullptr, kClosed},
      {"nobody answers", 14, "", kNobody},
  };
  auto s = signed_in();
  for (const Case& c : cases) {
    // Only the silent console is waited out; a console that answers gets the time a busy machine may need.
    rovend_net_config()->regist_timeout_ms = c.status && !*c.status ? 300 : 10000;
    std::unique_ptr<FakeRegistConsole> console;
    std::unique_ptr<rovend_test::UdpEndpoint> silent;
    if (c.status && *c.status) {
      console = std::make_unique<FakeRegistConsole>(addr(c.host), true, 12345678);
      console->body = ps5_body("x");
      console->status_line = c.status;
    } else if (c.status) {
      silent = std::make_unique<rovend_test::UdpEndpoint>(addr(c.host), rovend_net_config()->session_port);
    }
    auto r = ps5::link_console(*s, addr(c.host), "12345678");
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
  }
  EXPECT_FALSE(s->settings().console);  // no failure changes the settings
}

TEST_F(Ps5LinkTest, ASilentConsoleEndsAtTheWaitWithTheRegistrationStopped) {
  rovend_net_config()->regist_timeout_ms = 20000;  // the library itself would wait much longer
  rovend_test::UdpEndpoint silent(addr(20), rovend_net_config()->session_port);
  auto p = recording_ports(seen);
  p.timing.link_wait = 300ms;
  auto s = signed_in(std::move(p));
  const auto start = std::chrono::steady_clock::now();
  auto r = ps5::link_console(*s, addr(20), "12345678");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "The PS5 did not accept the PIN or the account.");
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 8s);  // the release stopped the registration instead of waiting it out
}

TEST_F(Ps5LinkTest, CancelledByTheLibrary) {
  auto p = recording_ports(seen);
  p.start_regist = [](std::string_view, const std::array<std::uint8_t, 8>&, std::uint32_t pin,
                      ps::lib::RegistHandler result, ps::lib::LogHandler log) -> base::Result<ps::lib::Regist> {
    if (pin != 12345678) return base::Error("wrong pin passed");
    log(1, "Regist failed to connect");  // a log line does not decide over a cancel
    result(ps::lib::RegistCanceled{});
    return ps::lib::Regist{};
  };
  auto s = signed_in(std::move(p));
  auto r = ps5::link_console(*s, addr(21), "1234 5678");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), ps5::kLinkCancelled);
}

TEST(Ps5Wake, Credentials) {
  auto key = [](std::string_view text) {
    std::array<std::uint8_t, 16> k{};
    std::memcpy(k.data(), text.data(), std::min<std::size_t>(text.size(), 16));
    return k;
  };
  struct Case {
    std::string_view key;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {std::string_view("0badcafe\0\0\0\0\0\0\0\0", 16), 0x0badcafeull},
      {"ffffffffffffffff", 0xffffffffffffffffull},
      {"+7F", 0x7f},
      {std::string_view("\0abc", 4), std::nullopt},
      {"+", std::nullopt},
      {"12g4", std::nullopt},
      {"1 23", std::nullopt},
      {"-12", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ps5::parse_wake_credential(key(c.key)), c.value) << c.key;
}

TEST_F(Ps5LinkTest, WakeSendsTheCredential) {
  const std::string host = addr(30);
  rovend_test::FakeDiscoveryConsole console(host, rovend_net_config()->discovery_port_ps5);
  ASSERT_TRUE(console.ok());
  auto s = make();
  auto none = ps5::wake_console(*s);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no PS5 linked");

  ps5::Ps5Settings st = s->settings();
  st.console = ps5::Console{host, "Den", base::base64_encode(std::string_view("0badcafe\0\0\0\0\0\0\0\0", 16)),
                            base::base64_encode(std::string_view("0123456789abcdef")), "AAECAwQF"};
  s->save_settings(st);
  s->wake_allowed() = false;
  ASSERT_TRUE(ps5::wake_console(*s));
  EXPECT_TRUE(s->wake_allowed());
  ASSERT_TRUE(console.wait_received(1));
  const std::string got = console.received().at(0);
  EXPECT_EQ(got.rfind("WAKEUP * HTTP/1.1\n", 0), 0u);
  EXPECT_NE(got.find("user-credential:195939070\n"), std::string::npos) << got;  // 0x0badcafe
  EXPECT_NE(got.find("device-discovery-protocol-version:00030010\n"), std::string::npos);

  // Keys that can't give a credential: "bad keys", and the wake is allowed all the same.
  for (const std::string& regist_key : {base::base64_encode(std::string_view("\0abc\0\0\0\0\0\0\0\0\0\0\0\0", 16)),
                                        std::string("MGJh"), std::string("not base64")}) {
    st.console->regist_key = regist_key;
    s->save_settings(st);
    s->wake_allowed() = false;
    auto r = ps5::wake_console(*s);
    ASSERT_FALSE(r) << regist_key;
    EXPECT_EQ(r.error().text(), "bad keys");
    EXPECT_TRUE(s->wake_allowed());
  }
  EXPECT_EQ(console.received().size(), 1u);
}

}  // namespace
