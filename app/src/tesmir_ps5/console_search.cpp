/*
 * Sends a UDP request over IPv4 and collects the parsed replies until a time span ends.
 * search_consoles owns one socket and alternates between resending to its targets and waiting
 * briefly for a datagram. Each datagram goes with its sender's address to parse_answer, which
 * turns it into a record or rejects it. The first accepted reply of an address is kept and later
 * ones are dropped, even if their status differs.
 */
#include "tesmir_ps5/console_search.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "text/text.h"

namespace tesmir_ps5 {

namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

// Gives none for text that is not a dotted IPv4 address, such as a host name or an empty text, so
// search_consoles simply skips that target.
std::optional<sockaddr_in> ipv4(std::string_view text, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  const std::string s(text);
  if (::inet_pton(AF_INET, s.c_str(), &a.sin_addr) != 1) return std::nullopt;
  return a;
}

}  // namespace

std::optional<DiscoveredConsole> parse_answer(std::string_view datagram, std::string host) {
  const std::string text = text::to_utf8(text::chars(datagram));
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  while (true) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Even an empty datagram adds one empty line, so lines[0] below always exists.
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  DiscoveredConsole c;
  if (lines[0].find(" 200") != std::string_view::npos) {
    c.status = "on";
  } else if (lines[0].find(" 620") != std::string_view::npos) {
    c.status = "standby";
  } else {
    return std::nullopt;
  }
  std::map<std::string, std::string, std::less<>> fields;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    // A repeated field keeps its last value. The split is at the first colon, so a value may
    // contain colons itself.
    fields[std::string(text::trim_ascii(lines[i].substr(0, colon)))] =
        std::string(text::trim_ascii(lines[i].substr(colon + 1)));
  }
  const auto type = fields.find("host-type");
  if (type == fields.end() || !equals_ascii_nocase(type->second, "ps5")) return std::nullopt;
  c.host = std::move(host);
  const auto name = fields.find("host-name");
  c.name = name == fields.end() || name->second.empty() ? "PS5" : name->second;
  if (const auto id = fields.find("host-id"); id != fields.end()) c.id = id->second;
  return c;
}

std::vector<DiscoveredConsole> search_consoles(std::string_view known, const SearchLimits& limits) {
  std::vector<DiscoveredConsole> found;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return found;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  // Port 0 lets the system choose a free local port, where the replies then arrive.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    ::close(fd);
    return found;
  }
  const int on = 1;
  (void)::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  // 200 ms becomes 0 s and 200000 µs. A zero timeout would mean waiting without end, and the
  // deadline would go unchecked until something arrived.
  timeval tv{};
  tv.tv_sec = limits.read.count() / 1000;
  tv.tv_usec = (limits.read.count() % 1000) * 1000;
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);

  std::vector<sockaddr_in> targets;
  if (auto b = ipv4(limits.broadcast, limits.port)) targets.push_back(*b);
  if (auto k = ipv4(known, limits.port)) targets.push_back(*k);

  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + limits.span;
  auto next_send = clock::now();
  char buf[2048];
  // The deadline is tested between receives, so the search can overrun by about one read timeout.
  // With the defaults the request goes out at roughly 0, 600 and 1200 ms.
  while (clock::now() < deadline) {
    if (clock::now() >= next_send) {
      for (const sockaddr_in& t : targets) {
        (void)::sendto(fd, kSearchRequest.data(), kSearchRequest.size(), 0, reinterpret_cast<const sockaddr*>(&t),
                       sizeof t);
      }
      next_send = clock::now() + limits.resend;
    }
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    // A read timeout lands here too; it is the normal way back to the resend check.
    if (n < 0 || from.ss_family != AF_INET) continue;
    char addr[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(from).sin_addr, addr, sizeof addr);
    auto c = parse_answer(std::string_view(buf, static_cast<std::size_t>(n)), addr);
    if (!c) continue;
    if (std::none_of(found.begin(), found.end(), [&](const DiscoveredConsole& f) { return f.host == c->host; })) {
      found.push_back(std::move(*c));
    }
  }
  ::close(fd);
  return found;
}

}  // namespace tesmir_ps5
