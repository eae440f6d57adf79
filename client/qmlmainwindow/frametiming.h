// The intervals the window paces its pictures by: the buffered playback grid and the display frame.
#pragma once

#include <cstdint>

// The interval of the buffered playback grid in microseconds: with frame-mixer pacing the screen's refresh interval
// (16.666666666666668 ms when the rate is unknown, 0 or 1), else the stream's frame interval; at least 1 ms.
std::int64_t buffered_interval_us(bool mixer_pacing, double refresh_rate_hz, double stream_frame_interval_ms);

// The duration of one display frame in seconds: 1 / the screen's refresh rate, or 1/60 s when the rate is 1 Hz or less
// (unknown).
double display_frame_duration(double refresh_rate_hz);
