// One captured picture as the capture stores it and the engine reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace capture {

// One RGBA picture (4 bytes a pixel, rows top-down, each row exactly w * 4 bytes). Immutable once stored; the slot and
// every reader share one copy.
struct CapturedFrame {
  std::vector<std::uint8_t> pixels;
  std::uint64_t seq = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};
using FramePtr = std::shared_ptr<const CapturedFrame>;

}  // namespace capture
