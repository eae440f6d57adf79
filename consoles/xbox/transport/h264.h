// The video track's H.264 access units from RTP (RFC 6184: single NAL units, STAP-A, FU-A), in Annex B form (every
// NAL unit behind 00 00 00 01), with the counts of packets lost before each unit.
//
//   H264Assembler a;
//   a.push(packet, units);                 // appends the units this packet completed
//   for (H264Sample& s : units) if (has_idr_slice(s.bytes)) ...
//
// A unit ends with the RTP marker bit or when a packet of a later timestamp arrives. A sequence gap counts each missing
// packet as dropped; a packet that carries only padding is dropped padding; a packet that cannot be read (a bad RTP
// header, a STAP-A size or FU-A header that does not fit, a fragment without its start, a NAL type this form lacks)
// counts as one lost media packet. Every read stays inside the packet. A unit that lost a packet is not emitted: its
// losses go to the next unit that is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace xbox::transport {

struct H264Sample {
  std::vector<std::uint8_t> bytes;
  std::uint32_t dropped = 0;  // packets dropped since the previous unit (padding included)
  std::uint32_t padding = 0;  // of those, packets that held only padding
  std::uint32_t timestamp = 0;
};

// The fixed and optional fields of an RTP packet (RFC 3550) with its payload, padding taken off.
struct RtpView {
  bool marker = false;
  std::uint8_t payload_type = 0;
  std::uint16_t sequence = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
  std::span<const std::uint8_t> payload;
};
// Nothing when the packet is not version 2 or its header, extension or padding do not fit.
std::optional<RtpView> parse_rtp(std::span<const std::uint8_t> packet);

class H264Assembler {
 public:
  static constexpr std::uint16_t kWindow = 512;  // a packet this far behind the newest is late and ignored

  void push(std::span<const std::uint8_t> packet, std::vector<H264Sample>& out);

 private:
  void lose(std::uint32_t media, std::uint32_t padding);
  bool add_payload(std::span<const std::uint8_t> payload);
  void append_nal(std::span<const std::uint8_t> nal);
  void finish(std::vector<H264Sample>& out);

  std::optional<std::uint16_t> last_seq_;
  std::optional<std::uint32_t> unit_ts_;
  std::vector<std::uint8_t> unit_;
  bool damaged_ = false;
  bool in_fragment_ = false;
  std::uint32_t dropped_ = 0;
  std::uint32_t padding_ = 0;
  std::uint32_t unreadable_ = 0;  // unreadable packets since the last readable one
  bool key_unit_ = false;         // the unit in progress began like a keyframe
  std::size_t size_hint_ = 0;     // the room a new unit starts with
  std::size_t key_hint_ = 0;      // the same for units that begin like a keyframe
};

// Whether the bytes hold 00 00 01 followed by a byte of NAL type 5 (an IDR slice) at any position where all four fit.
bool has_idr_slice(std::span<const std::uint8_t> bytes);

}  // namespace xbox::transport
