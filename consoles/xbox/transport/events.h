// What the stream does with the peer connection's events: the two track readers (H.264 access units under the
// keyframe rule, Opus packets), the first reports when "input" and "message" open, the console's vibration reports,
// the start sequence after the console's HandshakeAck, the local candidates, and the final status when the
// connection fails or the console closes it.
//
//   auto events = std::make_shared<StreamEvents>(shared, workers);
//   auto pc = factory.create(config, events);
//   events->set_peer(*pc);                 // the video readers ask this connection for keyframes
//
// Every event is posted to the workers: the channel and connection events in one sequence, each track's packets in
// a sequence of their own. No handler waits for a packet.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/thread_annotations.h"
#include "xbox/transport/h264.h"
#include "xbox/transport/peer.h"
#include "xbox/transport/stream.h"
#include "xbox/transport/workers.h"

namespace xbox::transport {

inline constexpr std::string_view kUnreachableText =
    "Couldn't reach the Xbox over the network (Remote Play needs the router to allow it: UPnP, or the Xbox's ports "
    "open).";
inline constexpr std::string_view kConsoleEndedText = "The Xbox ended the stream.";

// The vibration command of an "input" message: right << 24 | left << 16 | duration, each motor capped at 100;
// nothing when the message is no vibration report or too short.
std::optional<std::uint32_t> read_vibration(std::span<const std::uint8_t> message);

// One video track's reader: the assembler, the keyframe rule and the rate of keyframe requests.
class VideoReader {
 public:
  VideoReader(std::shared_ptr<XboxStreamShared> shared, std::weak_ptr<PeerConnection> peer, std::uint32_t track_id);
  void push(std::span<const std::uint8_t> packet);

 private:
  void deliver(H264Sample& s);
  void request_keyframe();

  std::shared_ptr<XboxStreamShared> shared_;
  std::weak_ptr<PeerConnection> peer_;
  std::uint32_t track_id_;
  H264Assembler assembler_;
  std::vector<H264Sample> samples_;
  bool have_keyframe_ = false;
  std::optional<Instant> last_request_;
};

// The audio reader: every non-empty RTP payload to the sink, in arrival order; an unreadable packet is skipped.
void read_audio_packet(XboxStreamShared& shared, std::span<const std::uint8_t> packet);

void on_channel_open(const std::shared_ptr<XboxStreamShared>& shared, const std::string& label);
void on_channel_message(const std::shared_ptr<XboxStreamShared>& shared, Workers& workers, const std::string& label,
                        std::span<const std::uint8_t> bytes, bool is_text);
void on_ice_candidate(XboxStreamShared& shared, const std::optional<LocalCandidate>& c);
void on_peer_state(XboxStreamShared& shared, PeerState s);
// The sequence after an acknowledgement: the authorization and "gamepad removed" on "control", 500 ms later
// "gamepad added", the six envelopes on "message" and the keyframe request on "control".
void after_handshake(const std::shared_ptr<XboxStreamShared>& shared, Workers& workers);

class StreamEvents final : public PeerEvents, public std::enable_shared_from_this<StreamEvents> {
 public:
  StreamEvents(std::shared_ptr<XboxStreamShared> shared, std::shared_ptr<Workers> workers);
  void set_peer(const std::shared_ptr<PeerConnection>& peer);
  // Fires once the end of gathering was handled, after every candidate reported before it was stored.
  std::stop_token gathering_complete() const noexcept { return gathered_.get_token(); }

  void on_track(const TrackInfo& track) override;
  void on_rtp(std::uint32_t track_id, std::vector<std::uint8_t> packet) override;
  void on_track_end(std::uint32_t track_id) override;
  void on_ice_candidate(std::optional<LocalCandidate> c) override;
  void on_peer_state(PeerState s) override;
  void on_channel_open(const std::string& label) override;
  void on_channel_message(const std::string& label, std::vector<std::uint8_t> bytes, bool is_text) override;

 private:
  struct Track {
    Workers::Sequence seq;
    TrackKind kind;
    std::shared_ptr<VideoReader> video;
  };

  std::shared_ptr<XboxStreamShared> shared_;
  std::shared_ptr<Workers> workers_;
  Workers::Sequence events_seq_;
  std::stop_source gathered_;
  base::Mutex mu_;  // guards peer_ and tracks_: the stack's threads read, on_track writes
  std::weak_ptr<PeerConnection> peer_ QV_GUARDED_BY(mu_);
  std::unordered_map<std::uint32_t, Track> tracks_ QV_GUARDED_BY(mu_);
};

}  // namespace xbox::transport
