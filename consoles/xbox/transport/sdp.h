// The text edits between the WebRTC stack and the streaming service's SDP and ICE exchanges.
//
//   offer = add_opus_stereo(offer);                                  // before the offer is posted
//   auto remote = parse_candidate_answer(answer_text);               // the console's candidates
//   if (!remote) return remote.error();
//   for (const IceCandidate& c : expand_teredo_candidates(std::move(*remote)))
//     if (!skip_candidate(c)) add_remote_candidate(c);
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbox/home/candidates.h"
#include "xbox/lib/error.h"

namespace xbox::transport {

using home::IceCandidate;

// Asks for stereo Opus: "useinbandfec=1" becomes "useinbandfec=1;stereo=1" everywhere, unless the text already
// holds "stereo=1" somewhere (then it comes back unchanged).
std::string add_opus_stereo(std::string_view sdp);

// The console's candidate answer: one JSON array (white space may follow), each element read with
// home::parse_candidates. Anything else is "unexpected answer: {the reader's description}".
Result<std::vector<IceCandidate>> parse_candidate_answer(std::string_view text);

// What a Teredo address (2001:0::/32) holds: the server, and the client's public address and port (bits restored).
struct TeredoAddress {
  std::array<std::uint8_t, 4> server{};
  std::array<std::uint8_t, 4> client{};
  std::uint16_t port = 0;
  friend bool operator==(const TeredoAddress&, const TeredoAddress&) = default;
};
// The address text with any zone ("%12") cut off and "[" "]" stripped from both ends; nothing when it is no IPv6
// address or not a Teredo one.
std::optional<TeredoAddress> parse_teredo(std::string_view address);

// Every candidate in order, each Teredo one followed by host candidates for the addresses it holds:
// (client, mapped port), (server, port), (client, port), and unless the port is 3074 also (server, 3074) and
// (client, 3074). Their foundations count from 100 across the whole list; an unreadable port counts as 9002.
std::vector<IceCandidate> expand_teredo_candidates(std::vector<IceCandidate> list);

// Whether a candidate is dropped: a blank text, an end-of-candidates marker, or a UDP line naming a "tcptype".
bool skip_candidate(const IceCandidate& c);

}  // namespace xbox::transport
