// The LAN search, each case in a network namespace of its own (the search always broadcasts) with a home network of
// a veth pair (10.77.1.1/24) and fake consoles answering the search.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_records/lists.h"
#include "ps5/ps5_native/link.h"
#include "ps5_fixture.h"
#include "support/fake_console.h"

namespace {

using namespace ps5_test;
using namespace std::chrono_literals;
using rovend_test::FakeDiscoveryConsole;

bool home_network() {
  return std::system("ip link add va type veth peer name vb && ip addr add 10.77.1.1/24 brd + dev va && "
                     "ip link set va up && ip link set vb up && ip route add default dev va") == 0;
}

struct Search {
  std::vector<ps5::FoundPs5> found;
  std::chrono::milliseconds took{0};
  bool ok = false;
};

Search search(ps5::Ps5State& s) {
  const auto start = std::chrono::steady_clock::now();
  auto r = ps5::find_consoles(s);
  Search out;
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  out.ok = r.ok();
  if (r) out.found = *r;
  return out;
}

// Runs the case in a namespace; its result is 0 when every check held, else the bits of the failed ones.
int in_home_network(const std::function<int()>& body) {
  return rovend_test::run_in_netns([&] {
    if (!home_network()) return 100;
    setenv("ROVEND_KEYS_FILE", PS5_KEYS_FILE, 1);
    return body();
  });
}

class Ps5SearchTest : public Ps5Test {
 protected:
  std::shared_ptr<ps5::Ps5State> state(std::chrono::milliseconds limit = 6000ms, const char* linked_host = nullptr) {
    auto p = recording_ports(seen);
    p.timing.search_limit = limit;
    auto s = make(std::move(p));
    if (linked_host) {
      auto st = s->settings();
      st.console = ps5::Console{linked_host, "Den", "", "", ""};
      s->save_settings(st);
    }
    return s;
  }
};

#define SKIP_WITHOUT_NAMESPACES(r) \
  if ((r) == -1) GTEST_SKIP() << "network namespaces need root"

TEST(Ps5SearchTiming, Defaults) {
  const ps5::Timing t;
  EXPECT_EQ(t.link_wait, 30000ms);
  EXPECT_EQ(t.search_limit, 6000ms);
  EXPECT_EQ(t.search_settle, 1500ms);
  EXPECT_EQ(t.search_poll, 100ms);
}

TEST_F(Ps5SearchTest, OneAwakeConsoleIsListedSoon) {
  const int r = in_home_network([&] {
    FakeDiscoveryConsole console("0.0.0.0", 9302);
    console.set_answer(FakeDiscoveryConsole::answer(200, "A1", "00030010", "09000000"));
    auto got = search(*state());
    int bad = 0;
    if (!got.ok) bad |= 1;
    if (got.found != std::vector<ps5::FoundPs5>{{"10.77.1.1", "Fake-A1", true, false}}) bad |= 2;
    if (got.took < 1500ms || got.took > 2600ms) bad |= 4;
    if (app::ps5_found_to_string(got.found) != R"([{"host":"10.77.1.1","name":"Fake-A1","on":true,"standby":false}])")
      bad |= 8;
    return bad;
  });
  SKIP_WITHOUT_NAMESPACES(r);
  EXPECT_EQ(r, 0);
}

TEST_F(Ps5SearchTest, NobodyAnswersUntilTheLimit) {
  const int r = in_home_network([&] {
    auto got = search(*state(1200ms));
    int bad = 0;
    if (!got.ok || !got.found.empty()) bad |= 1;
    if (got.took < 1200ms || got.took > 2200ms) bad |= 2;
    if (app::ps5_found_to_string(got.found) != "[]") bad |= 4;
    return bad;
  });
  SKIP_WITHOUT_NAMESPACES(r);
  EXPECT_EQ(r, 0);
}

TEST_F(Ps5SearchTest, APs4AloneEndsTheSearchButIsNotListed) {
  const int r = in_home_network([&] {
    FakeDiscoveryConsole console("0.0.0.0", 987);
    console.set_answer(FakeDiscoveryConsole::answer(620, "P4", "00020020", "08000000"));
    auto got = search(*state());
    int bad = 0;
    if (!got.ok || !got.found.empty()) bad |= 1;
    if (got.took < 1500ms || got.took > 2600ms) bad |= 2;
    return bad;
  });
  SKIP_WITHOUT_NAMESPACES(r);
  EXPECT_EQ(r, 0);
}

TEST_F(Ps5SearchTest, TheLinkedConsoleIsAskedOnlyByItsIpv4Address) {
  const int r = in_home_network([&] {
    // Bound to the loopback address alone, this console hears only what is sent to it directly.
    FakeDiscoveryConsole console("127.0.0.1", 9302);
    console.set_answer(FakeDiscoveryConsole::answer(620, "L1", "00030010", "09000000"));
    int bad = 0;
    auto by_name = search(*state(800ms, "localhost"));
    if (!console.received().empty() || !by_name.found.empty()) bad |= 1;
    auto by_address = search(*state(6000ms, "127.0.0.1"));
    if (console.received().empty()) bad |= 2;
    if (by_address.found != std::vector<ps5::FoundPs5>{{"127.0.0.1", "Fake-L1", false, true}}) bad |= 4;
    return bad;
  });
  SKIP_WITHOUT_NAMESPACES(r);
  EXPECT_EQ(r, 0);
}

TEST_F(Ps5SearchTest, AConsoleAnsweringTwiceIsListedOnce) {
  const int r = in_home_network([&] {
    FakeDiscoveryConsole console("0.0.0.0", 9302);
    console.set_answer(FakeDiscoveryConsole::answer(200, "D1", "00030010", "09000000"));
    auto got = search(*state(6000ms, "10.77.1.1"));  // asked directly and by broadcast
    int bad = 0;
    if (got.found.size() != 1) bad |= 1;
    // One round reaches it on the two broadcast addresses and directly, so it answered more than once; how many rounds
    // fit in the search's time depends on the machine, and the last datagrams may still be on their way.
    console.wait_arrived(3);
    const auto to = console.destinations();
    const auto direct = std::count(to.begin(), to.end(), std::string("10.77.1.1"));
    if (to.size() < 3 || direct < 1 || to.size() - static_cast<std::size_t>(direct) < 2) bad |= 2;
    return bad;
  });
  SKIP_WITHOUT_NAMESPACES(r);
  EXPECT_EQ(r, 0);
}

}  // namespace
