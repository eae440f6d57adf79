// The LAN search before a client start: the answers it takes, and the requests it sends, in network namespaces of
// the test's own with fake consoles answering on 9302.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/fake_console.h"
#include "tesmir_ps5/console_search.h"

namespace {

using rovend_test::FakeDiscoveryConsole;
using tesmir_ps5::DiscoveredConsole;
using tesmir_ps5::parse_answer;

TEST(ClientSearch, RequestBytes) {
  EXPECT_EQ(tesmir_ps5::kSearchRequest.size(), 59u);
  EXPECT_EQ(tesmir_ps5::kSearchRequest.substr(0, 16), "SRCH * HTTP/1.1\n");
  EXPECT_EQ(tesmir_ps5::kSearchRequest.substr(16, 34), "device-discovery-protocol-version:");
  EXPECT_EQ(tesmir_ps5::kSearchRequest.substr(50), "00030010\n");
}

TEST(ClientSearch, Answers) {
  struct Case {
    std::string datagram;
    std::optional<DiscoveredConsole> want;
  } cases[] = {
      {"HTTP/1.1 200 Ok\r\nhost-id: A1 \r\nhost-type:PS5\r\nhost-name:Den\r\n", DiscoveredConsole{"h", "Den", "on", "A1"}},
      {"HTTP/1.1 620 Server Standby\nhost-type:ps5\nhost-id:B2\n", DiscoveredConsole{"h", "PS5", "standby", "B2"}},
      {"HTTP/1.1 200 Ok\nhost-type:Ps5\nhost-name:\n", DiscoveredConsole{"h", "PS5", "on", ""}},
      {"HTTP/1.1 200 Ok\nhost-type:PS4\nhost-type:PS5\nhost-name:a:b\nno colon line\n",
       DiscoveredConsole{"h", "a:b", "on", ""}},  // the last value counts; split at the first colon
      {"HTTP/1.1 200 Ok\nhost-type:PS4\n", std::nullopt},
      {"HTTP/1.1 200 Ok\nhost-name:Den\n", std::nullopt},
      {"HTTP/1.1 404 Not Found\nhost-type:PS5\n", std::nullopt},
      {"HTTP/1.1 200 Ok\nHost-Type:PS5\n", std::nullopt},  // keys are case-sensitive
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_answer(c.datagram, "h"), c.want) << c.datagram;
}

bool home_network() {
  return std::system("ip link add va type veth peer name vb && ip addr add 10.77.2.1/24 brd + dev va && "
                     "ip link set va up && ip link set vb up && ip route add default dev va") == 0;
}

#define SKIP_WITHOUT_NAMESPACES(r) \
  if ((r) == -1) GTEST_SKIP() << "network namespaces need root"

constexpr const char* kBroadcast = "255.255.255.255";
constexpr const char* kKnown = "10.77.2.1";

std::size_t count_of(const std::vector<std::string>& v, std::size_t first, std::size_t last, const std::string& s) {
  return static_cast<std::size_t>(std::count(v.begin() + first, v.begin() + last, s));
}

// Each bit of the result is a failed check.
TEST(ClientSearch, BroadcastAndDirectAnswerListedOnce) {
  const int r = rovend_test::run_in_netns([] {
    if (!home_network()) return 100;
    FakeDiscoveryConsole console("0.0.0.0", 9302);
    if (!console.ok()) return 101;
    console.set_answer("HTTP/1.1 620 Server Standby\nhost-id:C3\nhost-type:PS5\nhost-name:Den\n");
    // Room for several rounds: the second is due long before the search ends, however slow the machine.
    const tesmir_ps5::SearchLimits limits{std::chrono::milliseconds(3000), std::chrono::milliseconds(600)};
    const auto found = tesmir_ps5::search_consoles(kKnown, limits);
    int fail = 0;
    if (found.size() != 1) fail |= 1;
    if (!found.empty() && !(found[0] == DiscoveredConsole{found[0].host, "Den", "standby", "C3"})) fail |= 2;
    // Every round sends the request to the broadcast address and to the known one: the first two rounds brought two
    // of each.
    if (!console.wait_arrived(4)) fail |= 8;
    const auto got = console.received();
    const auto to = console.destinations();
    for (const std::string& d : got) {
      if (d != tesmir_ps5::kSearchRequest) fail |= 4;
    }
    if (to.size() >= 4 && (count_of(to, 0, 4, kBroadcast) != 2 || count_of(to, 0, 4, kKnown) != 2)) fail |= 16;
    // Never more than one round per resend wait: at most 3000 / 600 + 1 rounds.
    if (got.size() > 12) fail |= 32;
    return fail;
  });
  SKIP_WITHOUT_NAMESPACES(r);
  EXPECT_EQ(r, 0);
}

TEST(ClientSearch, HostNameGetsOnlyTheBroadcast) {
  const int r = rovend_test::run_in_netns([] {
    if (!home_network()) return 100;
    FakeDiscoveryConsole console("0.0.0.0", 9302);
    if (!console.ok()) return 101;
    console.set_answer("HTTP/1.1 200 Ok\nhost-type:PS5\n");
    // A resend wait as long as the search: exactly one round each.
    const tesmir_ps5::SearchLimits limits{std::chrono::milliseconds(3000), std::chrono::milliseconds(3000)};
    int fail = 0;
    const auto with_name = tesmir_ps5::search_consoles("ps5.home", limits).size();
    if (!console.wait_arrived(1)) fail |= 4;
    const std::size_t with_name_sent = console.received().size();
    const auto with_ip = tesmir_ps5::search_consoles(kKnown, limits).size();
    if (!console.wait_arrived(with_name_sent + 2)) fail |= 4;
    const auto to = console.destinations();
    if (with_name != 1 || with_ip != 1) fail |= 1;
    // By name: the broadcast alone. By address: the broadcast and the direct request.
    if (with_name_sent != 1 || to.empty() || to[0] != kBroadcast) fail |= 2;
    if (to.size() != with_name_sent + 2 || count_of(to, with_name_sent, to.size(), kBroadcast) != 1 ||
        count_of(to, with_name_sent, to.size(), kKnown) != 1) {
      fail |= 8;
    }
    return fail;
  });
  SKIP_WITHOUT_NAMESPACES(r);
  EXPECT_EQ(r, 0);
}

TEST(ClientSearch, NoSocketOrNoAnswerGivesEmptyList) {
  const int r = rovend_test::run_in_netns([] {
    // No route at all: the sends fail, nothing answers.
    return tesmir_ps5::search_consoles("10.77.2.1", {std::chrono::milliseconds(300)}).empty() ? 0 : 1;
  });
  SKIP_WITHOUT_NAMESPACES(r);
  EXPECT_EQ(r, 0);
}

}  // namespace
