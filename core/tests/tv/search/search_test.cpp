// The TV search's candidates, chunks and orderings, the key and the PC's name, and pairing: refusals made before any
// request, and the pairing through an offer, on an injected clock and against the real LAN server over loopback.
#include "tv/search/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/test_clock.h"
#include "config/defaults.h"
#include "http/client.h"
#include "json/reader.h"
#include "lan_page/lan_server.h"
#include "lan_page/server.h"
#include "support/files.h"
#include "support/http_server/server.h"
#include "tv_server/route.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the search's building blocks by direct calls, then pairing through an offer, then the
// HTTP client used towards TVs. Addresses are 32-bit numbers with the first octet on top; ip() and
// dotted() convert them so that expectations read as text, and ip() fails the test and gives 0 on
// a bad address. In the pairing tests handle_offer or the LAN server puts an offer into a store,
// and tv::pair then works on that same store, so the offer has to be there before pair is called.
std::uint32_t ip(std::string_view dotted) {
  auto a = lan_page::parse_ipv4(dotted);
  EXPECT_TRUE(a.has_value()) << dotted;
  return a ? (std::uint32_t{(*a)[0]} << 24) | (std::uint32_t{(*a)[1]} << 16) | (std::uint32_t{(*a)[2]} << 8) | (*a)[3]
           : 0;
}

std::vector<std::string> dotted(const std::vector<std::uint32_t>& hosts) {
  std::vector<std::string> out;
  for (std::uint32_t h : hosts) {
    out.push_back(lan_page::to_dotted({static_cast<std::uint8_t>(h >> 24), static_cast<std::uint8_t>(h >> 16),
                                       static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h)}));
  }
  return out;
}

// The address must be a valid dotted one: unlike ip(), there is no fallback for text that does not
// parse.
lan_page::LocalAddress local(std::string name, std::string_view address, std::uint8_t prefix) {
  return {std::move(name), *lan_page::parse_ipv4(address), prefix};
}

TEST(TvCandidates, NearAndFarLists) {
  auto c24 = tv::candidate_hosts(ip("192.168.1.20"), 24);
  // 256 addresses less the network address .0, the broadcast address .255 and the PC's own .20
  // leave 253.
  ASSERT_EQ(c24.near.size(), 253u);
  EXPECT_EQ(dotted(c24.near).front(), "192.168.1.1");
  EXPECT_EQ(dotted(c24.near).back(), "192.168.1.254");
  EXPECT_EQ(std::count(c24.near.begin(), c24.near.end(), ip("192.168.1.20")), 0);
  EXPECT_TRUE(c24.far.empty());
  EXPECT_EQ(tv::candidate_hosts(ip("192.168.1.20"), 30).near, c24.near);  // a longer prefix is not used further

  auto c16 = tv::candidate_hosts(ip("10.0.5.7"), 16);
  const auto near = dotted(c16.near);
  ASSERT_EQ(near.size(), 255u);
  EXPECT_EQ(near.front(), "10.0.5.0");
  EXPECT_EQ(near.back(), "10.0.5.255");
  EXPECT_EQ(std::count(near.begin(), near.end(), "10.0.5.7"), 0);
  const auto far = dotted(c16.far);
  ASSERT_EQ(far.size(), 768u);
  EXPECT_EQ(std::vector<std::string>(far.begin(), far.begin() + 3),
            (std::vector<std::string>{"10.0.4.255", "10.0.4.254", "10.0.4.253"}));
  EXPECT_EQ(std::vector<std::string>(far.end() - 2, far.end()), (std::vector<std::string>{"10.0.7.254", "10.0.7.255"}));
  auto at = [&](const char* a) { return std::find(far.begin(), far.end(), a) - far.begin(); };
  EXPECT_LT(at("10.0.6.0"), at("10.0.4.6"));  // distance 249 before 257

  // A /23: the other half of the block, without the network (10.1.2.0) and broadcast (10.1.3.255) addresses.
  auto c23 = tv::candidate_hosts(ip("10.1.2.9"), 23);
  EXPECT_EQ(c23.near.size(), 254u);
  EXPECT_EQ(c23.far.size(), 255u);
  EXPECT_EQ(dotted(c23.far).front(), "10.1.3.0");
  // A /22 whose network and broadcast addresses lie in the far part.
  auto c22 = tv::candidate_hosts(ip("172.16.1.1"), 22);
  EXPECT_EQ(c22.near.size(), 255u);
  EXPECT_EQ(c22.far.size(), 766u);
  // A prefix shorter than /22 does not widen the search: /0 gives the same counts as /16.
  auto c0 = tv::candidate_hosts(ip("10.0.0.1"), 0);
  EXPECT_EQ(c0.near.size(), 255u);
  EXPECT_EQ(c0.far.size(), 768u);
}

