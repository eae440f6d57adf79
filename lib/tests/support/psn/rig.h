// The network of the internet-play tests, made of network namespaces by the test and removed at its end; nothing in
// it is routed out of the machine.
//
// The NAT form: home (the client, 192.168.1.10 on an Ethernet-type veth) behind router A (nftables masquerade that
// keeps ports, or allocates them at random; new connections from outside dropped), the outside network
// (198.51.100.0/24 towards A, 203.0.113.0/24 towards B) with coturn as STUN server on 198.51.100.2 to .5, and the
// console (10.0.0.2) behind router B. miniupnpd can run in router A as the home gateway.
// The flat form: one namespace whose loopback holds 192.168.1.20-23, 203.0.113.1 and 203.0.113.7, with an
// Ethernet adapter at 192.168.1.10, for tests that need addresses but no routers.
//
//   std::string why;
//   auto rig = psn_fake::Rig::make({}, why);
//   if (!rig) GTEST_SKIP() << why;
//   rig->in(rig->home(), [&] { ... the client's code ... });   // threads started there stay there
#pragma once

#include "support/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace psn_fake {

struct RigOptions {
  bool nat = true;               // false: the flat form
  bool random_ports = false;     // router A picks a random port for each mapping
  bool console_forward = false;  // router B forwards the console's ports from outside
  std::array<uint16_t, 2> console_ports{9303, 9304};
  bool upnp = false;  // miniupnpd in router A
  bool stun = true;   // coturn in the outside network
};

class Rig {
 public:
  static constexpr const char* kHome = "192.168.1.10";
  static constexpr const char* kRouterAWan = "198.51.100.1";
  // Router A's outside address when miniupnpd runs there: miniupnpd refuses to serve from a reserved address such as
  // 198.51.100.1 (the namespaces route nowhere, so the address reaches nothing real).
  static constexpr const char* kRouterAWanUpnp = "11.2.3.1";
  static constexpr const char* kStunHosts[4] = {"198.51.100.2", "198.51.100.3", "198.51.100.4", "198.51.100.5"};
  static constexpr const char* kRouterBWan = "203.0.113.1";
  static constexpr const char* kConsole = "10.0.0.2";

  static std::unique_ptr<Rig> make(RigOptions options, std::string& why) {
    if (::geteuid() != 0 || !test_support::sh("ip -V") || !test_support::sh("nft --version")) {
      why = "the internet-play network needs root, the ip tool and nft";
      return nullptr;
    }
    std::unique_ptr<Rig> rig(new Rig(options));
    if (!rig->build(why)) return nullptr;
    return rig;
  }
  ~Rig() {
    for (pid_t pid : children_) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) test_support::sh("ip netns del " + *it);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  const std::string& home() const { return home_; }
  const std::string& router_a() const { return ra_; }
  const std::string& outside() const { return out_; }
  const std::string& console() const { return con_; }
  const std::string& flat() const { return home_; }

