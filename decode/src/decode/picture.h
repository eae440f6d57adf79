// Decoded console video: the I420 picture a decoder hands on, the outcome of decoding one access unit, and the
// decoder interface the console clients drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace decode {

// I420: height rows of luma at luma_stride, ceil(height / 2) rows of Cb and of Cr at chroma_stride.
struct DecodedPicture {
  std::vector<std::uint8_t> y;
  std::vector<std::uint8_t> u;
  std::vector<std::uint8_t> v;
  std::size_t luma_stride = 0;    // at least width
  std::size_t chroma_stride = 0;  // at least ceil(width / 2)
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Failed {
  std::string text;
};
struct Nothing {};
struct SizeOnly {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
using DecodeOutcome = std::variant<Failed, Nothing, SizeOnly, DecodedPicture>;

// One stream's decoder. Used by one thread at a time; may move between threads.
class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;
  // One access unit. With want_picture false a decoded picture is reported by its size only (not copied out).
  virtual DecodeOutcome decode(std::span<const std::uint8_t> unit, bool want_picture) = 0;
  virtual std::string_view name() const = 0;
};
using DecoderPtr = std::unique_ptr<VideoDecoder>;

// A plane as a decoder hands it over: its bytes and the distance between its rows.
struct Plane {
  std::span<const std::uint8_t> bytes;
  std::size_t stride = 0;
};

// A packed copy of an NV12 picture (luma, then interleaved Cb Cr): luma stride width, chroma stride ceil(width / 2).
// Every row read must lie inside its plane; a picture whose rows don't fit fails.
base::Result<DecodedPicture> nv12_to_i420(Plane luma, Plane chroma, std::uint32_t width, std::uint32_t height);

// A copy of an I420 picture that keeps the planes' strides; the same checks.
base::Result<DecodedPicture> copy_i420(Plane y, Plane u, Plane v, std::uint32_t width, std::uint32_t height);

}  // namespace decode
