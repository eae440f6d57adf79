// The WebRTC peer connection as one Xbox stream drives it, and the events it reports. A platform back-end implements
// `PeerFactory`; tests script their own.
//
//   auto pc = factory.create(PeerConfig{.stun_urls = {"stun:relay.example:3478"}}, events);
//   auto input = pc->create_channel({"input", "1.0", true});     // before the offer
//   auto offer = pc->create_offer(stop);
//   pc->set_local_description(*offer, stop);                     // gathering starts here
//   pc->set_remote_answer(answer_sdp, stop);
//   pc->add_ice_candidate("candidate:1 1 UDP ...", "0", 0, stop);
//
// The back-end calls `PeerEvents` on its own threads, any of them at any time until `close` returned; RTP of one
// track comes in order from one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "xbox/transport/stream.h"

namespace xbox::transport {

enum class PeerState : std::uint8_t { New, Connecting, Connected, Disconnected, Failed, Closed, Unspecified };
// "new", "connecting", "connected", "disconnected", "failed", "closed", "Unspecified".
std::string_view peer_state_name(PeerState s);

enum class TrackKind : std::uint8_t { Audio, Video, Unspecified };
// "audio", "video", "Unspecified".
std::string_view track_kind_name(TrackKind k);

// A remote track as the stack announces it. `id` names it in the RTP and end events.
struct TrackInfo {
  std::uint32_t id = 0;
  TrackKind kind = TrackKind::Unspecified;
  std::string mime;              // "video/H264", "audio/opus"
  std::uint32_t clock_rate = 0;  // 0 when the stack gave none
  std::uint32_t ssrc = 0;
};

// A local candidate as the stack reports it (no media id when it gave none).
struct LocalCandidate {
  std::string candidate;
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
};

struct ChannelSpec {
  std::string label;
  std::string protocol;
  bool ordered = true;
};

class PeerEvents {
 public:
  virtual ~PeerEvents() = default;
  virtual void on_track(const TrackInfo& track) = 0;
  // One whole RTP packet of the track (after the stack's jitter buffer).
  virtual void on_rtp(std::uint32_t track_id, std::vector<std::uint8_t> packet) = 0;
  // The track delivers no more packets.
  virtual void on_track_end(std::uint32_t track_id) = 0;
  // A local candidate; nothing when gathering finished (after the last candidate).
  virtual void on_ice_candidate(std::optional<LocalCandidate> c) = 0;
  virtual void on_peer_state(PeerState s) = 0;
  virtual void on_channel_open(const std::string& label) = 0;
  virtual void on_channel_message(const std::string& label, std::vector<std::uint8_t> bytes, bool is_text) = 0;
};

class PeerConnection : public PeerHandle {
 public:
  // Errors carry the stack's own text.
  virtual base::Result<std::shared_ptr<DataChannel>> create_channel(const ChannelSpec& spec) = 0;
  virtual base::Result<std::string> create_offer(std::stop_token stop) = 0;
  virtual base::Status set_local_description(const std::string& offer, std::stop_token stop) = 0;
  virtual base::Status set_remote_answer(const std::string& answer, std::stop_token stop) = 0;
  virtual base::Status add_ice_candidate(const std::string& candidate, const std::string& sdp_mid,
                                         std::uint16_t sdp_mline_index, std::stop_token stop) = 0;
  // Asks the sender of the track for a keyframe (a picture loss indication).
  virtual base::Status request_keyframe(std::uint32_t track_id) = 0;
};

struct PeerConfig {
  // "stun:host:port" in the order they are tried: a stack that takes one server uses the first that answers
  std::vector<std::string> stun_urls;
};

class PeerFactory {
 public:
  virtual ~PeerFactory() = default;
  // The peer connection with a receive-only video and a send-and-receive audio transceiver, in that order, max-bundle
  // and RTCP-mux, calling `events` (kept alive by the connection) from its threads.
  virtual base::Result<std::shared_ptr<PeerConnection>> create(const PeerConfig& config,
                                                               std::shared_ptr<PeerEvents> events) = 0;
};

}  // namespace xbox::transport
