// Watched manual consoles under churn: four consoles on loopback flip between ready and standby at every ping while
// the GUI thread reads the list and adds and removes manual entries (each removal stops a watch and its thread). Also
// built under ThreadSanitizer (client_discovery_tsan), whose view covers the records' locks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "discovery/discoverymanager.h"
#include "rovend/netconfig.h"
#include "settings/settings.h"
#include "support/config_folder.h"

namespace {

// A private network namespace with loopback up (root only): no search leaves the machine.
bool EnterPrivateNetwork() {
  static const bool entered = [] {
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) return false;
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    ioctl(s, SIOCGIFFLAGS, &ifr);
    ifr.ifr_flags |= IFF_UP;
    const bool up = ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    close(s);
    return up;
  }();
  return entered;
}

// One console on 127.0.0.<n>: answers every search, alternately ready and in standby.
class FlippingConsole {
 public:
  FlippingConsole(int n, uint16_t port) : n_(n) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7f000000u | uint32_t(n));
    a.sin_port = htons(port);
    socklen_t len = sizeof(a);
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
          getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    port_ = ntohs(a.sin_port);
    timeval tv{0, 20000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    thread_ = std::thread([this] { Run(); });
  }
  ~FlippingConsole() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  int answers() const { return answers_; }

 private:
  void Run() {
    char buf[512];
    while (!stop_) {
      sockaddr_in from{};
      socklen_t len = sizeof(from);
      if (recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len) <= 0) continue;
      const bool ready = answers_++ % 2 == 0;
      char id[16];
      std::snprintf(id, sizeof(id), "aa00000000%02x", n_);
      const std::string answer = std::string("HTTP/1.1 ") + (ready ? "200 Ok" : "620 Server Standby") +
                                 "\nhost-id:" + id + "\nhost-type:PS4\nhost-name:Console " + std::to_string(n_) +
                                 "\nhost-request-port:997\ndevice-discovery-protocol-version:00020020\n"
                                 "system-version:09000000\n";
      sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }

  int n_;
  int fd_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> answers_{0};
  std::thread thread_;
};

HostMAC Mac(int n) {
  const uint8_t b[6] = {0xaa, 0, 0, 0, 0, uint8_t(n)};
  return HostMAC(b);
}

TEST(ManualConsoleStress, ListReadsAndWatchChurnWhileConsolesAnswer) {
  if (!EnterPrivateNetwork()) GTEST_SKIP() << "needs root for a private network namespace";
  static int argc = 1;
  static char name[] = "manual_stress";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  client_test::ConfigFolder folder;
  ASSERT_TRUE(folder.Make("rovend-manual-stress"));

  std::vector<std::unique_ptr<FlippingConsole>> consoles;
  consoles.push_back(std::make_unique<FlippingConsole>(1, 0));
  ASSERT_TRUE(consoles[0]->ok());
  const uint16_t port = consoles[0]->port();
  for (int n = 2; n <= 4; n++) {
    consoles.push_back(std::make_unique<FlippingConsole>(n, port));
    ASSERT_TRUE(consoles.back()->ok()) << n;
  }
  rovend_net_config()->discovery_port_ps4 = port;
  rovend_net_config()->discovery_port_ps5 = port;

  {
    Settings settings(QStringLiteral("stress"));
    std::vector<int> ids(5, -1);
    for (int n = 1; n <= 4; n++) {
      rovend_registered_host_t r{};
      r.target = ROVEND_TARGET_PS4_10;
      std::memcpy(r.server_mac, Mac(n).GetMAC(), 6);
      std::snprintf(r.server_nickname, sizeof(r.server_nickname), "Console %d", n);
      settings.AddRegisteredHost(RegisteredHost(r));
      ids[n] = settings.SetManualHost(ManualHost(-1, QStringLiteral("127.0.0.%1").arg(n), true, Mac(n)));
    }
    DiscoveryManager manager;
    manager.SetAdapterSource([] { return NetAdapterList{}; });
    manager.SetSettings(&settings);
    manager.SetActive(true);
    ASSERT_EQ(manager.ManualServiceCount(), 4);

    std::set<QString> names;
    int reads = 0;
    QElapsedTimer t;
    t.start();
    qint64 next_churn = 1200;
    int churned = 0;
    // Runs until the steady consoles answered several times, the churned one answered too and its watch was made
    // and stopped a few times, or a generous deadline passes.
    auto answered = [&] {
      for (int i = 0; i < 3; i++)
        if (consoles[i]->answers() < 6) return false;
      return consoles[3]->answers() > 0;
    };
    while ((!answered() || churned < 4) && t.elapsed() < 60000) {
      for (const DiscoveryHost& h : manager.GetHosts()) names.insert(h.host_name);
      reads++;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (t.elapsed() >= next_churn) {
        // Console 4's watch goes and comes back: its record and thread are made and stopped while the others run.
        const int n = 4;
        if (ids[n] >= 0) {
          settings.RemoveManualHost(ids[n]);
          ids[n] = -1;
        } else {
          ids[n] = settings.SetManualHost(ManualHost(-1, QStringLiteral("127.0.0.%1").arg(n), true, Mac(n)));
        }
        churned++;
        // Watched long enough for a few pings, gone only briefly.
        next_churn = t.elapsed() + (ids[n] >= 0 ? 1200 : 200);
      }
    }
    EXPECT_TRUE(answered());
    EXPECT_GE(churned, 4);
    EXPECT_GT(reads, 0);
    for (const QString& n : names) EXPECT_TRUE(n.startsWith(QStringLiteral("Console "))) << n.toStdString();
    EXPECT_GE(names.size(), 3u);
    manager.SetActive(false);
    EXPECT_EQ(manager.ManualServiceCount(), 0);
  }
}

}  // namespace