  // Runs f on a thread inside the namespace and waits for it.
  bool in(const std::string& ns, const std::function<void()>& f) const { return test_support::in_netns(ns, f); }
  // A command's output inside a namespace.
  std::string output(const std::string& ns, const std::string& command) const {
    std::string out;
    FILE* p = ::popen(("ip netns exec " + ns + " " + command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
  }

 private:
  explicit Rig(RigOptions o) : o_(o) {
    id_ = std::to_string(::getpid() % 1000000);
    std::string p = "hp" + id_;
    home_ = p + "home";
    ra_ = p + "ra";
    out_ = p + "out";
    rb_ = p + "rb";
    con_ = p + "con";
    dir_ = std::filesystem::temp_directory_path() / ("hp-rig-" + id_);
  }

  bool run(const std::vector<std::string>& commands, std::string& why) {
    for (const std::string& c : commands) {
      if (!test_support::sh(c)) {
        why = "cannot set up the network: " + c;
        return false;
      }
    }
    return true;
  }
  bool add_ns(const std::string& ns, std::string& why) {
    test_support::sh("ip netns del " + ns);
    if (!test_support::sh("ip netns add " + ns)) {
      why = "network namespaces cannot be made here";
      return false;
    }
    made_.push_back(ns);
    return run({"ip -n " + ns + " link set lo up"}, why);
  }
  // A veth pair between two namespaces, each end with its address.
  bool link(const std::string& a, const std::string& ifa, const std::string& addr_a, const std::string& b,
            const std::string& ifb, const std::string& addr_b, std::string& why) {
    return run({"ip link add " + ifa + " type veth peer name " + ifb, "ip link set " + ifa + " netns " + a,
                "ip link set " + ifb + " netns " + b, "ip -n " + a + " addr add " + addr_a + " dev " + ifa,
                "ip -n " + b + " addr add " + addr_b + " dev " + ifb, "ip -n " + a + " link set " + ifa + " up",
                "ip -n " + b + " link set " + ifb + " up"},
               why);
  }
  bool nft(const std::string& ns, const std::string& ruleset, std::string& why) {
    std::filesystem::create_directories(dir_);
    std::filesystem::path file = dir_ / (ns + ".nft");
    std::ofstream(file) << ruleset;
    return run({"ip netns exec " + ns + " nft -f " + file.string()}, why);
  }
  bool spawn(const std::string& ns, std::vector<std::string> args) {
    std::vector<std::string> all = {"ip", "netns", "exec", ns};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "ip", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    children_.push_back(pid);
    return true;
  }
  // Waits until a STUN server answers a binding request, asked from inside a namespace.
  bool stun_answers(const std::string& ns, const char* host) const {
    bool answered = false;
    in(ns, [&] {
      int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(3478);
      inet_pton(AF_INET, host, &a.sin_addr);
      const unsigned char req[20] = {0, 1, 0, 0, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!answered && std::chrono::steady_clock::now() < end) {
        ::sendto(fd, req, sizeof(req), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) answered = true;
      }
      ::close(fd);
    });
    return answered;
  }

  bool build(std::string& why) {
    const std::string p = "hp" + id_;
    if (!o_.nat) {
      if (!add_ns(home_, why)) return false;
      std::vector<std::string> c;
      for (const char* a :
           {"192.168.1.20", "192.168.1.21", "192.168.1.22", "192.168.1.23", "203.0.113.1", "203.0.113.7"})
        c.push_back("ip -n " + home_ + " addr add " + a + "/32 dev lo");
      // (a veth pair with both ends inside: the dummy driver is not everywhere)
      c.push_back("ip -n " + home_ + " link add " + p + "d0 type veth peer name " + p + "d1");
      c.push_back("ip -n " + home_ + " addr add 192.168.1.10/24 dev " + p + "d0");
      c.push_back("ip -n " + home_ + " link set " + p + "d0 up");
      c.push_back("ip -n " + home_ + " link set " + p + "d1 up");
      return run(c, why);
    }
    for (const std::string& ns : {home_, ra_, out_, rb_, con_})
      if (!add_ns(ns, why)) return false;
    const std::string h0 = p + "h0", a0 = p + "a0", a1 = p + "a1", o0 = p + "o0", o1 = p + "o1", b1 = p + "b1",
                      b0 = p + "b0", c0 = p + "c0";
    if (!link(home_, h0, "192.168.1.10/24", ra_, a0, "192.168.1.1/24", why) ||
        !link(ra_, a1, o_.upnp ? "11.2.3.1/24" : "198.51.100.1/24", out_, o0,
              o_.upnp ? "11.2.3.2/24" : "198.51.100.2/24", why) ||
        !link(out_, o1, "203.0.113.2/24", rb_, b1, "203.0.113.1/24", why) ||
        !link(rb_, b0, "10.0.0.1/24", con_, c0, "10.0.0.2/24", why))
      return false;
    std::vector<std::string> c = {
        "ip -n " + home_ + " route add default via 192.168.1.1",
        "ip -n " + ra_ + " route add default via " + (o_.upnp ? "11.2.3.2" : "198.51.100.2"),
        "ip -n " + rb_ + " route add default via 203.0.113.2",
        "ip -n " + con_ + " route add default via 10.0.0.1",
        "ip netns exec " + ra_ + " sysctl -qw net.ipv4.ip_forward=1",
        "ip netns exec " + out_ + " sysctl -qw net.ipv4.ip_forward=1",
        "ip netns exec " + rb_ + " sysctl -qw net.ipv4.ip_forward=1",
    };
    for (int i = o_.upnp ? 0 : 1; i < 4; i++)
      c.push_back("ip -n " + out_ + " addr add " + kStunHosts[i] + "/24 dev " + o0);
    if (!run(c, why)) return false;

    // Router A: masquerade on its outside link; what comes in new from outside is dropped (and so leaves no
    // connection-tracking entry behind). The UPnP chains are the ones miniupnpd fills.
    std::string masq = std::string("masquerade") + (o_.random_ports ? " fully-random" : "");
    std::string ra =
        "table inet filter {\n"
        "  chain input { type filter hook input priority 0; policy accept; iifname \"" +
        a1 +
        "\" ct state new drop; }\n"
        "  chain forward { type filter hook forward priority 0; policy accept; jump miniupnpd;"
        " iifname \"" +
        a1 + "\" ct state new ct status dnat accept; iifname \"" + a1 +
        "\" ct state new drop; }\n"
        "  chain miniupnpd { }\n"
        "  chain prerouting { type nat hook prerouting priority -100; policy accept; jump "
        "prerouting_miniupnpd; }\n"
        "  chain postrouting { type nat hook postrouting priority 100; policy accept; jump "
        "postrouting_miniupnpd; oifname \"" +
        a1 + "\" " + masq +
        "; }\n"
        "  chain prerouting_miniupnpd { }\n"
        "  chain postrouting_miniupnpd { }\n"
        "}\n";
    std::string forward;
    if (o_.console_forward)
      forward = "  chain prerouting { type nat hook prerouting priority -100; policy accept; iifname \"" + b1 +
                "\" udp dport { " + std::to_string(o_.console_ports[0]) + ", " + std::to_string(o_.console_ports[1]) +
                " } dnat ip to 10.0.0.2; }\n";
    std::string rb =
        "table inet rig {\n"
        "  chain input { type filter hook input priority 0; policy accept; iifname \"" +
        b1 +
        "\" ct state new drop; }\n"
        "  chain forward { type filter hook forward priority 0; policy accept; iifname \"" +
        b1 + "\" ct state new ct status dnat accept; iifname \"" + b1 + "\" ct state new drop; }\n" + forward +
        "  chain postrouting { type nat hook postrouting priority 100; policy accept; oifname \"" + b1 +
        "\" masquerade; }\n"
        "}\n";
    if (!nft(ra_, ra, why) || !nft(rb_, rb, why)) return false;

    if (o_.stun) {
      std::vector<std::string> args = {"turnserver",       "--stun-only", "--no-cli",   "--no-tls", "--no-dtls",
                                       "--listening-port", "3478",        "--log-file", "stdout",   "--no-auth"};
      for (const char* h : kStunHosts) {
        args.push_back("-L");
        args.push_back(h);
      }
      if (!spawn(out_, args)) {
        why = "cannot start coturn";
        return false;
      }
      for (const char* h : kStunHosts) {
        if (!stun_answers(out_, h)) {
          why = std::string("coturn does not answer on ") + h;
          return false;
        }
      }
    }
    if (o_.upnp && !start_upnp(a0, a1, why)) return false;
    return true;
  }

  bool start_upnp(const std::string& lan, const std::string& wan, std::string& why) {
    std::filesystem::create_directories(dir_);
    std::filesystem::path conf = dir_ / "miniupnpd.conf";
    std::ofstream(conf) << "ext_ifname=" << wan << "\nlistening_ip=" << lan
                        << "\nport=0\nenable_natpmp=no\nenable_upnp=yes\nsecure_mode=yes\nsystem_uptime=yes\n"
                           "notify_interval=60\nclean_ruleset_interval=0\n"
                           "uuid=3e1a4b2c-5d6e-4f70-8a9b-0c1d2e3f4a5b\n"
                           "upnp_table_name=filter\nupnp_nat_table_name=filter\n"
                           "allow 1024-65535 192.168.1.0/24 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n";
    if (!spawn(ra_, {"miniupnpd", "-d", "-f", conf.string(), "-P", (dir_ / "miniupnpd.pid").string()})) {
      why = "cannot start miniupnpd";
      return false;
    }
    // ready once it listens for SSDP searches and on its HTTP port
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      std::string udp = output(ra_, "ss -lnu"), tcp = output(ra_, "ss -lnt");
      if (udp.find(":1900 ") != std::string::npos && tcp.find("LISTEN") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "miniupnpd did not start listening";
    return false;
  }

  RigOptions o_;
  std::string id_, home_, ra_, out_, rb_, con_;
  std::filesystem::path dir_;
  std::vector<std::string> made_;
  std::vector<pid_t> children_;
};

}  // namespace psn_fake
