// The picture decoder over any bytes, with sides up to 4096 pixels: no crash, and a picture it gives has the byte
// count its size says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image_decode/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto pic = image_decode::decode_bytes(std::span<const std::uint8_t>(data, size), 4096);
  if (!pic) return 0;
  if (pic->width == 0 || pic->height == 0 || pic->width > 4096 || pic->height > 4096) std::abort();
  if (pic->rgba.size() != std::size_t{pic->width} * pic->height * 4) std::abort();
  if (image_decode::grey_bt709(*pic).size() != std::size_t{pic->width} * pic->height) std::abort();
  return 0;
}
