// Pixel work of the frame capture: YUY2 and 32-bit BGR conversions, the half-float HDR conversion, the downscale that
// makes the full picture, and saving a frame as a picture file. Every conversion checks its input lengths and row
// stride and answers bad input with an empty result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"
#include "capture/state.h"

namespace capture {

// The 10-bit fixed-point coefficients of the YUY2 conversion for a matrix and range.
struct Yuy2Coefficients {
  std::int32_t cr_r = 0;
  std::int32_t cb_g = 0;
  std::int32_t cr_g = 0;
  std::int32_t cb_b = 0;
  std::int32_t luma_scale = 0;
  std::int32_t luma_offset = 0;
  friend bool operator==(const Yuy2Coefficients&, const Yuy2Coefficients&) = default;
};
Yuy2Coefficients yuy2_coefficients(bool bt709, bool full_range);

// YUY2 (Y0 U Y1 V) to RGBA of w * h * 4 bytes; 10-bit fixed point, BT.601 or BT.709, limited or full range. Needs at
// least w * h * 2 input bytes (empty result otherwise). With w * h odd the last pixel stays (0, 0, 0, 0).
std::vector<std::uint8_t> yuy2_to_rgba(std::span<const std::uint8_t> yuy2, std::uint32_t w, std::uint32_t h,
                                       bool bt709, bool full_range);
// The same into the first w * h * 4 bytes of `out` (every one of them written); false, writing nothing, when the input
// or `out` is too short or the picture empty.
bool yuy2_to_rgba_into(std::span<const std::uint8_t> yuy2, std::uint32_t w, std::uint32_t h, bool bt709,
                       bool full_range, std::span<std::uint8_t> out);

// 32-bit BGR (blue, green, red, unused) to BT.709 limited-range YUY2 of we * h * 2 bytes, we = w rounded down to even.
// The input rows are we * 4 bytes apart; needs h * we * 4 bytes (empty result otherwise).
std::vector<std::uint8_t> bgrx_to_yuy2(std::span<const std::uint8_t> bgrx, std::uint32_t w, std::uint32_t h);

struct Yuy2Picture {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::vector<std::uint8_t> bytes;
};
// Half width and half height: w2 = floor(w / 4) * 2, h2 = floor(h / 2). Needs w * h * 2 input bytes (empty result
// with zero sides otherwise).
Yuy2Picture yuy2_half(std::span<const std::uint8_t> yuy2, std::uint32_t w, std::uint32_t h);

// Tables of the HDR conversion for one white factor; read-only once built.
struct HdrTables {
  std::vector<float> values;        // 65536: the half-float code's value / max(white, 0.01), 0 unless > 0 and finite
  std::vector<std::uint8_t> bytes;  // 65536: encode[floor(min(values[c], 1) * 4095 + 0.5)]
  std::vector<std::uint8_t> encode;  // 4096: sRGB code of the linear value i / 4095
  float white = 0;
};
using HdrTablesPtr = std::shared_ptr<const HdrTables>;

// The value of each half-precision code from first to last (inclusive) times the scale, kept when > 0 and finite,
// else 0; nothing when `empty` is set or last < first.
std::vector<float> resample_weights(float scale, std::uint16_t first, std::uint16_t last, bool empty);
// One byte per float: table[floor(min(v, 1) * 4095 + 0.5)], a negative index counting as 0.
std::vector<std::uint8_t> plane_to_bytes(std::span<const float> values, std::span<const std::uint8_t> table);
// The sRGB table of 4096 entries.
std::vector<std::uint8_t> srgb_encode_table();

// The cached tables for a white factor: the same set while the factor stays, a new one when it changes.
HdrTablesPtr hdr_tables(float white);

// The input of the HDR row conversion.
struct HdrInput {
  std::span<const std::uint8_t> bytes;  // 16-bit float RGBA, little-endian
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::size_t pitch = 0;  // bytes between rows
  const HdrTables* tables = nullptr;
};

// Converts whole output rows of chunk `chunk` (rows_per_chunk rows each) into `out` (the chunk's bytes).
void convert_hdr_rows(std::span<std::uint8_t> out, std::size_t chunk, std::size_t rows_per_chunk,
                      const HdrInput& in);

// Starts a thread running the job, or gives none when a thread can't be started.
using ThreadStarter = std::function<std::optional<std::thread>(std::function<void()>)>;
std::optional<std::thread> start_thread(std::function<void()> job);

// Splits `out` (w * h * 4 bytes) into chunks of rows_per_chunk rows and runs convert_hdr_rows on each, one thread a
// chunk; a chunk whose thread can't start is converted on the calling thread. Returns when every chunk is done.
void convert_rows_parallel(std::span<std::uint8_t> out, std::size_t rows_per_chunk, const HdrInput& in,
                           const ThreadStarter& starter = start_thread);

// 16-bit float RGBA (scRGB, 1.0 = 80 nits) to RGBA of w * h * 4 bytes. `white` is the monitor's SDR white level as a
// multiple of 80 nits. A short buffer or a pitch under w * 8 gives the all-255 picture.
std::vector<std::uint8_t> hdr_to_rgba(std::span<const std::uint8_t> half_rgba, std::uint32_t w, std::uint32_t h,
                                      std::size_t pitch, float white, const ThreadStarter& starter = start_thread);

// The process-wide picture width limit (1920 at start; 3840 with 4K pictures on).
void set_picture_width_limit(std::uint32_t limit);
std::uint32_t picture_width_limit();

// Reduces a 4-byte-a-pixel picture to at most the picture width limit: factor f = ceil(w / limit); with f >= 2 each
// output pixel is the mean of four samples of its f x f block, otherwise a packed copy. Alpha becomes 255; with
// swap_red_blue bytes 0 and 2 trade places. The frame number is 0. Bad lengths or stride give an empty frame.
CapturedFrame downscale_frame(std::span<const std::uint8_t> pixels, std::uint32_t w, std::uint32_t h,
                              std::size_t stride, bool swap_red_blue);

// Saves a frame as a PNG file ("bad frame" for a byte count other than w * h * 4). Returns the error text, or none.
base::Status save_frame_png(const CapturedFrame& frame, const std::filesystem::path& path);

}  // namespace capture
