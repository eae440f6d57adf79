// Byte buffers of the pictures a producer stores, used again once every reader has let go of them, so that a source
// running at the frame rate does not make (and the system does not fault in) fresh picture buffers for every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/thread_annotations.h"

namespace capture {

// Shared by the producer, which takes buffers, and whichever thread drops a picture's last reference, which gives its
// buffer back (a stored picture's deleter); one lock around the few idle buffers kept.
class BufferPool {
 public:
  explicit BufferPool(std::size_t keep = 3) : keep_(keep) {}

  // A buffer of exactly `size` bytes: the smallest idle one that holds that many, with whatever it held before, or a
  // new one of zeros.
  std::vector<std::uint8_t> take(std::size_t size);

  // Keeps the buffer for a later take while fewer than `keep` wait; drops it otherwise (and drops empty ones).
  void give(std::vector<std::uint8_t>&& bytes);

  std::size_t idle() const;

 private:
  const std::size_t keep_;
  mutable base::Mutex lock_;
  std::vector<std::vector<std::uint8_t>> idle_ QV_GUARDED_BY(lock_);
};

using PoolPtr = std::shared_ptr<BufferPool>;

}  // namespace capture
