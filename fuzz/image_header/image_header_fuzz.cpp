// The picture decoder without a side limit, only the pixel limit: headers may claim up to 2^28 pixels, and a claim
// the bytes can't hold must fail before the pixels are allocated (so no input of the fuzzer's sizes reaches the
// memory limit). A picture it gives has the byte count its size says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image_decode/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto pic = image_decode::decode_bytes(std::span<const std::uint8_t>(data, size));
  if (!pic) return 0;
  const std::uint64_t pixels = std::uint64_t{pic->width} * pic->height;
  if (pixels == 0 || pixels > image_decode::kMaxPixels) std::abort();
  if (pic->rgba.size() != pixels * 4) std::abort();
  return 0;
}
