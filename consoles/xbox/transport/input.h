// The input reports of the "input" data channel: little-endian, each one binary message behind a 14-byte header
// (type u16, sequence u32 from the stream's one input counter, f64 milliseconds since the stream started).
//
//   send_input(*shared, build_metadata_report(*shared));                 // when "input" opens
//   send_input(*shared, build_gamepad_report(*shared, 0, pad));          // every controller state
//   send_input(*shared, build_timing_report(*shared, unix_millis(std::chrono::system_clock::now())));
//
// Button bits of PadState::buttons: 1 guide, 2 start, 3 back, 4 A, 5 B, 6 X, 7 Y, 8 up, 9 down, 10 left, 11 right,
// 12 left shoulder, 13 right shoulder, 14 left stick, 15 right stick (bit 0 never set).
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "xbox/transport/stream.h"

namespace xbox::transport {

using Report = std::vector<std::uint8_t>;

// The report builders over a given sequence and timestamp (milliseconds).
Report metadata_report(std::uint32_t seq, double ms);                                           // type 8, 15 bytes
Report timing_report(std::uint32_t seq, double ms, std::uint32_t wall_ms);                       // type 1, 43 bytes
Report gamepad_report(std::uint32_t seq, double ms, std::uint8_t index, const PadState& pad);  // type 2, 38 bytes

// The report's active mask: a bit for every pressed button and every trigger or stick axis away from 0.
std::uint32_t active_mask(const PadState& pad);
// Unix time in milliseconds modulo 2^32; 0 before 1970.
std::uint32_t unix_millis(std::chrono::system_clock::time_point t);
// The milliseconds since the stream started, on the record's clock.
double stream_millis(const XboxStreamShared& shared);

// The builders over the record: the next input sequence and the current timestamp.
Report build_metadata_report(XboxStreamShared& shared);
Report build_timing_report(XboxStreamShared& shared, std::uint32_t wall_ms);
Report build_gamepad_report(XboxStreamShared& shared, std::uint8_t index, const PadState& pad);

// Sends one report on "input" when it is open and waits until the channel took it; otherwise, or when the send
// fails, the report is lost.
void send_input(const XboxStreamShared& shared, Report report);

}  // namespace xbox::transport