TEST(TvCandidates, OneListAtMost1024AndAtMost128Threads) {
  // Two adapters on one network: each address once, both own addresses left out.
  auto two = tv::candidate_list({local("eth0", "10.0.5.7", 16), local("wlan0", "10.0.5.8", 16)});
  // The near lists merge into 256 addresses less the two own ones, and the shared far list counts
  // once. That makes 1022, below the limit, so nothing is cut off here.
  EXPECT_EQ(two.size(), 254u + 768u);
  std::vector<std::uint32_t> sorted = two;
  // Sorting brings equal addresses together, which adjacent_find needs to see a duplicate.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_EQ(std::count(two.begin(), two.end(), ip("10.0.5.8")), 0);
  // Near lists of every adapter come before the far lists.
  auto three = tv::candidate_list({local("eth0", "10.0.5.7", 16), local("wlan0", "192.168.1.20", 24)});
  // 255 + 253 near and 768 far addresses make 1276, so the tail of the far list is cut. Indexes
  // 255 and 508 below are the first near address of wlan0 and the first far address.
  ASSERT_EQ(three.size(), tv::kMaxCandidates);
  EXPECT_EQ(dotted(three)[255], "192.168.1.1");
  EXPECT_EQ(dotted(three)[255 + 253], "10.0.4.255");

  for (std::size_t n : {0u, 1u, 8u, 9u, 100u, 1000u, 1023u, 1024u}) {
    const std::size_t chunk = tv::probe_chunk_size(n);
    EXPECT_GE(chunk, 8u) << n;
    // The left side is the number of chunks, rounded up, with one thread for each. 1024 addresses
    // in chunks of 8 make exactly 128; 1025 would make 129, so the chunk grows to 9.
    EXPECT_LE((n + chunk - 1) / chunk, tv::kMaxProbeThreads) << n;
  }
  EXPECT_EQ(tv::probe_chunk_size(1024), 8u);
  EXPECT_EQ(tv::probe_chunk_size(1025), 9u);
}

TEST(TvOrderings, ClosenessListedOrderAndNames) {
  std::vector<std::uint32_t> hosts = {ip("10.0.4.255"), ip("10.0.6.0"), ip("10.0.6.1")};
  tv::sort_by_closeness(hosts, ip("10.0.5.7"));
  EXPECT_EQ(dotted(hosts), (std::vector<std::string>{"10.0.4.255", "10.0.6.0", "10.0.6.1"}));
  tv::sort_by_closeness(hosts, ip("10.0.5.128"));
  EXPECT_EQ(dotted(hosts), (std::vector<std::string>{"10.0.6.0", "10.0.4.255", "10.0.6.1"}));

  std::vector<tv::ProbeFind> finds = {{3, {"quorvel-tv", "c", "C"}}, {1, {"quorvel-tv", "a", "A"}},
                                      {9, {"quorvel-tv", "x", "X"}}};
  tv::sort_by_listed_order(finds, {1, 2, 3});
  EXPECT_EQ(finds[0].hello.id, "x");  // not in the list: before every position
  EXPECT_EQ(finds[1].hello.id, "a");
  EXPECT_EQ(finds[2].hello.id, "c");
  // With an empty list all finds rank equal, so the order left by the previous call has to
  // survive.
  tv::sort_by_listed_order(finds, {});
  EXPECT_EQ(finds[0].hello.id, "x");

  std::vector<tv::FoundTv> tvs = {{"10.0.0.3:8792", "1", "Living room"}, {"x", "2", "kitchen"},
                                  {"10.0.0.20:8792", "3", "Living room"}, {"y", "4", "Kitchen"},
                                  {"z", "5", "Bedroom"},                  {"x", "6", "kitchen"}};
  tv::sort_paired_tvs(tvs);
  std::string ids;
  for (const auto& t : tvs) ids += t.id;
  EXPECT_EQ(ids, "543126");
}

