#include "xbox/transport/input.h"

#include <bit>

namespace xbox::transport {

namespace {

constexpr std::size_t kHeader = 14;

void put16(Report& r, std::size_t at, std::uint16_t v) {
  r[at] = static_cast<std::uint8_t>(v);
  r[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(Report& r, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Report header(std::size_t size, std::uint16_t type, std::uint32_t seq, double ms) {
  Report r(size, 0);
  put16(r, 0, type);
  put32(r, 2, seq);
  const auto bits = std::bit_cast<std::uint64_t>(ms);
  for (int i = 0; i < 8; ++i) r[6 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return r;
}

// The timestamp as the timing report carries it: negative (or not a number) as 0, saturating, the low 32 bits.
std::uint32_t low_millis(double ms) {
  if (!(ms > 0)) return 0;
  if (ms >= 18446744073709551616.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

}  // namespace

Report metadata_report(std::uint32_t seq, double ms) {
  Report r = header(kHeader + 1, 8, seq, ms);
  r[14] = 0;
  return r;
}

Report timing_report(std::uint32_t seq, double ms, std::uint32_t wall_ms) {
  Report r = header(43, 1, seq, ms);
  r[14] = 1;
  const std::uint32_t t = low_millis(ms);
  put32(r, 15, wall_ms);
  for (std::size_t at = 19; at <= 35; at += 4) put32(r, at, t);
  put32(r, 39, wall_ms);
  return r;
}

Report gamepad_report(std::uint32_t seq, double ms, std::uint8_t index, const PadState& pad) {
  Report r = header(38, 2, seq, ms);
  r[14] = 1;
  r[15] = index;
  put16(r, 16, pad.buttons);
  put16(r, 18, static_cast<std::uint16_t>(pad.lx));
  put16(r, 20, static_cast<std::uint16_t>(pad.ly));
  put16(r, 22, static_cast<std::uint16_t>(pad.rx));
  put16(r, 24, static_cast<std::uint16_t>(pad.ry));
  put16(r, 26, pad.lt);
  put16(r, 28, pad.rt);
  put32(r, 30, active_mask(pad));
  put32(r, 34, 0);
  return r;
}

std::uint32_t active_mask(const PadState& pad) {
  // mask bit -> button bit, for mask bits 0 to 15 (11 unused)
  static constexpr int kButtonOf[16] = {8, 9, 10, 11, 2, 3, 14, 15, 12, 13, 1, -1, 4, 5, 6, 7};
  std::uint32_t mask = 0;
  for (int bit = 0; bit < 16; ++bit) {
    if (kButtonOf[bit] >= 0 && (pad.buttons >> kButtonOf[bit]) & 1u) mask |= 1u << bit;
  }
  const bool moved[6] = {pad.lt != 0, pad.rt != 0, pad.lx != 0, pad.ly != 0, pad.rx != 0, pad.ry != 0};
  for (int i = 0; i < 6; ++i) {
    if (moved[i]) mask |= 1u << (16 + i);
  }
  return mask;
}

std::uint32_t unix_millis(std::chrono::system_clock::time_point t) {
  const auto since = t.time_since_epoch();
  if (since < std::chrono::system_clock::duration::zero()) return 0;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  const auto ms = static_cast<std::uint64_t>(secs.count()) * 1000u + static_cast<std::uint64_t>(nanos.count()) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

double stream_millis(const XboxStreamShared& shared) {
  const auto elapsed = shared.clock.now() - shared.started;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - secs);
  return (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

Report build_metadata_report(XboxStreamShared& shared) {
  return metadata_report(shared.input_seq.fetch_add(1), stream_millis(shared));
}

Report build_timing_report(XboxStreamShared& shared, std::uint32_t wall_ms) {
  return timing_report(shared.input_seq.fetch_add(1), stream_millis(shared), wall_ms);
}

Report build_gamepad_report(XboxStreamShared& shared, std::uint8_t index, const PadState& pad) {
  return gamepad_report(shared.input_seq.fetch_add(1), stream_millis(shared), index, pad);
}

void send_input(const XboxStreamShared& shared, Report report) {
  std::shared_ptr<DataChannel> ch = channel(shared, "input");
  if (!ch) return;
  (void)ch->send_binary(std::move(report));
}

}  // namespace xbox::transport
