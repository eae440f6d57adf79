// The Xbox stream's peer connection on GStreamer's webrtcbin with libnice.
//
//   webrtc::GstPeerFactory factory;
//   auto pc = factory.create({.stun_urls = {"stun:relay.example:3478"}}, events);
//
// The connection: max-bundle with RTCP-mux, a receive-only video transceiver (H.264 42001f, 42e01f and 640032 with
// packetization mode 1) before a send-and-receive audio one (Opus "minptime=10;useinbandfec=1") that sends nothing,
// ICE over UDP only, one STUN server (the first URL), a jitter buffer of 220 ms, each remote track's RTP handed out
// through an appsink. Events reach `PeerEvents` from GStreamer's threads; after `close` none does.
#pragma once

#include <memory>

#include "transport/peer.h"

namespace webrtc {

struct GstPeerOptions {
  // A fault seam for tests: the data channel of this index (counted from 0 on each connection) fails to be made.
  int fail_channel_at = -1;
};

class GstPeerFactory final : public xbox::transport::PeerFactory {
 public:
  explicit GstPeerFactory(GstPeerOptions options = {}) : options_(options) {}
  base::Result<std::shared_ptr<xbox::transport::PeerConnection>> create(
      const xbox::transport::PeerConfig& config, std::shared_ptr<xbox::transport::PeerEvents> events) override;

 private:
  GstPeerOptions options_;
};

}  // namespace webrtc
