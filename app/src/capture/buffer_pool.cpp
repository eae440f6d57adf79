#include "capture/buffer_pool.h"

#include <utility>

namespace capture {

std::vector<std::uint8_t> BufferPool::take(std::size_t size) {
  std::vector<std::uint8_t> out;
  {
    base::MutexLock guard(lock_);
    std::size_t best = idle_.size();
    for (std::size_t i = 0; i < idle_.size(); ++i) {
      if (idle_[i].capacity() >= size && (best == idle_.size() || idle_[i].capacity() < idle_[best].capacity())) {
        best = i;
      }
    }
    if (best != idle_.size()) {
      out = std::move(idle_[best]);
      idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(best));
    }
  }
  out.resize(size);  // within the capacity: no new memory, only a longer tail is zeroed
  return out;
}

void BufferPool::give(std::vector<std::uint8_t>&& bytes) {
  if (bytes.capacity() == 0) return;
  std::vector<std::uint8_t> dropped;  // freed outside the lock
  {
    base::MutexLock guard(lock_);
    if (idle_.size() < keep_) {
      idle_.push_back(std::move(bytes));
    } else {
      dropped = std::move(bytes);
    }
  }
}

std::size_t BufferPool::idle() const {
  base::MutexLock guard(lock_);
  return idle_.size();
}

}  // namespace capture
