#include "xbox/transport/sdp.h"

#include <arpa/inet.h>

#include <charconv>

#include "json/reader.h"
#include "xbox/lib/request.h"
#include "text/text.h"

namespace xbox::transport {

namespace {

constexpr std::string_view kFec = "useinbandfec=1";
constexpr std::uint16_t kXboxPort = 3074;
constexpr std::uint16_t kFallbackPort = 9002;

std::optional<std::uint16_t> read_port(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::uint16_t out = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

std::string dotted(const std::array<std::uint8_t, 4>& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t sp = s.find(' ');
    out.push_back(s.substr(0, sp));
    if (sp == std::string_view::npos) return out;
    s.remove_prefix(sp + 1);
  }
}

bool is_blank(std::string_view s) {
  for (const char c : s) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  }
  return true;
}

}  // namespace

std::string add_opus_stereo(std::string_view sdp) {
  if (sdp.find("stereo=1") != std::string_view::npos) return std::string(sdp);
  std::string out;
  out.reserve(sdp.size() + 32);
  for (;;) {
    const std::size_t at = sdp.find(kFec);
    if (at == std::string_view::npos) break;
    out.append(sdp.substr(0, at + kFec.size()));
    out += ";stereo=1";
    sdp.remove_prefix(at + kFec.size());
  }
  out.append(sdp);
  return out;
}

Result<std::vector<IceCandidate>> parse_candidate_answer(std::string_view text) {
  json::Reader r(text);
  json::Reader::Seq seq;
  std::vector<IceCandidate> out;
  if (!r.begin_array("a sequence")) return lib::unexpected_answer(r.take_error());
  for (int k; (k = r.next_element(seq)) != 0;) {
    if (k < 0) return lib::unexpected_answer(r.take_error());
    json::Value element;
    if (!r.read_value(element)) return lib::unexpected_answer(r.take_error());
    out.push_back(home::parse_candidates(element));
  }
  if (!r.end_array() || !r.finish()) return lib::unexpected_answer(r.take_error());
  return out;
}

std::optional<TeredoAddress> parse_teredo(std::string_view address) {
  if (const std::size_t zone = address.find('%'); zone != std::string_view::npos) address = address.substr(0, zone);
  while (!address.empty() && (address.front() == '[' || address.front() == ']')) address.remove_prefix(1);
  while (!address.empty() && (address.back() == '[' || address.back() == ']')) address.remove_suffix(1);
  const std::string text(address);
  std::uint8_t b[16] = {};
  if (::inet_pton(AF_INET6, text.c_str(), b) != 1) return std::nullopt;
  if (b[0] != 0x20 || b[1] != 0x01 || b[2] != 0 || b[3] != 0) return std::nullopt;
  TeredoAddress t;
  for (int i = 0; i < 4; ++i) {
    t.server[i] = b[4 + i];
    t.client[i] = static_cast<std::uint8_t>(b[12 + i] ^ 0xFF);
  }
  t.port = static_cast<std::uint16_t>(((b[10] << 8) | b[11]) ^ 0xFFFF);
  return t;
}

std::vector<IceCandidate> expand_teredo_candidates(std::vector<IceCandidate> list) {
  std::vector<IceCandidate> out;
  out.reserve(list.size());
  unsigned foundation = 100;
  for (IceCandidate& c : list) {
    std::string_view line = c.candidate;
    while (line.starts_with("a=")) line.remove_prefix(2);
    const std::vector<std::string_view> fields = split_spaces(line);
    std::optional<TeredoAddress> teredo;
    std::uint16_t port = kFallbackPort;
    if (fields.size() >= 6) {
      teredo = parse_teredo(fields[4]);
      port = read_port(fields[5]).value_or(kFallbackPort);
    }
    const std::string mid = c.sdpMid;
    const std::uint16_t index = c.sdpMLineIndex;
    out.push_back(std::move(c));
    if (!teredo) continue;
    std::vector<std::pair<const std::array<std::uint8_t, 4>*, std::uint16_t>> pairs = {
        {&teredo->client, teredo->port}, {&teredo->server, port}, {&teredo->client, port}};
    if (port != kXboxPort) {
      pairs.push_back({&teredo->server, kXboxPort});
      pairs.push_back({&teredo->client, kXboxPort});
    }
    for (const auto& [addr, p] : pairs) {
      out.push_back({"a=candidate:" + std::to_string(foundation) + " 1 UDP 100 " + dotted(*addr) + " " +
                         std::to_string(p) + " typ host",
                     mid, index});
      ++foundation;
    }
  }
  return out;
}

bool skip_candidate(const IceCandidate& c) {
  const std::string& t = c.candidate;
  if (is_blank(t)) return true;
  if (t.find("end-of-candidates") != std::string::npos) return true;
  if (text::ascii_lower(t).find("udp") != std::string::npos) return t.find("tcptype") != std::string::npos;
  return false;
}

}  // namespace xbox::transport
