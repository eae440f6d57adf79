// The body of one Xbox stream: the session start, the peer connection with the console's four channels, the offer
// and answer and the ICE candidates exchanged through the streaming service, then the stream loop that keeps the
// session alive, sends the reports and watches for pictures and a final status.
//
//   std::optional<home::HomeApi> session;                  // both slots outlive connect: the teardown uses them
//   std::shared_ptr<PeerConnection> peer;
//   Status s = connect(shared, session, peer, pads, factory, workers, shared->stop_token());
//
// Every wait runs on the record's clock under `stop`, which ends it at once (a request in flight within about a
// second, with `Stopped`).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "xbox/home/api.h"
#include "json/value.h"
#include "xbox/lib/context.h"
#include "xbox/lib/error.h"
#include "xbox/transport/peer.h"
#include "xbox/transport/stream.h"
#include "xbox/transport/workers.h"

namespace xbox::transport {

// The console's channels in the order they are made: label, protocol, ordered.
inline const ChannelSpec kChannels[] = {
    {"input", "1.0", true}, {"chat", "chatV1", false}, {"control", "controlV1", false}, {"message", "messageV1", false}};

inline constexpr std::string_view kNoPictureText =
    "The Xbox sent no picture. Check that Remote Play works on this network, then try again.";

// The stream's STUN servers in the order they are tried: the maker's relay on port 3478, then the two public servers on
// port 19302 ("stun:host:port"; a host the build leaves empty is left out).
std::vector<std::string> stun_urls(const ServiceSettings& services);

// The peer connection (with the STUN servers of stun_urls) with its events posted to
// `workers` and the four channels in the table, each replacing an entry of an earlier attempt. A failure of the
// stack is "WebRTC: {}"; the channels made before it stay in the table. `gathered`, when given, gets the token that
// fires once the candidate handler stored the last local candidate.
Result<std::shared_ptr<PeerConnection>> open_channels(const std::shared_ptr<XboxStreamShared>& shared,
                                                      PeerFactory& factory, const std::shared_ptr<Workers>& workers,
                                                      std::stop_token* gathered = nullptr);

// The body posted to "{session}/sdp".
json::Value offer_body(std::string_view sdp);

// The stream from the session start to the end of the stream loop. An empty access key fails at once with "the Xbox
// access key is not set", before any request.
Status connect(const std::shared_ptr<XboxStreamShared>& shared, std::optional<home::HomeApi>& session,
               std::shared_ptr<PeerConnection>& peer, PadQueue& pads, PeerFactory& factory,
               const std::shared_ptr<Workers>& workers, std::stop_token stop);

// The loop: keep-alive every `keep_alive_s` seconds, a timing report 2 s after the start and every 10 s (with a
// keyframe request when no picture came since the last one), a gamepad report for every state queued, and a check
// every 500 ms that ends it with success on a final status or with the no-picture error after 30 s without one.
Status stream_loop(XboxStreamShared& shared, home::HomeApi& session, std::uint32_t keep_alive_s, PadQueue& pads,
                   std::stop_token stop);

}  // namespace xbox::transport