TEST(TvKeys, TwoVersionFourUuids) {
  auto a = tv::new_key();
  auto b = tv::new_key();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  ASSERT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  // Each half is a UUID without hyphens: digit 12 holds the version, and digit 16 the variant,
  // whose top bits 10 allow only 8, 9, a or b.
  for (std::size_t uuid : {0u, 32u}) {
    EXPECT_EQ((*a)[uuid + 12], '4');
    EXPECT_NE(std::string("89ab").find((*a)[uuid + 16]), std::string::npos);
  }
}

TEST(TvPcName, FromTheEnvironmentThenTheSystem) {
  auto with = [](std::map<std::string, std::string> env) {
    // Takes the place of getenv: nullptr means unset. The returned pointer stays valid during the
    // call because the lambda owns the map.
    return tv::pc_name([env = std::move(env)](const char* name) -> const char* {
      auto it = env.find(name);
      return it == env.end() ? nullptr : it->second.c_str();
    });
  };
  EXPECT_EQ(with({{"COMPUTERNAME", "DESK-1"}, {"HOSTNAME", "box"}}), "DESK-1");
  // The byte 0xff cannot occur in UTF-8, so this name is passed over for the next source.
  EXPECT_EQ(with({{"COMPUTERNAME", "bad\xff"}, {"HOSTNAME", "box"}}), "box");
  char host[256] = {};
  // One byte is held back from gethostname so that the zeroed buffer stays terminated even if the
  // name is cut.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(with({}), host[0] != '\0' ? std::string(host) : std::string("PC"));
}

class OfferedPairingTest : public ::testing::Test {
 protected:
  OfferedPairingTest()
      : dir(test_support::fresh_dir(fs::temp_directory_path() /
                                    ("tv_pair_" + std::to_string(::getpid()) + "_" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name()))) {}
  ~OfferedPairingTest() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(OfferedPairingTest, RefusedBeforeWaiting) {
  test_support::TestClock clock;
  tv::TvStore store(clock.clock());
  tv::handle_offer(store, R"({"id":"tv-1","name":"Den","code":"123456"})");
  // The offer is present and fresh, so the refusal comes from the five-digit code alone.
  EXPECT_EQ(tv::pair(store, "offered:tv-1", "12345", "", "PC").result, tv::PairResult::WrongCode);
  EXPECT_EQ(tv::pair(store, "offered:tv-2", "123456", "", "PC").result, tv::PairResult::NoAnswer);  // no offer
  clock.advance(30s);
  EXPECT_EQ(tv::pair(store, "offered:tv-1", "123456", "", "PC").result, tv::PairResult::NoAnswer);  // offer too old
  base::MutexLock lock(store.pending.m);
  EXPECT_TRUE(store.pending.value.empty());
}

TEST_F(OfferedPairingTest, ATvThatNeverComesBackEndsAfterTwelveSeconds) {
  test_support::TestClock clock;
  tv::TvStore store(clock.clock());
  tv::handle_offer(store, R"({"id":"tv-1","name":"Den","code":"123456"})");
  const auto start = clock.now();
  EXPECT_EQ(tv::pair(store, "offered:tv-1", "12 34-56", "", "PC"), (tv::PairOutcome{tv::PairResult::NoAnswer, ""}));
  // Nothing else moves this clock, so the 12 s are the pairing's own waits, passed without real
  // delay. The code with a space and a hyphen was accepted, or the result would be WrongCode.
  EXPECT_EQ(clock.now() - start, 12s);
  base::MutexLock lock(store.pending.m);
  EXPECT_TRUE(store.pending.value.empty());
}

// The TV side of an offered pairing: it keeps posting its offer to the PC's LAN server until it is answered 200.
TEST_F(OfferedPairingTest, TheTvsOfferCompletesItThroughTheLanServer) {
  // The default clock is used because the pairing and the TV's offers run on different threads
  // here.
  tv::TvStore store;
  tv::load_list(store, dir / "tvs.json");
  capture::Guarded<config::Config> settings(config::default_config());
  capture::EngineShared shared;
  live::RunStamp stamp;
  tv_server::TvPageContext ctx{&settings, &shared, &store, &stamp};
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io);
  acceptor.open(asio::ip::tcp::v4());
  // Port 0 lets the system choose a free port, which is read back below for the TV's URL.
  acceptor.bind({asio::ip::make_address("127.0.0.1"), 0});
  acceptor.listen();
  const auto port = acceptor.local_endpoint().port();
  std::vector<lan_page::Route> routes;
  routes.push_back([&](const lan_page::LanRequest& req, std::unique_ptr<lan_page::Connection> conn) {
    return tv_server::route(req, std::move(conn), ctx, [](lan_page::Connection& c, std::string_view) {
      lan_page::reply(c, "404 Not Found", "text/plain", "not found");
    });
  });
  lan_page::ServerContext server_ctx;
  std::jthread server([&](std::stop_token st) {
    lan_page::accept_loop(acceptor, server_ctx,
                          [&](std::unique_ptr<lan_page::Connection> conn) { lan_page::handle_connection(std::move(conn), routes); },
                          st);
  });

