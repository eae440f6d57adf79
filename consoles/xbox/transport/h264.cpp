#include "xbox/transport/h264.h"

#include <algorithm>
#include <cstring>

namespace xbox::transport {
namespace {

constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The type of the first NAL unit a payload holds (0 when it holds none that can be read).
std::uint8_t first_nal_type(std::span<const std::uint8_t> p) {
  const std::uint8_t type = p[0] & 0x1F;
  if (type == 24) return p.size() > 3 ? p[3] & 0x1F : 0;
  if (type == 28) return p.size() > 1 ? p[1] & 0x1F : 0;
  return type;
}

bool starts_keyframe(std::span<const std::uint8_t> p) {
  const std::uint8_t t = first_nal_type(p);
  return t == 5 || t == 7 || t == 8;
}

}  // namespace

std::optional<RtpView> parse_rtp(std::span<const std::uint8_t> packet) {
  if (packet.size() < 12 || (packet[0] >> 6) != 2) return std::nullopt;
  const bool padded = (packet[0] & 0x20) != 0;
  const bool extended = (packet[0] & 0x10) != 0;
  const std::size_t csrcs = packet[0] & 0x0F;
  std::size_t offset = 12 + 4 * csrcs;
  if (offset > packet.size()) return std::nullopt;
  if (extended) {
    if (offset + 4 > packet.size()) return std::nullopt;
    const std::size_t words = be16(packet.data() + offset + 2);
    offset += 4 + 4 * words;
    if (offset > packet.size()) return std::nullopt;
  }
  std::size_t end = packet.size();
  if (padded) {
    const std::size_t pad = packet.back();
    if (pad == 0 || pad > end - offset) return std::nullopt;
    end -= pad;
  }
  RtpView v;
  v.marker = (packet[1] & 0x80) != 0;
  v.payload_type = packet[1] & 0x7F;
  v.sequence = be16(packet.data() + 2);
  v.timestamp = be32(packet.data() + 4);
  v.ssrc = be32(packet.data() + 8);
  v.payload = packet.subspan(offset, end - offset);
  return v;
}

void H264Assembler::lose(std::uint32_t media, std::uint32_t padding) {
  dropped_ += media + padding;
  padding_ += padding;
  if (media > 0) {
    damaged_ = true;
    in_fragment_ = false;
  }
}

void H264Assembler::append_nal(std::span<const std::uint8_t> nal) {
  unit_.insert(unit_.end(), std::begin(kStartCode), std::end(kStartCode));
  unit_.insert(unit_.end(), nal.begin(), nal.end());
}

bool H264Assembler::add_payload(std::span<const std::uint8_t> p) {
  const std::uint8_t type = p[0] & 0x1F;
  if (type >= 1 && type <= 23) {
    if (in_fragment_) return false;  // a fragment never finished
    append_nal(p);
    return true;
  }
  if (type == 24) {  // STAP-A: (size u16, NAL) repeated; every size checked before its bytes are read
    if (in_fragment_) return false;
    std::size_t at = 1;
    const std::size_t mark = unit_.size();
    bool any = false;
    while (at < p.size()) {
      if (at + 2 > p.size()) break;
      const std::size_t n = be16(p.data() + at);
      at += 2;
      if (n == 0 || n > p.size() - at) break;
      append_nal(p.subspan(at, n));
      at += n;
      any = true;
    }
    if (at != p.size() || !any) {
      unit_.resize(mark);
      return false;
    }
    return true;
  }
  if (type == 28) {  // FU-A: indicator, header, fragment
    if (p.size() < 3) return false;
    const bool start = (p[1] & 0x80) != 0;
    const bool end = (p[1] & 0x40) != 0;
    if (start) {
      if (in_fragment_) return false;
      const std::uint8_t header = static_cast<std::uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F));
      unit_.insert(unit_.end(), std::begin(kStartCode), std::end(kStartCode));
      unit_.push_back(header);
      in_fragment_ = true;
    } else if (!in_fragment_) {
      return false;
    }
    unit_.insert(unit_.end(), p.begin() + 2, p.end());
    if (end) in_fragment_ = false;
    return true;
  }
  return false;  // STAP-B, MTAP, FU-B and the unassigned types
}

void H264Assembler::finish(std::vector<H264Sample>& out) {
  if (!unit_ts_) return;
  if (in_fragment_) damaged_ = true;  // the unit ended inside a fragment
  if (damaged_) {
    // the losses carry over to the next unit that is emitted
    unit_.clear();
  } else if (!unit_.empty()) {
    // the next unit of its kind gets room for the largest of the recent ones (the hint shrinks by an eighth a unit)
    std::size_t& hint = key_unit_ ? key_hint_ : size_hint_;
    hint = std::max(unit_.size(), hint - hint / 8);
    H264Sample s;
    s.bytes = std::move(unit_);
    s.dropped = dropped_;
    s.padding = padding_;
    s.timestamp = *unit_ts_;
    out.push_back(std::move(s));
    dropped_ = 0;
    padding_ = 0;
    unit_ = {};
  }
  unit_ts_.reset();
  damaged_ = false;
  in_fragment_ = false;
}

void H264Assembler::push(std::span<const std::uint8_t> packet, std::vector<H264Sample>& out) {
  const std::optional<RtpView> rtp = parse_rtp(packet);
  if (!rtp) {
    // no sequence number to trust: one lost media packet, unless the gap it leaves counts it
    lose(1, 0);
    ++unreadable_;
    return;
  }
  if (last_seq_) {
    const auto ahead = static_cast<std::int16_t>(static_cast<std::uint16_t>(rtp->sequence - *last_seq_));
    if (ahead <= 0 && -ahead < kWindow) return;  // a duplicate or a late packet
    std::uint32_t missing = ahead > 1 ? static_cast<std::uint32_t>(ahead - 1) : ahead <= 0 ? kWindow : 0;
    missing -= std::min(missing, unreadable_);  // the unreadable packets were counted already
    if (missing > 0) lose(missing, 0);
  }
  unreadable_ = 0;
  last_seq_ = rtp->sequence;
  if (rtp->payload.empty()) {
    lose(0, 1);
    if (rtp->marker && unit_ts_ && *unit_ts_ == rtp->timestamp) finish(out);
    return;
  }
  if (unit_ts_ && *unit_ts_ != rtp->timestamp) finish(out);
  if (!unit_ts_) {
    // room for the unit at once: keyframes (a parameter set or an IDR slice first) are far larger than the rest
    key_unit_ = starts_keyframe(rtp->payload);
    const std::size_t room = key_unit_ ? key_hint_ : size_hint_;
    if (unit_.capacity() < room) unit_.reserve(room);
  }
  unit_ts_ = rtp->timestamp;
  if (!add_payload(rtp->payload)) lose(1, 0);
  if (rtp->marker) finish(out);
}

bool has_idr_slice(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  const std::uint8_t* const begin = bytes.data();
  const std::uint8_t* const last = begin + bytes.size() - 1;  // the NAL header byte must fit
  const std::uint8_t* p = begin + 2;
  while (p < last) {
    const void* hit = std::memchr(p, 1, static_cast<std::size_t>(last - p));
    if (hit == nullptr) return false;
    p = static_cast<const std::uint8_t*>(hit);
    if (p[-1] == 0 && p[-2] == 0 && (p[1] & 0x1F) == 5) return true;
    ++p;
  }
  return false;
}

}  // namespace xbox::transport
