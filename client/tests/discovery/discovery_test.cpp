/*
 * Tests the discovery manager against small UDP responders on loopback that play the consoles. A
 * global environment first sets up a private network; a network test then points the configured
 * discovery ports at a Responder, hands the manager an adapter list and switches it on. WaitFor
 * runs the Qt event loop until the host list shows what the answers imply, while wake-ups are
 * judged by the datagrams the responder recorded. Responder thread and test share the answer and
 * the records under a mutex. Adapter filtering and the parsing of host ids are tested without any
 * responder.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "discovery/adapters.h"
#include "discovery/discoverymanager.h"
#include "rovend/netconfig.h"
#include "settings/settings.h"
#include "support/config_folder_test.h"

namespace {

// Every test of this program runs in a private network namespace with only loopback up, so the broadcast and
// all-nodes searches reach nothing outside. Without root the network tests are skipped.
bool g_private_net = false;

// Runs before the first test. unshare moves the calling thread into a new network namespace and
// threads started later inherit it, so the responders and the manager meet there. Without root, or
// when unshare is refused, it returns early and g_private_net stays false, which makes the network
// tests skip.
class PrivateNetwork : public ::testing::Environment {
 public:
  void SetUp() override {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return;
    // A new namespace starts with its loopback interface down. The socket only serves as the
    // handle for the two interface ioctls.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The present flags are read first, so that adding IFF_UP keeps the others.
    ioctl(s, SIOCGIFFLAGS, &ifr);
    ifr.ifr_flags |= IFF_UP;
    g_private_net = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
  }
};
// An environment has to be registered before RUN_ALL_TESTS, so this happens during static
// initialisation, and the variable exists just for its initialiser. GoogleTest owns the object and
// deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new PrivateNetwork);

// A console's discovery socket on loopback: records every datagram and answers with the set text.
class Responder {
 public:
  // Port 0 in the zeroed address lets the system choose a free port, and getsockname reads it
  // back, so several responders can run side by side. ok() tells whether both calls worked; the
  // tests assert it before they use the port.
  explicit Responder(bool ipv6 = false) {
    fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
    sockaddr_storage a{};
    socklen_t len;
    if (ipv6) {
      auto* a6 = reinterpret_cast<sockaddr_in6*>(&a);
      a6->sin6_family = AF_INET6;
      a6->sin6_addr = in6addr_loopback;
      len = sizeof(sockaddr_in6);
    } else {
      auto* a4 = reinterpret_cast<sockaddr_in*>(&a);
      a4->sin_family = AF_INET;
      a4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof(sockaddr_in);
    }
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
          getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    // A receive gives up after 20 ms, so Run gets to look at stop_ even when nothing arrives.
    // Without the timeout the join in the destructor could wait forever.
    timeval tv{0, 20000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    // Started last, when the socket is bound and has its timeout.
    thread_ = std::thread([this] { Run(); });
  }
  // The thread is joined before the descriptor is closed, so Run never reads from a number that is
  // closed or already reused.
  ~Responder() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  // Takes effect with the next datagram. An empty text makes the responder fall silent while it
  // goes on recording.
  void SetAnswer(const std::string& a) {
    std::lock_guard<std::mutex> g(m_);
    answer_ = a;
  }
  // Returns a copy, because Run may append while the caller is still looking.
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> g(m_);
    return received_;
  }
  // False when fewer than n datagrams have come after 20 s. The count runs from construction, not
  // from the previous call.
  bool WaitReceived(size_t n) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::seconds(20), [&] { return received_.size() >= n; });
  }

  // Status 200 gives the Ok line, any other number the standby one; the tests use 620 for it. ps5
  // changes the protocol version alone and leaves host-type at PS4.
  static std::string Answer(int status, const std::string& id, const std::string& name, bool ps5 = false) {
    std::string s = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " Ok" : " Server Standby") + "\n";
    s += "host-id:" + id + "\nhost-type:PS4\nhost-name:" + name + "\nhost-request-port:997\n";
    s += std::string("device-discovery-protocol-version:") + (ps5 ? "00030010" : "00020020") +
         "\nsystem-version:09000000\n";
    return s;
  }

 private:
  void Run() {
    char buf[1024];
    while (!stop_) {
      sockaddr_storage from{};
      socklen_t len = sizeof(from);
      ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
      // A timeout ends up here as well and simply leads back to the check of stop_.
      if (n <= 0) continue;
      std::string answer;
      {
        // The datagram is recorded before the reply goes out, so a test that sees the effect of a
        // reply also finds the datagram in Received(). The answer is copied so that sending
        // happens without the lock.
        std::lock_guard<std::mutex> g(m_);
        received_.emplace_back(buf, size_t(n));
        answer = answer_;
      }
      cv_.notify_all();
      if (!answer.empty()) sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  int fd_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::condition_variable cv_;
  std::string answer_;
  std::vector<std::string> received_;
  std::thread thread_;
};

// Log lines of the manager's log, by level.
struct LogLines {
  std::mutex m;
  std::vector<std::pair<uint32_t, std::string>> lines;
  // Static because the log takes a plain callback; user carries the LogLines object. The lock
  // allows for lines that come from a thread other than the test's.
  static void Sink(uint32_t level, const char* msg, void* user) {
    auto* self = static_cast<LogLines*>(user);
    std::lock_guard<std::mutex> g(self->m);
    self->lines.emplace_back(level, msg);
  }
  // Level and whole text must match: a line logged with a newline at its end has to be asked for
  // with it, as the GetAdaptersInfo one is.
  bool Has(uint32_t level, const std::string& text) {
    std::lock_guard<std::mutex> g(m);
    for (const auto& l : lines)
      if (l.first == level && l.second == text) return true;
    return false;
  }
  void Attach(DiscoveryManager& m) {
    m.Log()->cb = Sink;
    m.Log()->user = this;
  }
};

// The type may be a raw number and the addresses any text, so a case can describe adapters that
// the search has to leave out and addresses that are empty.
NetAdapter Adapter(int type, std::vector<std::pair<const char*, const char*>> addresses) {
  NetAdapter a;
  a.type = type;
  for (const auto& [addr, mask] : addresses) a.ipv4.append({QString::fromLatin1(addr), QString::fromLatin1(mask)});
  return a;
}

// inet_ntop reads network byte order, hence htonl: 0xC0A801FF comes out as 192.168.1.255.
QString Dotted(uint32_t host_order) {
  in_addr a{htonl(host_order)};
  char buf[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, buf, sizeof(buf));
  return QString::fromLatin1(buf);
}

// Runs the event loop until the condition holds or 20 s pass.
bool WaitFor(const std::function<bool()>& cond) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > 20000) return false;
    // Work queued for this thread runs only while events are processed; sleeping alone would leave
    // it waiting. A condition that already holds returns before any event is processed.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The MAC is aa, four zero bytes and mac_last, so 0xa1 matches a responder's host-id aa00000000a1.
// The key is cut at the size of its field, and a shorter one is followed by zero bytes.
rovend_registered_host_t Registration(uint8_t mac_last, const char* nickname, const char* key) {
  rovend_registered_host_t r{};
  r.target = ROVEND_TARGET_PS4_10;
  r.server_mac[0] = 0xaa;
  r.server_mac[5] = mac_last;
  std::strncpy(r.server_nickname, nickname, sizeof(r.server_nickname) - 1);
  std::memcpy(r.rp_regist_key, key, std::min(std::strlen(key), sizeof(r.rp_regist_key)));
  return r;
}

class DiscoveryTest : public client_test::ConfigFolderAppTest {
 protected:
  // Searches to both of the responder's ports (PS4 and PS5 searches reach the same socket unless ps5 is given).
  void Ports(const Responder& ps4, const Responder* ps5 = nullptr) {
    // The tests set the ports before they create a manager, so the first search already goes to
    // the responder.
    rovend_net_config()->discovery_port_ps4 = ps4.port();
    rovend_net_config()->discovery_port_ps5 = ps5 ? ps5->port() : ps4.port();
  }
  // The adapter that makes the IPv4 search's directed broadcast the loopback address itself.
  static NetAdapterList LoopbackAdapter() {
    NetAdapterList l;
    l.adapters.append(Adapter(NetAdapter::kEthernet, {{"127.0.0.1", "255.255.255.255"}}));
    return l;
  }

};

// GTEST_SKIP returns from the function it stands in, so this belongs directly in the test body,
// ahead of the first socket.
#define REQUIRE_PRIVATE_NET() \
  if (!g_private_net) GTEST_SKIP() << "needs root for a private network namespace"

TEST(DiscoveryAdapters, DirectedBroadcastList) {
  struct Case {
    const char* what;
    NetAdapterList adapters;
    std::vector<std::string> want;
  };
  NetAdapterList failed;
  failed.error = 12;
  std::vector<Case> cases = {
      {"no adapters", {}, {}},
      {"one Ethernet /24", {0, {Adapter(NetAdapter::kEthernet, {{"192.168.1.20", "255.255.255.0"}})}}, {"192.168.1.255"}},
      {"two adapters in one subnet give one address",
       {0,
        {Adapter(NetAdapter::kEthernet, {{"10.0.5.7", "255.255.0.0"}}),
         Adapter(NetAdapter::kWireless, {{"10.0.9.9", "255.255.0.0"}})}},
       {"10.0.255.255"}},
      {"0.0.0.0 and empty skipped, others in order",
       {0, {Adapter(NetAdapter::kWireless, {{"0.0.0.0", "0.0.0.0"}, {"", ""}, {"172.16.3.4", "255.255.255.252"}})}},
       {"172.16.3.7"}},
      {"loopback, tunnel and PPP left out",
       {0,
        {Adapter(1772, {{"127.0.0.1", "255.0.0.0"}}), Adapter(1065534, {{"10.8.0.2", "255.255.255.0"}}),
         Adapter(1512, {{"10.64.0.1", "255.255.255.255"}})}},
       {}},
      {"failed query", failed, {}},
  };
  for (const Case& c : cases) {
    LogLines log;
    rovend_log_t l{};
    rovend_log_init(&l, ROVEND_LOG_ALL, LogLines::Sink, &log);
    std::vector<std::string> got;
    for (uint32_t b : DirectedBroadcasts(c.adapters, &l)) got.push_back(Dotted(b).toStdString());
    EXPECT_EQ(got, c.want) << c.what;
    // Compared with the condition rather than with true, so the error line must appear for the
    // failed query and must be absent in the other cases.
    EXPECT_EQ(log.Has(ROVEND_LOG_ERROR, "GetAdaptersInfo failed with error: 12\n"), c.adapters.error == 12) << c.what;
  }
}

TEST(DiscoveryAdapters, SystemAdaptersKeepLoopbackOutOfTheSearch) {
  // Queries the machine's real adapters. If lo were reported as Ethernet, its address would enter
  // the search just as the one from LoopbackAdapter does.
  const NetAdapterList list = SystemNetAdapters();
  ASSERT_EQ(list.error, 0);
  for (const NetAdapter& a : list.adapters)
    if (a.name == QLatin1String("lo")) EXPECT_NE(a.type, NetAdapter::kEthernet);
}

TEST(DiscoveryHostMac, HostIdTexts) {
  struct Case {
    const char* id;
    const char* want;  // 12 hex digits, or all zeros
  };
  // Exactly 6 bytes are needed: 5 bytes, 8 bytes and an empty text give the all-zero MAC, not a
  // shortened or cut one. Letter case and colons make no difference.
  const Case cases[] = {
      {"AABBCCDDEEFF", "aabbccddeeff"},      {"aa:bb:cc:dd:ee:ff", "aabbccddeeff"},
      {"00d9d1aabbcc", "00d9d1aabbcc"},      {"aabbccddee", "000000000000"},
      {"aabbccddeeff0011", "000000000000"},  {"", "000000000000"},
  };
  for (const Case& c : cases) {
    DiscoveryHost h;
    h.host_id = QString::fromLatin1(c.id);
    EXPECT_EQ(h.GetHostMAC().ToString().toStdString(), c.want) << c.id;
  }
}

TEST_F(DiscoveryTest, OffWhileOffEmitsNothing) {
  DiscoveryManager m;
  int updates = 0;
  QObject::connect(&m, &DiscoveryManager::HostsUpdated, [&] { updates++; });
  m.SetActive(false);
  // Gives anything that SetActive might have queued the chance to run before the count is read.
  QCoreApplication::processEvents();
  EXPECT_EQ(updates, 0);
  EXPECT_FALSE(m.IPv4Active());
}

TEST_F(DiscoveryTest, NoAdapterWarnsAndSearchesThroughTheGlobalBroadcastAlone) {
  REQUIRE_PRIVATE_NET();
  Responder console;
  ASSERT_TRUE(console.ok());
  Ports(console);
  DiscoveryManager m;
  LogLines log;
  log.Attach(m);
  // Replaces the query of the system's adapters. With none, the search still counts as active and
  // only a warning is logged.
  m.SetAdapterSource([] { return NetAdapterList{}; });
  m.SetActive(true);
  EXPECT_TRUE(m.IPv4Active());
  EXPECT_TRUE(log.Has(ROVEND_LOG_WARNING, "No external broadcast addresses found!"));
  // Nothing is sent to the loopback console: no directed broadcast reaches it.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // With LoopbackAdapter the same responder would have been reached, so silence shows that no
  // directed broadcast was made up.
  EXPECT_TRUE(console.Received().empty());
}

TEST_F(DiscoveryTest, LanAnswersReplaceTheListAndSwitchingOffEmptiesIt) {
  REQUIRE_PRIVATE_NET();
  Responder console;
  ASSERT_TRUE(console.ok());
  console.SetAnswer(Responder::Answer(620, "aabbccddeeff", "Living room"));
  Ports(console);
  DiscoveryManager m;
  LogLines log;
  log.Attach(m);
  m.SetAdapterSource(LoopbackAdapter);
  int updates = 0;
  QObject::connect(&m, &DiscoveryManager::HostsUpdated, [&] { updates++; });
  m.SetActive(true);
  ASSERT_TRUE(m.IPv4Active());
  ASSERT_TRUE(WaitFor([&] { return m.GetHosts().size() == 1; }));
  DiscoveryHost h = m.GetHosts().at(0);
  EXPECT_EQ(h.host_addr, QStringLiteral("127.0.0.1"));
  EXPECT_EQ(h.host_name, QStringLiteral("Living room"));
  EXPECT_EQ(h.state, ROVEND_DISCOVERY_HOST_STATE_STANDBY);
  EXPECT_FALSE(h.ps5);
  EXPECT_EQ(h.host_request_port, 997);
  EXPECT_EQ(h.GetHostMAC().ToString(), QStringLiteral("aabbccddeeff"));
  EXPECT_GE(updates, 1);

  // A changed answer replaces the entry; the list holds the console once.
  console.SetAnswer(Responder::Answer(200, "aabbccddeeff", "Living room", true));
  // Both answers carry the same host-id. A second entry for it would keep the size above 1 and let
  // the wait run out.
  ASSERT_TRUE(WaitFor([&] {
    auto hosts = m.GetHosts();
    return hosts.size() == 1 && hosts[0].state == ROVEND_DISCOVERY_HOST_STATE_READY;
  }));
  // The new answer still says host-type:PS4, so it is the protocol version 00030010 that marks the
  // console as a PS5.
  EXPECT_TRUE(m.GetHosts().at(0).ps5);

  // On again while on: nothing new starts.
  m.SetActive(true);
  EXPECT_FALSE(log.Has(ROVEND_LOG_WARNING, "No external broadcast addresses found!"));

  // Runs what is still queued from earlier answers, so that the counter, cleared next, measures
  // the switching off alone.
  QCoreApplication::processEvents();
  updates = 0;
  m.SetActive(false);
  // Read without running the event loop: the one signal for the emptied list comes from within
  // SetActive(false). Switching off a second time adds none.
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(m.GetHosts().isEmpty());
  EXPECT_FALSE(m.IPv4Active());
  EXPECT_FALSE(m.IPv6Active());
  m.SetActive(false);
  EXPECT_EQ(updates, 1);
}

TEST_F(DiscoveryTest, SilentConsoleIsDroppedFromTheList) {
  REQUIRE_PRIVATE_NET();
  Responder console;
  ASSERT_TRUE(console.ok());
  console.SetAnswer(Responder::Answer(200, "aabbccddee01", "Den"));
  Ports(console);
  DiscoveryManager m;
  m.SetAdapterSource(LoopbackAdapter);
  m.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return m.GetHosts().size() == 1; }));
  // The console says nothing more, so the entry can only go because searches stay unanswered.
  console.SetAnswer("");
  ASSERT_TRUE(WaitFor([&] { return m.GetHosts().isEmpty(); }));
}

TEST_F(DiscoveryTest, ManualConsolesWatchedOnlyWhileRegistered) {
  REQUIRE_PRIVATE_NET();
  Responder console6(true);
  ASSERT_TRUE(console6.ok());
  console6.SetAnswer(Responder::Answer(200, "aa00000000a1", "Upstairs"));
  Ports(console6);
  Settings settings("p");
  const rovend_registered_host_t reg = Registration(0xa1, "Upstairs", "0badf00d");
  RegisteredHost registered(reg);

  // Declared after the settings and so destroyed before them, which keeps the pointer given to
  // SetSettings valid for the manager's whole life.
  DiscoveryManager m;
  m.SetAdapterSource([] { return NetAdapterList{}; });
  m.SetSettings(&settings);
  // Unregistered manual console, and a registered one while discovery is off: nothing watched.
  settings.SetManualHost(ManualHost(-1, QStringLiteral("::1"), false, HostMAC()));
  settings.SetManualHost(ManualHost(-1, QStringLiteral("::1"), true, registered.GetServerMAC()));
  EXPECT_EQ(m.ManualServiceCount(), 0);

  m.SetActive(true);
  EXPECT_EQ(m.ManualServiceCount(), 0);  // its registered console is not stored yet
  // Storing the registration is enough to start the watch: the count below changes at once,
  // without the event loop and without touching the manual entries.
  settings.AddRegisteredHost(registered);
  EXPECT_EQ(m.ManualServiceCount(), 1);  // one record per address
  ASSERT_TRUE(WaitFor([&] { return m.GetHosts().size() == 1; }));
  const DiscoveryHost h = m.GetHosts().at(0);
  EXPECT_EQ(h.host_addr, QStringLiteral("::1"));  // searched over IPv6
  EXPECT_EQ(h.host_name, QStringLiteral("Upstairs"));

  // It stops answering: gone after more than 3 missed pings, with HostsUpdated.
  int updates = 0;
  QObject::connect(&m, &DiscoveryManager::HostsUpdated, [&] { updates++; });
  console6.SetAnswer("");
  ASSERT_TRUE(WaitFor([&] { return m.GetHosts().isEmpty(); }));
  EXPECT_GE(updates, 1);

  // Deleting the registered console stops the watch.
  settings.RemoveRegisteredHost(registered.GetServerMAC());
  // Read right after the removal, so the manager has to follow the settings immediately here too.
  EXPECT_EQ(m.ManualServiceCount(), 0);
  m.SetActive(false);
}

TEST_F(DiscoveryTest, ManualConsoleAnsweringFromALanAddressIsListedOnce) {
  REQUIRE_PRIVATE_NET();
  Responder console;
  ASSERT_TRUE(console.ok());
  console.SetAnswer(Responder::Answer(200, "aa00000000a2", "Hall"));
  Ports(console);
  Settings settings("p");
  RegisteredHost registered(Registration(0xa2, "Hall", "0badf00d"));
  settings.AddRegisteredHost(registered);
  settings.SetManualHost(ManualHost(-1, QStringLiteral("127.0.0.1"), true, registered.GetServerMAC()));
  DiscoveryManager m;
  m.SetAdapterSource(LoopbackAdapter);
  m.SetSettings(&settings);
  m.SetActive(true);
  ASSERT_EQ(m.ManualServiceCount(), 1);
  // Both the LAN search and the manual watch see the console; it is listed once.
  ASSERT_TRUE(WaitFor([&] { return console.Received().size() >= 4 && !m.GetHosts().isEmpty(); }));
  // Leaves time for more answers to both searches, so that a second entry would have shown up by
  // the final check.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  QCoreApplication::processEvents();
  EXPECT_EQ(m.GetHosts().size(), 1);
}

TEST_F(DiscoveryTest, WakeupCredentialAndRefusedKeys) {
  REQUIRE_PRIVATE_NET();
  Responder ps4, ps5;
  ASSERT_TRUE(ps4.ok() && ps5.ok());
  // Separate ports for the two kinds, so the responder that gets a datagram shows which port the
  // last argument of SendWakeup chose.
  Ports(ps4, &ps5);
  DiscoveryManager m;  // discovery off: a temporary discovery object sends
  LogLines log;
  log.Attach(m);

  // The key is hex text filled up with zero bytes to 16 and goes out as a decimal number:
  // 0x0badf00d is 195948557.
  m.SendWakeup(QStringLiteral("127.0.0.1"), QByteArray("0badf00d") + QByteArray(8, '\0'), false);
  ASSERT_TRUE(ps4.WaitReceived(1));
  EXPECT_NE(ps4.Received()[0].find("user-credential:195948557\n"), std::string::npos);
  EXPECT_NE(ps4.Received()[0].find("device-discovery-protocol-version:00020020"), std::string::npos);

  m.SendWakeup(QStringLiteral("127.0.0.1"), QByteArray("1") + QByteArray(15, '\0'), true);
  ASSERT_TRUE(ps5.WaitReceived(1));
  EXPECT_NE(ps5.Received()[0].find("user-credential:1\n"), std::string::npos);
  EXPECT_NE(ps5.Received()[0].find("00030010"), std::string::npos);

  // In order: nine digits, although the value 0xbadf00d1 would still fit 32 bits; a zero byte in
  // front, which leaves no text before it; letters that are not hex digits; and no key at all.
  const QByteArray refused[] = {QByteArray("0badf00d1"), QByteArray(1, '\0') + "0badf00d", QByteArray("xyz"),
                                QByteArray()};
  for (const QByteArray& key : refused) {
    try {
      m.SendWakeup(QStringLiteral("127.0.0.1"), key, false);
      // Reached only when SendWakeup did not throw. An exception of another type is not caught
      // here and fails the test as well.
      ADD_FAILURE() << "accepted " << key.toHex().constData();
    } catch (const RovendException& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Invalid regist key"));
    }
  }
  EXPECT_TRUE(log.Has(ROVEND_LOG_ERROR, "DiscoveryManager got invalid regist key for wakeup"));
  try {
    // Names under .invalid are reserved and do not resolve, so this failure does not depend on the
    // network around the test.
    m.SendWakeup(QStringLiteral("no-such-host.invalid"), QByteArray("1"), false);
    ADD_FAILURE() << "unresolvable address accepted";
  } catch (const RovendException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Failed to send Packet: Network error"));
  }
  EXPECT_TRUE(WaitFor([&] { return !ps4.Received().empty() && !ps5.Received().empty(); }));
  // One datagram each since the start: the refused keys and the unresolved name sent nothing, and
  // with discovery off no searches mix in.
  EXPECT_EQ(ps4.Received().size(), 1u);
  EXPECT_EQ(ps5.Received().size(), 1u);
}

TEST_F(DiscoveryTest, WakeupOverIPv6ThroughTheRunningService) {
  REQUIRE_PRIVATE_NET();
  Responder console6(true);
  ASSERT_TRUE(console6.ok());
  Ports(console6);
  DiscoveryManager m;
  m.SetAdapterSource([] { return NetAdapterList{}; });
  m.SetActive(true);
  // The wake-up goes to an IPv6 address, so it is the IPv6 search that has to be running for this
  // test to mean anything.
  ASSERT_TRUE(m.IPv6Active());
  m.SendWakeup(QStringLiteral("::1"), QByteArray("abc"), false);
  ASSERT_TRUE(console6.WaitReceived(1));
  bool woke = false;
  // rfind from position 0 can match only at the very start, so this asks whether a datagram begins
  // with WAKEUP. The whole record is looked through because searches may have reached the same
  // socket.
  for (const std::string& d : console6.Received()) woke = woke || d.rfind("WAKEUP", 0) == 0;
  EXPECT_TRUE(woke);
  m.SetActive(false);
}

}  // namespace