  std::atomic<bool> stop{false};
  // Written by the TV thread without a lock, like statuses, so both may be read only after
  // tv_app.join().
  std::string received;  // the answer of the TV's last offer
  std::vector<long> statuses;
  std::jthread tv_app([&] {
    auto client = http::Client::make({.timeout = 10s});
    while (!stop) {
      auto r = client->send({.method = "POST",
                             .url = "http://127.0.0.1:" + std::to_string(port) + "/qrv-tv/offer",
                             .headers = {{"X-QRV", "1"}, {"Content-Type", "application/json"}},
                             .body = R"({"id":"tv-1","name":" Den ","code":"123456"})"});
      if (r) {
        statuses.push_back(r->status);
        if (r->status == 200) {
          received = r->body;
          return;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
  });
  // The search would list the TV as offered once its first offer came.
  for (int i = 0; i < 3000 && tv::list_offers(store).empty(); ++i) std::this_thread::sleep_for(10ms);  // up to 30 s
  // Without a listed offer the pairing would end at once with NoAnswer, as RefusedBeforeWaiting
  // shows.
  ASSERT_FALSE(tv::list_offers(store).empty());

  tv::PairOutcome outcome = tv::pair(store, "offered:tv-1", "123-456", "10.0.0.2:8080", "My PC");
  // If the pairing failed, the TV thread is still posting and join() would not return; after a 200
  // it has already left its loop.
  stop = true;
  tv_app.join();
  ASSERT_EQ(outcome, (tv::PairOutcome{tv::PairResult::Paired, "Den"}));
  auto answer = json::parse(received);
  ASSERT_TRUE(answer.ok()) << received;
  EXPECT_EQ(*answer->find("pc_name")->as_string(), "My PC");
  const std::string key = *answer->find("token")->as_string();
  EXPECT_EQ(key.size(), 64u);
  // The key the TV received and the key saved on the PC have to be the same one.
  EXPECT_EQ(tv::load_list(dir / "tvs.json"), (std::vector<tv::PairedTv>{{"tv-1", "Den", key, false}}));
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  {
    base::MutexLock lock(store.pending.m);
    EXPECT_TRUE(store.pending.value.empty());
  }
  server.request_stop();
  server.join();
  // Connections can outlast the accept loop, and their handler refers to routes, ctx and the
  // store, all locals of this test. Waits up to 5 s for them to close.
  for (int i = 0; i < 500 && server_ctx.open.load() > 0; ++i) std::this_thread::sleep_for(10ms);
}

}  // namespace

namespace {

// The TV client goes straight to the address it is given: no proxy from the environment, no redirect followed.
TEST(TvHttpClient, NoProxyFromTheEnvironmentAndNoRedirects) {
  // The redirect points at the proxy server, so either mistake, using the proxy or following the
  // redirect, would show up as a second request there.
  test_support::ScriptedServer proxy, target;
  ASSERT_TRUE(proxy.ok() && target.ok());
  proxy.reply({.status = 200, .body = "from the proxy"});
  target.reply({.status = 302, .headers = {{"Location", proxy.origin() + "/moved"}}});
  ::setenv("http_proxy", proxy.origin().c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");

  // A client that takes the environment's proxy reaches the proxy: the setting is in force.
  auto plain = http::Client::make({.timeout = 10s});
  auto through = plain->send({.url = target.origin() + "/qrv-tv"});
  ASSERT_TRUE(through.ok());
  EXPECT_EQ(through->body, "from the proxy");
  ASSERT_EQ(proxy.request_count(), 1u);

  auto client = tv::http_client(10s);
  ASSERT_TRUE(client.ok());
  // The proxy variable must still be set while this request runs, so it is cleared only
  // afterwards.
  auto direct = client->send({.url = target.origin() + "/qrv-tv"});
  ::unsetenv("http_proxy");
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(direct->status, 302);
  // The first client's request stopped at the proxy, so the one request counted here is the direct
  // one.
  EXPECT_EQ(target.request_count(), 1u);
  EXPECT_EQ(proxy.request_count(), 1u);
}

}  // namespace
