// The PC's local addresses and the page's QR code: the ranking and adapter tables, the address a peer reaches, the
// system's own interfaces inside a network namespace the test makes, and the QR code read back by a real decoder.
#include "lan_page/addresses.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using lan_page::Ipv4;
using lan_page::LocalAddress;

// The address must be a valid dotted IPv4 text, since the parsed result is dereferenced without a
// check.
LocalAddress entry(const char* name, const char* address, int prefix) {
  return {name, *lan_page::parse_ipv4(address), static_cast<std::uint8_t>(prefix)};
}

// Turns a list into one line, so a single string comparison checks both which entries are there
// and their order. An empty list gives "", and the prefix length is left out.
std::string listed(const std::vector<LocalAddress>& list) {
  std::string out;
  for (const auto& e : list) out += (out.empty() ? "" : ", ") + e.name + " " + lan_page::to_dotted(e.address);
  return out;
}

TEST(LanAddresses, Ranking) {
  // An empty route means that no default route is known; an empty expected text means that no
  // address is left after ranking.
  struct Case {
    const char* name;
    std::vector<LocalAddress> input;
    std::optional<const char*> route;
    const char* expected;
  };
  const Case cases[] = {
      {"real before the WSL adapter",
       {entry("vEthernet (WSL)", "172.28.16.1", 20), entry("Ethernet", "192.168.1.20", 24)},
       std::nullopt,
       "Ethernet 192.168.1.20, vEthernet (WSL) 172.28.16.1"},
      {"the default route first among real adapters",
       {entry("Ethernet", "10.0.0.5", 8), entry("Wi-Fi", "192.168.1.20", 24)},
       "192.168.1.20",
       "Wi-Fi 192.168.1.20, Ethernet 10.0.0.5"},
      {"link-local only when nothing is private",
       {entry("Ethernet", "8.8.4.4", 24), entry("Wi-Fi", "169.254.3.4", 16)},
       std::nullopt,
       "Wi-Fi 169.254.3.4"},
      {"a public address alone gives nothing", {entry("Ethernet", "8.8.4.4", 24)}, "8.8.4.4", ""},
      {"one address of two adapters stays with the better one",
       {entry("Tailscale", "192.168.1.20", 24), entry("Ethernet", "192.168.1.20", 24)},
       std::nullopt,
       "Ethernet 192.168.1.20"},
      {"172.32 is not private, 172.31 is",
       {entry("a", "172.32.0.1", 16), entry("b", "172.31.0.1", 16), entry("c", "172.15.0.1", 16)},
       std::nullopt,
       "b 172.31.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Ipv4> route;
    if (c.route) route = lan_page::parse_ipv4(*c.route);
    EXPECT_EQ(listed(lan_page::rank_addresses(c.input, route)), c.expected);
  }
}

// The preference order itself: real adapters first, the route's address first within each group, input order else.
TEST(LanAddresses, SortAddresses) {
  struct Case {
    const char* name;
    std::optional<const char*> route;
    const char* expected;
  };
  // The names test the adapter check at its edges: "Tunnel adapter" counts as virtual, while
  // "Ethernet tuned" and "Bridge" count as real.
  const std::vector<LocalAddress> input = {
      entry("vEthernet (Default Switch)", "172.20.0.1", 20), entry("Wi-Fi", "192.168.1.20", 24),
      entry("Tunnel adapter", "10.8.0.2", 24),              entry("Ethernet 2", "192.168.1.30", 24),
      entry("Tailscale", "100.64.0.1", 10),                 entry("Bridge", "192.168.2.1", 24),
      entry("Ethernet tuned", "192.168.3.1", 24),
  };
  const Case cases[] = {
      {"no route: the adapter test alone", std::nullopt,
       "Wi-Fi 192.168.1.20, Ethernet 2 192.168.1.30, Bridge 192.168.2.1, Ethernet tuned 192.168.3.1, "
       "vEthernet (Default Switch) 172.20.0.1, Tunnel adapter 10.8.0.2, Tailscale 100.64.0.1"},
      {"the route's real adapter first", "192.168.1.30",
       "Ethernet 2 192.168.1.30, Wi-Fi 192.168.1.20, Bridge 192.168.2.1, Ethernet tuned 192.168.3.1, "
       "vEthernet (Default Switch) 172.20.0.1, Tunnel adapter 10.8.0.2, Tailscale 100.64.0.1"},
      {"a virtual adapter on the route still follows every real one", "100.64.0.1",
       "Wi-Fi 192.168.1.20, Ethernet 2 192.168.1.30, Bridge 192.168.2.1, Ethernet tuned 192.168.3.1, "
       "Tailscale 100.64.0.1, vEthernet (Default Switch) 172.20.0.1, Tunnel adapter 10.8.0.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Ipv4> route;
    if (c.route) route = lan_page::parse_ipv4(*c.route);
    // The sort works in place, so each case needs its own copy of the shared input.
    auto list = input;
    lan_page::sort_addresses(list, route);
    EXPECT_EQ(listed(list), c.expected);
  }
  std::vector<LocalAddress> none;
  lan_page::sort_addresses(none, std::nullopt);
  EXPECT_TRUE(none.empty());
}

// An adapter without a name counts as real, so a system that reports none doesn't push its address
// to the back.
TEST(LanAddresses, VirtualAdapters) {
  for (const char* name : {"Tailscale", "ZeroTier One", "OpenVPN TAP-Windows6", "wg0", "rmnet_data0", "docker0",
                           "vEthernet (Default Switch)", "br-1a2b", "VirtualBox Host-Only Network"}) {
    EXPECT_TRUE(lan_page::is_virtual_adapter(name)) << name;
  }
  for (const char* name : {"Ethernet", "Wi-Fi", "eth0", "wlan0", ""}) EXPECT_FALSE(lan_page::is_virtual_adapter(name)) << name;
}

// A fixed machine: one Ethernet adapter 192.168.1.20/24 and a route source that the test sets.
std::optional<Ipv4> g_route;
// Shared by the tests below, and it keeps its value from one test to the next, as g_route does. A
// test that uses fake_source() must therefore set or reset both first.
std::vector<LocalAddress> g_interfaces;

// The two functions read the globals at each call, so a source made once follows later changes of
// them. The route function ignores its target and gives the same answer for any destination.
lan_page::AddressSource fake_source() {
  return {[] { return g_interfaces; }, [](const Ipv4&) { return g_route; }};
}

TEST(LanAddresses, AddressForAPeer) {
  g_interfaces = {entry("Ethernet", "192.168.1.20", 24)};
  g_route = lan_page::parse_ipv4("192.168.1.20");
  auto src = fake_source();
  // A port and surrounding blanks are accepted. A host name or a malformed port is not an error
  // either: the caller still gets an address to show.
  EXPECT_EQ(lan_page::local_address_for("192.168.1.50:8080", src), "192.168.1.20");
  EXPECT_EQ(lan_page::local_address_for(" 192.168.1.50 ", src), "192.168.1.20");
  EXPECT_EQ(lan_page::local_address_for("tv.local", src), "192.168.1.20");
  EXPECT_EQ(lan_page::local_address_for("192.168.1.50:x", src), "192.168.1.20");

  // 10.9.9.9 on no adapter's network: the route source when it is private or link-local, else the primary address.
  g_route = lan_page::parse_ipv4("10.1.1.1");
  EXPECT_EQ(lan_page::local_address_for("10.9.9.9", src), "10.1.1.1");
  // This route source is public, so the answer falls back to the Ethernet address.
  g_route = lan_page::parse_ipv4("8.8.4.4");
  EXPECT_EQ(lan_page::local_address_for("10.9.9.9", src), "192.168.1.20");

  // Only a public address: no list, the route source stands in; nothing at all without a route.
  g_interfaces = {entry("Ethernet", "8.8.4.4", 24)};
  EXPECT_TRUE(lan_page::local_addresses(src).empty());
  // primary_address can thus give a public address that local_addresses would never list.
  EXPECT_EQ(lan_page::primary_address(src), "8.8.4.4");
  g_route.reset();
  EXPECT_EQ(lan_page::primary_address(src), std::nullopt);
}

// Goes through three states of one server: running gives the URL and the QR code, stopped with an
// error gives the error alone, and switched off gives nothing.
TEST(LanAddresses, InfoFollowsTheServer) {
  g_interfaces = {entry("Ethernet", "192.168.1.20", 24)};
  // Without a route the address in the URL has to come from the interface list.
  g_route.reset();
  config::Config c;
  c.lan_page = true;
  c.lan_port = 8791;
  lan_page::LanServerState state;
  state.running = true;
  auto i = lan_page::info(c, state, fake_source());
  EXPECT_EQ(i.url, "http://192.168.1.20:8791/");
  ASSERT_TRUE(i.qr);
  EXPECT_TRUE(i.qr->starts_with("<svg"));
  EXPECT_FALSE(i.error);

  state.running = false;
  state.error.set("port 8791: Address already in use");
  i = lan_page::info(c, state, fake_source());
  EXPECT_FALSE(i.url || i.qr);
  EXPECT_EQ(i.error, "port 8791: Address already in use");

  // The state still holds the port error from the step before; the setting being off must hide it.
  c.lan_page = false;
  i = lan_page::info(c, state, fake_source());
  EXPECT_FALSE(i.url || i.qr || i.error);
}

// Collects the command's standard output until it ends. A command that can't be started gives "",
// and the exit status is not looked at, so callers judge by the text.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

TEST(LanAddresses, QrCodeReadsBackAsTheUrl) {
  if (std::system("command -v rsvg-convert >/dev/null && command -v zbarimg >/dev/null") != 0) {
    GTEST_SKIP() << "rsvg-convert and zbarimg are needed (librsvg2-bin, zbar-tools)";
  }
  // The process id in the name keeps test runs at the same time out of each other's files.
  auto dir = std::filesystem::temp_directory_path() / ("lan_qr_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (std::string url : {"http://192.168.1.20:8791/", "http://10.255.255.254:65535/"}) {
    SCOPED_TRACE(url);
    auto svg = lan_page::qr_svg(url);
    ASSERT_TRUE(svg);
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before rsvg-convert opens it.
    std::ofstream(dir / "qr.svg") << *svg;
    ASSERT_EQ(std::system(("rsvg-convert -o " + (dir / "qr.png").string() + " " + (dir / "qr.svg").string()).c_str()), 0);
    EXPECT_EQ(run("zbarimg -q --raw " + (dir / "qr.png").string()), url + "\n");
    // The picture is at least 180 pixels wide.
    auto w = svg->find("width=\"");
    // Skips the seven characters of width=" and lets stoi stop at the first character that is not
    // a digit.
    EXPECT_GE(std::stoi(svg->substr(w + 7)), 180);
  }
  std::filesystem::remove_all(dir);
}

// The system's own interfaces inside a network namespace of the test's own: eth0 192.168.1.20/24 with the default
// route, a tunnel wg0 and a bridge docker0. Nothing is sent: the route source only connects a UDP socket.
TEST(LanAddresses, SystemInterfacesInANamespace) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
  // The child reports through this pipe, because a failed expectation inside it would not reach
  // the parent's test result.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The new namespace must stay in a child, or the rest of the test program would lose its
  // network. The child leaves by _exit, so it neither goes on with other tests nor runs the
  // parent's exit handlers.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    if (::unshare(CLONE_NEWNET) != 0) {
      out = "no namespace";
    } else {
      // Asked before any device is added: a fresh namespace has only a loopback interface that is
      // down, so there is no address and no route yet.
      auto empty = lan_page::local_addresses();
      auto primary = lan_page::primary_address();
      out += "empty: " + listed(empty) + " primary " + primary.value_or("none") + "\n";
      // The && chain stops at the first failing command and makes rc nonzero. peer0 is raised as
      // well because a veth end has carrier only while its peer is up.
      int rc = std::system(
          "ip link add eth0 type veth peer name peer0 && ip link add docker0 type bridge && "
          "ip tuntap add wg0 mode tun && ip addr add 192.168.1.20/24 dev eth0 && ip link set eth0 up && "
          "ip link set peer0 up && ip route add default via 192.168.1.1 dev eth0 && "
          "ip addr add 10.7.0.2/24 dev wg0 && ip link set wg0 up && ip addr add 172.17.0.1/16 dev docker0 && "
          "ip link set docker0 up");
      if (rc != 0) {
        // Replaces the text gathered so far instead of adding to it, since the parent compares the
        // whole message to decide on a skip.
        out = "ip failed";
      } else {
        auto route = lan_page::route_source_address({8, 8, 8, 8});
        out += "list: " + listed(lan_page::local_addresses()) + "\n";
        out += "primary " + lan_page::primary_address().value_or("none") + "\n";
        out += "route " + (route ? lan_page::to_dotted(*route) : std::string("none")) + "\n";
      }
    }
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has closed its own write end by now. With it open, read would never report the end
  // of the stream and the loop below would hang.
  std::string got;
  char buf[1024];
  // Zero ends the loop, but an error is -1, which counts as true, hence the check inside.
  while (ssize_t n = ::read(fds[0], buf, sizeof buf)) {
    if (n < 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // The child is waited for only after its output is read to the end, so it can't be stuck on a
  // full pipe while the parent waits.
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (got == "no namespace" || got == "ip failed") GTEST_SKIP() << got;
  // The two blanks after "empty:" enclose an empty list. docker0 and wg0 are virtual and follow
  // eth0, though they are still listed.
  EXPECT_EQ(got,
            "empty:  primary none\n"
            "list: eth0 192.168.1.20, docker0 172.17.0.1, wg0 10.7.0.2\n"
            "primary 192.168.1.20\n"
            "route 192.168.1.20\n");
}

}  // namespace
