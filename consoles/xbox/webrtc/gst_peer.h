// The Xbox stream's peer connection on GStreamer's webrtcbin with libnice.
//
//   webrtc::GstPeerFactory factory;
//   auto pc = factory.create({.stun_urls = {"stun:relay.example:3478"}}, events);
//
// The connection: max-bundle with RTCP-mux, a receive-only video transceiver (H.264 42001f, 42e01f and 640032 with
// packetization mode 1) before a send-and-receive audio one (Opus "minptime=10;useinbandfec=1") that sends nothing,
// ICE over UDP only, one STUN server (webrtcbin takes one: the first URL whose server answers, see choose_stun_server),
// a jitter buffer of 220 ms, each remote track's RTP handed out
// through an appsink. Events reach `PeerEvents` from GStreamer's threads; after `close` none does.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "xbox/transport/peer.h"

namespace webrtc {

struct GstPeerOptions {
  // A fault seam for tests: the data channel of this index (counted from 0 on each connection) fails to be made.
  int fail_channel_at = -1;
  // How long a STUN server has to give this side's server-reflexive address before the next one is tried.
  std::chrono::milliseconds stun_wait{1500};
};

// Whether the STUN server of a "stun:host:port" URL answers a Binding request with a mapped address within `wait`
// (the request is sent again every 250 ms).
bool stun_server_answers(const std::string& url, std::chrono::milliseconds wait);
// The one server webrtcbin is given: the first URL whose server answers in time, else the last (which is not asked);
// empty without URLs.
std::string choose_stun_server(const std::vector<std::string>& urls, std::chrono::milliseconds wait);

class GstPeerFactory final : public xbox::transport::PeerFactory {
 public:
  explicit GstPeerFactory(GstPeerOptions options = {}) : options_(options) {}
  base::Result<std::shared_ptr<xbox::transport::PeerConnection>> create(
      const xbox::transport::PeerConfig& config, std::shared_ptr<xbox::transport::PeerEvents> events) override;

 private:
  GstPeerOptions options_;
};

}  // namespace webrtc
